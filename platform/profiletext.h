#pragma once
// The text rules of INI profiles: lines, sections and keys, as a function of
// the text alone. The profile strings (profile.h) read and write files with
// them; the drive letters read their [Lecteurs] section with them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace melodex::profiletext {

// At most this many bytes of a value are given.
inline constexpr std::size_t kMaxValue = 2047;

// Blanks (spaces and TABs) off both ends.
std::string_view trim(std::string_view s);

struct Line {
    std::size_t start = 0;
    std::size_t length = 0;   // without its break
    std::size_t breakLen = 0; // 0 for a last line without a break
};
// The lines of text: CR LF, CR or LF end one.
std::vector<Line> splitLines(std::string_view text);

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
             std::string_view key);

// The key's value in text (see readProfileString), or def.
std::string valueIn(std::string_view text, std::string_view section, std::string_view key,
                    const std::string& def);

} // namespace melodex::profiletext
