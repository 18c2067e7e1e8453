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

// Throws std::bad_alloc when memory runs out.
DuplicateGroups findDuplicates(const SongSource& songs);

// The same in two steps, so that the lines can be looked at on several
// threads: each chunk of songs looked at once (chunks on different threads
// at once if need be), then finish.
class DuplicateFinder {
  public:
    static constexpr std::uint32_t kChunkLines = 1u << 14;
    explicit DuplicateFinder(const SongSource& songs);
    std::size_t chunks() const { return chunkKeys_.size(); }
    // Reads the lines of chunk c (lines c * kChunkLines on) for their names
    // and facts.
    void lookAt(std::size_t c);
    DuplicateGroups finish();

  private:
    const SongSource& songs_;
    // Per line, what sameness needs, so that each line is read once.
    std::vector<std::uint32_t> nameHash_; // of the file name's key
    std::vector<std::uint32_t> tagHash_;  // of the tag keys, for a tagged line
    std::vector<std::int64_t> sizes_;     // its file's size, -1: unknown
    std::vector<std::uint8_t> facts_;     // kKnown, kTagged
    std::vector<std::uint32_t> keyAt_;    // a tagged line's keys in its chunk's keys
    // Per chunk: artist key NUL title key of each tagged line, each ended by '\x01'.
    std::vector<std::string> chunkKeys_;
    std::string_view tagKeys(std::uint32_t line) const;
};

// The compared forms. A tag: letters and digits only, lowered, accented Latin
// letters as their base letters ("Beyoncé" and "BEYONCE!" give "beyonce"). A
// line's file name (after its last "\", "/" or ":"): as shown, in UTF-8, with
// the letters lowered. Both read bytes as the list does (UTF-8, else
// Windows-1252).
std::string tagMatchKey(std::string_view text);
void appendTagMatchKey(std::string& out, std::string_view text);
std::string nameMatchKey(std::string_view line);

} // namespace melodex
