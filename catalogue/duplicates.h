#pragma once
// Songs kept on more than one disc. Two lines are the same song when both have
// tags with an artist and a title and those are equal once case, accents and
// punctuation are set aside; otherwise when their file names are equal but for
// letter case and their sizes are equal where both are known. Sameness is
// taken through every link (a copy without tags joins copies whose tags
// differ), and a group counts only when its lines stand on two discs or more:
// a file kept twice on one disc is not a copy across discs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace melodex {

// What a line's tag line tells of its song, as far as sameness goes: its
// artist and title (UTF-8; empty when it has no such tags) and its file's
// size (-1: unknown).
struct SongFacts {
    std::string_view artist, title;
    std::int64_t size = -1;
};

// The lines to look through, by number.
class SongSource {
  public:
    virtual ~SongSource() = default;
    virtual std::uint32_t songCount() const = 0;
    virtual std::string_view songLine(std::uint32_t i) const = 0;
    // The line's facts into facts; false when none are known (no tag line).
    virtual bool songFacts(std::uint32_t i, SongFacts& facts) const = 0;
};

// The facts in a line's tag fields (as appendTagFields writes them); false
// when they are malformed, as a list would show no tags for them.
bool songFactsOf(std::string_view tagFields, SongFacts& facts);

struct DuplicateGroups {
    // Line numbers, each group together: groups in the order of their first
    // line in the list's alphabetical order, lines in that order in a group.
    std::vector<std::uint32_t> lines;
    // Where each group starts in lines.
    std::vector<std::uint32_t> starts;
};

// The groups of songs. The lines' looks are made on several threads when
// there are many and cores for them: songs is read from all at once.
// Throws std::bad_alloc when memory runs out.
DuplicateGroups findDuplicates(const SongSource& songs);

// The compared forms. A tag: letters and digits only, lowered, accented Latin
// letters as their base letters ("Beyoncé" and "BEYONCE!" give "beyonce"). A
// line's file name (after its last "\", "/" or ":"): as shown, in UTF-8, with
// the letters lowered. Both read bytes as the list does (UTF-8, else
// Windows-1252).
void appendTagMatchKey(std::string& out, std::string_view text);
std::string nameMatchKey(std::string_view line);

} // namespace melodex
