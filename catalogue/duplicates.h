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

#include "platform/songtags.h"

namespace melodex {

// The lines to look through, by number.
class SongSource {
  public:
    virtual ~SongSource() = default;
    virtual std::uint32_t songCount() const = 0;
    virtual std::string_view songLine(std::uint32_t i) const = 0;
    // The line's tags and file facts, or null when none are known.
    virtual const SongTags* songTags(std::uint32_t i) const = 0;
};

struct DuplicateGroups {
    // Line numbers, each group together: groups in the order of their first
    // line in the list's alphabetical order, lines in that order in a group.
    std::vector<std::uint32_t> lines;
    // Where each group starts in lines.
    std::vector<std::uint32_t> starts;
};

// Throws std::bad_alloc when memory runs out.
DuplicateGroups findDuplicates(const SongSource& songs);

// The same, fed one line at a time while it is fresh in the cache (a shelf read
// catalogue by catalogue): add each line of songs in order, then finish.
class DuplicateFinder {
  public:
    explicit DuplicateFinder(std::size_t expectedLines = 0);
    void add(std::uint32_t i, std::string_view line, const SongTags* tags);
    DuplicateGroups finish(const SongSource& songs);

  private:
    std::vector<std::uint64_t> names_; // hash of the file name, line number
    std::vector<std::uint64_t> tags_;  // hash of artist and title, line number
};

// The compared forms. A tag: letters and digits only, lowered, accented Latin
// letters as their base letters ("Beyoncé" and "BEYONCE!" give "beyonce"). A
// line's file name (after its last "\", "/" or ":"): as shown, in UTF-8, with
// the letters lowered. Both read bytes as the list does (UTF-8, else
// Windows-1252).
std::string tagMatchKey(std::string_view text);
std::string nameMatchKey(std::string_view line);

} // namespace melodex
