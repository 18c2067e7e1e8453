/*
 * Reads and writes single values of INI files by loading the whole text and leaving the search for
 * lines, sections and keys to profiletext. Both readers treat a file that cannot be read as one
 * without the key. Writing builds the complete new text in memory, by one of three edits chosen
 * from what locate found, and only then replaces the file.
 */
#include "platform/profile.h"

#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/pathtext.h"
#include "platform/profiletext.h"

namespace melodex {

using namespace profiletext;

std::string readProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& def) {
    std::string text;
    if (readWholeFile(file, text) != ReadStatus::Ok) return def;
    return valueIn(text, section, key, def);
}

bool profileHasKey(const std::string& file, const std::string& section, const std::string& key) {
    std::string text;
    if (readWholeFile(file, text) != ReadStatus::Ok) return false;
    return locate(text, splitLines(text), section, key).key;
}

void writeProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
    std::string text;
    if (readWholeFile(file, text) != ReadStatus::Ok) {
        // Only a missing file starts afresh; one that is there but unreadable
        // must not be overwritten with a single key.
        struct stat st;
        // lstat looks at a link itself, so a link whose target is missing counts as there and is
        // refused too.
        if (::lstat(mapPath(file).c_str(), &st) == 0) throw profileWriteError(file);
        text.clear();
    }
    const std::vector<Line> lines = splitLines(text);

    // New breaks follow the first line's: it starts at 0, so its length is the index of its break.
    // An empty text, or one whose first line ends in a lone CR, gets CR LF.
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
        // The copy resumes at the old line's break, so the replaced line keeps its own ending.
        out.append(text, 0, l.start).append(keyLine).append(text, l.start + l.length);
    } else if (place.section) {
        const Line& l = lines[place.lastOfSection];
        // The new key goes right after the section's last non-blank line, so blank lines before
        // the next section stay below it.
        const std::size_t at = l.start + l.length + l.breakLen;
        out.append(text, 0, at);
        if (l.breakLen == 0) out += nl;
        out.append(keyLine).append(nl).append(text, at);
    } else {
        out = text;
        if (!lines.empty()) {
            if (lines.back().breakLen == 0) out += nl;
            // A blank line sets the new section apart, unless the text already ends with one.
            if (!trim(std::string_view(text).substr(lines.back().start, lines.back().length))
                     .empty())
                out += nl;
        }
        out.append("[").append(section).append("]").append(nl).append(keyLine).append(nl);
    }
    switch (replaceFileContents(file, out)) {
    case WriteStatus::Ok:
        return;
    case WriteStatus::NoSpace:
        throw diskFullError(file);
    case WriteStatus::CreateFailed:
    case WriteStatus::WriteFailed:
        throw profileWriteError(file);
    }
}

} // namespace melodex
