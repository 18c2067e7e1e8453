#pragma once
// The result list taken away as a file: a playlist (.m3u8), a table (.csv) or
// the lines as shown (.txt), all UTF-8. Entries are bytes as catalogues hold
// them (UTF-8, or Windows-1252 from a disc catalogued on Windows); they are
// written as the list shows them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/songtags.h"

namespace melodex {

enum class ListFormat { Playlist, Table, Text };

// The kind a file name asks for by its extension, in any letter case: ".m3u8"
// and ".m3u" a playlist, ".csv" a table, anything else the lines as text.
ListFormat listFormatOf(std::string_view path);

// One listed line and its song's tags (null when it has none).
struct ListedLine {
    std::string_view text;
    const SongTags* tags = nullptr;
};

// The roots an entry is opened from: the drive-path field and the hard-disk
// folder field, as typed.
struct EntryRoots {
    std::string drive;
    std::string hardDisk;
};

// The file path a player should be given for an entry: the real path that
// opening it would use now (drive letter looked up, "Disque Dur" below the
// hard-disk folder), or, when its disc is not in, the one its drive would give
// once it is (expectedFilePath). A Windows-1252 entry that is found nowhere is
// also looked for in its UTF-8 form (a Windows disc read on Linux shows its
// names in UTF-8), and a path that names no file is written in that form.
std::string playlistPath(std::string_view entry, const EntryRoots& roots);

// "#EXTM3U", then for each entry an "#EXTINF:<seconds>,<artist> - <title>"
// line when it has tags (-1 for an unknown duration; the file name when it has
// neither artist nor title) and its path; LF after every line.
std::string playlistText(const std::vector<ListedLine>& lines, const EntryRoots& roots);

// RFC 4180 with a byte-order mark: a header row, then per entry its disc, the
// path below the root, artist, title, album, year, track, genre, duration in
// seconds and size in bytes (empty when unknown); fields holding a comma, a
// quote, CR or LF are quoted; CR LF after every row.
std::string tableText(const std::vector<ListedLine>& lines);

// The lines as shown, LF after each.
std::string linesText(const std::vector<ListedLine>& lines);

} // namespace melodex
