/*
 * Builds the short French texts shown around the results: titles, messages, counts, sizes and
 * tags. The functions keep no state and depend on their arguments alone, so they can be called in
 * any order. tagSheetText draws on durationText and sizeText, and tagRunText on durationText, so a
 * change to either format shows wherever tags are listed.
 */
#include "app/conventions.h"

#include "platform/bytes.h"
#include "platform/pathtext.h"

namespace melodex {

std::string applicationTitle(const std::string& exePath) {
    const std::string_view file = fileNamePart(exePath);
    // With no dot, find gives npos and the whole name is kept; a name that starts with a dot gives
    // an empty title.
    const std::string_view name = file.substr(0, file.find('.'));
    return name.empty() ? std::string()
                        : std::string(name.substr(0, 1)) + lowerAscii(name.substr(1));
}

std::string errorBoxText(const std::string& message) {
    // The cast matters for text ending in an accented letter: its last UTF-8 byte is above 0x7F,
    // which a signed char would make negative and so deny the full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string quotedNames(const std::vector<std::string>& names, std::string_view lastJoin) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two names are joined by lastJoin alone; a single name gets no joiner.
        if (i > 0) out += i + 1 == names.size() ? lastJoin : std::string_view(", ");
        out += '"' + names[i] + '"';
    }
    return out;
}

std::string counterText(std::int32_t listed, std::int32_t total) {
    return std::to_string(listed) + " sur " + std::to_string(total) + " mp3 au total.";
}

std::string broadHintText(std::size_t found) {
    return "Aucune ligne. La recherche large en trouve " + std::to_string(found) +
           " : clic droit sur le champ de recherche.";
}

std::string durationText(unsigned seconds) {
    const unsigned s = seconds % 60;
    // The seconds are padded to two digits: 65 gives "1:05".
    return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

std::string sizeText(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " octets";
    const char* const units[] = {"Ko", "Mo", "Go", "To"};
    // One decimal, rounded, with the French decimal comma.
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // From 1023.95 on, one decimal would round to "1024,0", so the next unit is taken: 1048550
    // bytes give "1,0 Mo". The last unit has no upper limit.
    while (value >= 1023.95 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // Rounding to whole tenths first lets a carry reach the units: 9000000 bytes are about 8.583
    // Mo, hence 86 tenths and "8,6 Mo".
    const auto tenths = static_cast<std::int64_t>(value * 10 + 0.5);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + units[unit];
}

std::string tagRunText(const SongTags& tags) {
    std::string run = tags.artist;
    if (!tags.title.empty()) {
        if (!run.empty()) run += " – ";
        run += tags.title;
    }
    if (tags.seconds) {
        if (!run.empty()) run += ' ';
        run += "(" + durationText(tags.seconds) + ")";
    }
    return run;
}

std::string tagSheetText(const SongTags& tags, std::string_view separator) {
    if (!tags.hasTags()) return {};
    std::string sheet;
    auto field = [&](const char* label, const std::string& value) {
        if (value.empty()) return;
        if (!sheet.empty()) sheet += separator;
        // French typography: a no-break space before the colon.
        sheet.append(label).append("\u00A0: ").append(value);
    };
    // Turns an unknown 0 into empty text, which field leaves out.
    auto number = [](unsigned n) { return n ? std::to_string(n) : std::string(); };
    field("Artiste", tags.artist);
    field("Titre", tags.title);
    field("Album", tags.album);
    field("Année", number(tags.year));
    field("Piste", number(tags.track));
    field("Genre", tags.genre);
    field("Durée", tags.seconds ? durationText(tags.seconds) : std::string());
    field("Débit", tags.bitrate ? std::to_string(tags.bitrate) + " kbit/s" : std::string());
    // Unlike the other numbers, a size of 0 is known and is shown; only a negative one is left
    // out.
    field("Taille", tags.size >= 0 ? sizeText(tags.size) : std::string());
    return sheet;
}

} // namespace melodex
