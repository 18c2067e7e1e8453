#include "app/conventions.h"

#include "platform/bytes.h"
#include "platform/pathtext.h"

namespace melodex {

std::string applicationTitle(const std::string& exePath) {
    const std::string_view file = fileNamePart(exePath);
    const std::string_view name = file.substr(0, file.find('.'));
    return name.empty() ? std::string()
                        : std::string(name.substr(0, 1)) + lowerAscii(name.substr(1));
}

std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string counterText(std::int32_t listed, std::int32_t total) {
    return std::to_string(listed) + " sur " + std::to_string(total) + " mp3 au total.";
}

std::string songFactsText(const SongTags& tags) {
    std::string out;
    if (tags.seconds) {
        const unsigned s = tags.seconds % 60;
        out = std::to_string(tags.seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
    }
    if (tags.bitrate) {
        if (!out.empty()) out += ", ";
        out += std::to_string(tags.bitrate) + " kbit/s";
    }
    return out;
}

} // namespace melodex
