#include "platform/profile.h"

#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/pathtext.h"

namespace melodex {

namespace {

constexpr std::size_t kMaxValue = 2047;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

struct Line {
    std::size_t start = 0;
    std::size_t length = 0;   // without its break
    std::size_t breakLen = 0; // 0 for a last line without a break
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t q = p;
        while (q < text.size() && text[q] != '\r' && text[q] != '\n')
            ++q;
        Line l{p, q - p, 0};
        if (q < text.size())
            l.breakLen = (text[q] == '\r' && q + 1 < text.size() && text[q + 1] == '\n') ? 2 : 1;
        lines.push_back(l);
        p = q + l.breakLen;
    }
    return lines;
}

// Where a key sits in the text: the first section of that name, and the first
// key of that name in it.
struct Place {
    bool section = false;
    std::size_t lastOfSection = 0; // last non-blank line of the section (its header at least)
    bool key = false;
    std::size_t keyLine = 0;
    std::string_view value;
};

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
                inside = equalsIgnoringAsciiCase(trim(line.substr(1, close - 1)), section);
                if (inside) {
                    place.section = true;
                    place.lastOfSection = i;
                }
                continue;
            }
        }
        if (!inside || line.empty()) continue;
        place.lastOfSection = i;
        if (line.front() == ';') continue; // comment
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

} // namespace

std::string readProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& def) {
    std::string text;
    if (readWholeFile(file, text) != ReadStatus::Ok) return def;
    const std::vector<Line> lines = splitLines(text);
    const Place place = locate(text, lines, section, key);
    if (!place.key) return def;
    return std::string(place.value.substr(0, cutLength(place.value, kMaxValue)));
}

void writeProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
    std::string text;
    if (readWholeFile(file, text) != ReadStatus::Ok) {
        // Only a missing file starts afresh; one that is there but unreadable
        // must not be overwritten with a single key.
        struct stat st;
        if (::lstat(mapPath(file).c_str(), &st) == 0) throw profileWriteError(file);
        text.clear();
    }
    const std::vector<Line> lines = splitLines(text);

    std::string nl = "\r\n";
    if (!lines.empty() && lines.front().breakLen == 1 && text[lines.front().length] == '\n')
        nl = "\n";
    // A value is one line: a break inside it would make lines of its own.
    const std::string oneLine = value.substr(0, value.find_first_of("\r\n"));
    const std::string keyLine = key + "=" + oneLine;

    const Place place = locate(text, lines, section, key);
    std::string out;
    if (place.key) {
        const Line& l = lines[place.keyLine];
        out.append(text, 0, l.start).append(keyLine).append(text, l.start + l.length);
    } else if (place.section) {
        const Line& l = lines[place.lastOfSection];
        const std::size_t at = l.start + l.length + l.breakLen;
        out.append(text, 0, at);
        if (l.breakLen == 0) out += nl;
        out.append(keyLine).append(nl).append(text, at);
    } else {
        out = text;
        if (!lines.empty()) {
            if (lines.back().breakLen == 0) out += nl;
            if (!trim(std::string_view(text).substr(lines.back().start, lines.back().length))
                     .empty())
                out += nl;
        }
        out.append("[").append(section).append("]").append(nl).append(keyLine).append(nl);
    }
    if (replaceFileContents(file, out) != WriteStatus::Ok) throw profileWriteError(file);
}

} // namespace melodex
