#pragma once
// Songs kept on more than one disc. Two lines are the same song when both have
// tags with an artist and a title and those are equal once case, accents and
// punctuation are set aside; otherwise when their file names are equal but for
// letter case and their sizes are equal where both are known. Sameness is
// taken through every link (a copy without tags joins copies whose tags
// differ), and a group counts only when its lines stand on two discs or more:
// a file kept twice on one disc is not a copy across discs.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bigbuffer.h"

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

// A first look at each line of a run of consecutive lines: only the hashes
// that tell which lines may be the same song as another (see
// sharedHashes). A shelf is looked at so first, whole, and then again, for
// those lines alone, as SongLooks does: most lines of a shelf have no fellow,
// and nothing more of them is kept.
struct HashedLines {
    std::span<const std::uint32_t> nameHash; // of the file name's key
    std::span<const std::uint32_t> tagHash;  // of the tag keys, for a tagged line, else 0
    std::span<const std::uint8_t> tagged;    // 1 for a line whose tags decide its sameness
    std::span<const std::int64_t> sizes;     // its file's size, -1: unknown
    std::uint32_t lines() const { return std::uint32_t(nameHash.size()); }
};

// Looks at lines one after another, as SongLooks does, for their hashes alone.
class LineHashes {
  public:
    void look(std::string_view line, const SongFacts* facts);
    // The run's hashes, copied into arena; the next line begins a new run.
    HashedLines keep(Arena& arena);
    void clear();

  private:
    std::vector<std::uint32_t> nameHash_, tagHash_;
    std::vector<std::uint8_t> tagged_;
    std::vector<std::int64_t> sizes_;
    std::string key_; // one line's tag keys, made to be hashed
};

// Per line of the runs (run after run), 1 when the line may be the same song
// as another by the hashes, else 0: it shares its tags' hash with another
// tagged line, or its file name's hash with a line that its name would make
// it one with (not both tagged, sizes equal or either unknown). Only those
// lines can be in a group: keys that are equal have equal hashes.
BigVector<std::uint8_t> sharedHashes(const std::vector<HashedLines>& runs);

// What sameness needs of each line of a run of consecutive lines (its file
// name's hash, its size, its tags' keys), kept where the command keeps its
// lists (see SongLooks::keep).
struct LookedLines {
    std::span<const std::uint32_t> nameHash; // of the file name's key
    std::span<const std::uint32_t> tagHash;  // of the tag keys, for a tagged line
    std::span<const std::uint32_t> keyAt;    // a tagged line's keys in keys
    std::span<const std::int64_t> sizes;     // its file's size, -1: unknown
    std::span<const std::uint8_t> facts;     // kKnown, kTagged
    std::string_view keys; // artist key NUL title key of each tagged line, each ended by '\x01'
    std::uint32_t lines() const { return std::uint32_t(sizes.size()); }
};

// Looks at lines one after another, where and while each is read: each run of
// lines on one thread at a time, runs on several at once. Its own lists are
// kept from one run to the next.
class SongLooks {
  public:
    // The run's next line, with its facts (null: none known).
    void look(std::string_view line, const SongFacts* facts);
    // The run's looks, copied into arenas: its tags' keys (and where they
    // are) into keyArena, the rest into arena. The next line begins a new run.
    LookedLines keep(Arena& arena, Arena& keyArena);
    // The run is dropped; the next line begins a new one.
    void clear();

  private:
    std::vector<std::uint32_t> nameHash_, tagHash_, keyAt_;
    std::vector<std::int64_t> sizes_;
    std::vector<std::uint8_t> facts_;
    std::string keys_;
};

// The same as findDuplicates, from looks made beforehand: runs cover the lines
// of songs, run after run, in their order.
class DuplicateFinder {
  public:
    // rooms and keyRooms: the arenas that hold the runs' looks, as keep
    // fills them; each is let go as soon as what it holds has done its part.
    DuplicateFinder(const SongSource& songs, std::vector<LookedLines> runs,
                    std::vector<Arena> rooms = {}, std::vector<Arena> keyRooms = {});
    DuplicateGroups finish();

  private:
    const SongSource& songs_;
    std::vector<LookedLines> runs_;
    std::vector<Arena> rooms_, keyRooms_;
    std::vector<std::uint32_t> runStart_; // the number of each run's first line
    // Per line, gathered from the runs.
    BigVector<std::int64_t> sizes_;
    BigVector<std::uint8_t> facts_;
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
