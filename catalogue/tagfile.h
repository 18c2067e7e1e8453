#pragma once
// Tag files: the songs' tags of one catalogue, beside its ".dsk" in the
// catalogue folder, named "<disc name>.tags" (never a catalogue: the selector
// and the grand total take ".dsk" files only).
//
// UTF-8 text, every line ended by LF, no CR anywhere:
//   melodex-tags 2 TAB <.dsk size> TAB <.dsk hash> TAB <entries> LF
//   then one line per entry of the .dsk, in its order:
//   artist TAB title TAB album TAB genre TAB year TAB track TAB seconds TAB
//   bitrate TAB size TAB mtime TAB entry LF
// The header ties the file to the bytes of the .dsk it was saved with: their
// number and their hash (contentHash, 16 lower-case hex digits). A copy of
// both files keeps its tags wherever it goes, whatever its dates; a .dsk
// whose bytes differ (rewritten by another program, edited) makes the file
// ignored. The entry count is that of the lines after the header (a file
// cut short is ignored); each line names its own entry, so a line meets
// only the catalogue line it was written for. A header with size -1 belongs to a
// save still under way: it matches no .dsk. Files of the first form
//   melodex-tags 1 TAB <.dsk size> TAB <.dsk mtime in ns> TAB <entries> LF
// are tied to the .dsk's size and modification time instead, and their
// lines hold the songs' times in whole seconds.
//
// artist, title, album and genre are the tags' UTF-8 text as is, but for TAB,
// CR, LF and other control characters, written as spaces, and invalid UTF-8,
// written as U+FFFD: a query is a plain substring of the line's first three
// fields. The numbers are decimal (size -1: unknown; mtime: the song file's
// modification time in nanoseconds since the epoch, as the system gives it).
// The entry is the .dsk line's exact bytes, last,
// after the tenth TAB, with "%" + two upper-case hex digits for the bytes
// that would break the line or the UTF-8: "%", TAB, control bytes, DEL, and
// every byte not part of a valid UTF-8 sequence (so Windows-1252 "é" is "%E9").
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/readfile.h"
#include "platform/songtags.h"

namespace melodex {

// cheminBases + disc + ".tags", joined as plain text.
std::string tagFilePath(const std::string& cheminBases, const std::string& disc);

// What the header ties a tag file to.
struct DskStamp {
    int form = 2;             // 2: the .dsk's bytes; 1: its size and time
    std::int64_t size = -1;   // the .dsk's size in bytes; -1: a save still under way
    std::uint64_t hash = 0;   // form 2: contentHash of those bytes
    std::int64_t mtimeNs = 0; // form 1: the .dsk's modification time
    std::size_t entries = 0;  // its number of entries (lines)
    bool operator==(const DskStamp&) const = default;
};

// MurmurHash64A (seed 0) of bytes, read as little-endian words on every
// machine: a tag file's hash of its catalogue.
std::uint64_t contentHash(std::string_view bytes);
// The stamp a tag file made for the catalogue text dskText is written with.
DskStamp catalogueStamp(std::string_view dskText);
// The stamp of a save still under way, of that many lines: it matches no .dsk.
DskStamp pendingStamp(std::size_t entries);

// Whether a header ties its tag file to the catalogue whose text, as read,
// is dskText, and whose file stamp after that read is dskNow: the same size
// and hash of the text (form 2), or the same file size and time (form 1).
// The entry count is not compared: each line's own entry is.
bool stampFits(const DskStamp& header, std::string_view dskText, const FileStamp& dskNow);

struct TagLine {
    std::string entry; // the .dsk line's bytes, unescaped
    SongTags tags;
};

// The header line alone (with its LF, dsk.entries as the count): a tag file
// is the header and then appendTagLine of each line, so a stamp can be
// changed without writing the lines again.
std::string tagFileHeader(const DskStamp& dsk);

// The header's stamp, or none when text does not start with a tag-file header.
std::optional<DskStamp> tagFileStamp(std::string_view text);
// The most bytes readTagFileStamp reads: a header is written in under 100.
inline constexpr std::size_t kTagHeaderMost = 4096;
// The header's stamp of the tag file read from source, its first
// kTagHeaderMost bytes at most: so a tag file that is not its catalogue's is
// told without reading it. None as tagFileStamp gives it, and for a header
// longer than that (zeros before its numbers) or a failed read.
std::optional<DskStamp> readTagFileStamp(ByteSource& source);

// The lines after the header (each ended by LF) when text is a complete tag
// file: a valid header, exactly its entry count of lines after it, the last
// ended by LF, and no CR or NUL anywhere. None otherwise. A file cut short is
// thereby ignored whole. This is the cheap check, for a search that scans the
// raw lines: a line's own fields are checked when it is parsed.
std::optional<std::string_view> tagFileBody(std::string_view text);

// A body line (without its LF) split into its fields as they stand, entry
// still escaped; or a line's tag fields alone (see appendTagFields), mtime
// and entry then empty. What every reader of a tag line goes through.
struct TagLineView {
    std::string_view artist, title, album, genre, year, track, seconds, bitrate, size, mtime, entry;
};
// None when the line has not 11 fields.
std::optional<TagLineView> viewTagLine(std::string_view line);
// None when the fields are not nine or a number is malformed: then a line
// shows no tags. Their numbers parsed into *numbers when asked for (its
// texts left alone).
std::optional<TagLineView> viewTagFields(std::string_view fields, SongTags* numbers = nullptr);
// Whether a match at `at` in a body line lies in its artist, title or album:
// the fields a query is looked for in.
bool inSearchedFields(std::string_view tagLine, std::size_t at);
// Those three fields of a body line, as they stand; none when it has fewer
// than four fields.
std::optional<std::array<std::string_view, 3>> searchedFields(std::string_view tagLine);

// The bytes of an escaped entry; none for a "%" not followed by two hex digits.
std::optional<std::string> unescapeEntry(std::string_view escaped);
// Whether an escaped entry stands for exactly the bytes entry, told without
// unescaping it (a run of plain bytes at a time); false for a malformed escape.
bool escapedEntryIs(std::string_view escaped, std::string_view entry);
// The escaped form of entry bytes, as the file holds them.
std::string escapeEntry(std::string_view entry);
// A body line's escaped entry: what follows its last TAB (empty with none).
std::string_view tagLineEntry(std::string_view line);
// The tag fields (see appendTagFields) of a body line whose entry is exactly
// line; false when the tag line is another entry's or has too few fields, so
// that a line never takes another song's tags. The fields' own form is
// checked where they are parsed.
bool tagLineFieldsFor(std::string_view tagLine, std::string_view line, std::string_view& fields);

// A line's tags as the first nine fields of its tag line (artist, title,
// album, genre, year, track, seconds, bitrate, size; TABs between, no LF), as
// the file writes them: what a list keeps of a line's tags, parsed only when
// they are shown.
void appendTagFields(std::string& out, const SongTags& tags);
// Those fields parsed into tags (mtime left as it was); false when they are
// not nine or a number is malformed.
bool parseTagFields(std::string_view fields, SongTags& tags);
// Whether parseTagFields would take them, without making its strings.
bool tagFieldsWellFormed(std::string_view fields);
// Whether they are those the file writes for a song without tags (empty
// texts, zero numbers), told without parsing them.
bool tagFieldsPlainlyEmpty(std::string_view fields);

// One line (with its LF) as the file holds it, appended to out.
void appendTagLine(std::string& out, const TagLine& line);
// Whether a line split into its fields is well formed: its numbers, its time
// and its entry's escapes.
bool tagLineWellFormed(const TagLineView& fields);

} // namespace melodex
