#include "app/conventions.h"

#include <cctype>

namespace melodex {

std::string applicationTitle(const std::string& exePath) {
    std::string name = exePath.substr(exePath.find_last_of("/\\:") + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i) {
        char& c = name[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return name;
}

std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string counterText(std::int32_t listed, std::int32_t total) {
    return std::to_string(listed) + " sur " + std::to_string(total) + " mp3 au total.";
}

} // namespace melodex
