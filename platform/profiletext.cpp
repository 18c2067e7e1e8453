/*
 * Finds sections and keys in INI text without touching files. splitLines records each line as
 * offsets and the length of its break, so that a writer can cut the text exactly; locate walks
 * those lines once and reports where the key, or the end of its section, lies. The lines given to
 * locate must come from the same text, and the value in its Place is a view into that text.
 */
#include "platform/profiletext.h"

#include "platform/bytes.h"
#include "platform/lines.h"

namespace melodex::profiletext {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    const char* end = text.data() + text.size();
    forEachLine(text, [&](std::string_view line) {
        const char* after = line.data() + line.size();
        // The test keeps breakLength from being asked about a break beyond the end: a last line
        // without one gets 0.
        lines.push_back({static_cast<std::size_t>(line.data() - text.data()), line.size(),
                         after < end ? breakLength(after, end) : 0});
    });
    return lines;
}

Place locate(std::string_view text, const std::vector<Line>& lines, std::string_view section,
             std::string_view key) {
    Place place;
    section = trim(section);
    key = trim(key);
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trim(text.substr(lines[i].start, lines[i].length));
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close != std::string_view::npos) {
                if (inside) break; // the first section of that name ends here
                // Names are trimmed inside the brackets and what follows "]" is ignored: "[ Rock ]
                // x" opens the section Rock. A line with "[" but no "]" is no header and is
                // handled as an ordinary line below.
                inside = equalsIgnoringAsciiCase(trim(line.substr(1, close - 1)), section);
                if (inside) {
                    place.section = true;
                    place.lastOfSection = i;
                }
                continue;
            }
        }
        if (!inside || line.empty()) continue;
        // Set before the tests below, so comments and lines without "=" count as part of the
        // section and a key added later lands after them.
        place.lastOfSection = i;
        if (line.front() == ';') continue; // comment
        // The first "=" cuts, so "a=b=c" is key "a" with value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (equalsIgnoringAsciiCase(trim(line.substr(0, eq)), key)) {
            place.key = true;
            place.keyLine = i;
            place.value = trim(line.substr(eq + 1));
            return place;
        }
    }
    return place;
}

std::string valueIn(std::string_view text, std::string_view section, std::string_view key,
                    const std::string& def) {
    const std::vector<Line> lines = splitLines(text);
    const Place place = locate(text, lines, section, key);
    if (!place.key) return def;
    return std::string(place.value.substr(0, cutLength(place.value, kMaxValue)));
}

} // namespace melodex::profiletext
