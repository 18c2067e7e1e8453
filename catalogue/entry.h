#pragma once
// A listed line taken as a catalogue entry: "<disc name>:\<relative path>".
// Entries are made (entryPrefix) and split (splitEntry, entryDisc) here alone.
#include <optional>
#include <string>
#include <string_view>

namespace melodex {

struct EntryParts {
    std::string disc;      // the text before the first ":\" (empty when there is none)
    std::string relative;  // the text after it; without one, the line from its second byte
    bool hardDisk = false; // the line's first 10 bytes are exactly "Disque Dur"
};

// The disc name of the hard-disk catalogue.
inline constexpr std::string_view kHardDiskName = "Disque Dur";

EntryParts splitEntry(std::string_view line);
// The disc name alone, as splitEntry finds it, without a copy.
std::string_view entryDisc(std::string_view line);
// What comes before a relative path in the entries of a disc: its name and ":\".
std::string entryPrefix(std::string_view disc);
// The relative path of the entry that a path the scanner listed under root
// makes: the path without as many bytes as root has (never compared with it).
std::string_view listedRelative(std::string_view listed, std::string_view root);
// The text after the line's first ":\"; none when the line has no ":\".
std::optional<std::string_view> entryRelative(std::string_view line);

// Where the entry's file is: the hard-disk folder for a hard-disk entry, the
// drive path for any other, joined directly to the relative path.
std::string entryRealPath(const EntryParts& entry, const std::string& driveRoot,
                          const std::string& hardDiskRoot);

} // namespace melodex
