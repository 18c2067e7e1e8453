#pragma once
// Folder listing by pattern, as the scanner needs it: start, next, end.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace melodex {

struct ListingEntry {
    std::string name;
    bool folder = false; // folders and links to folders
};

// Windows-style name matching of the pattern's last component: "*" any run,
// "?" one character, letter case ignored, a final ".*" also matching names
// without a dot (so "*.*" matches every name).
bool patternMatches(std::string_view pattern, std::string_view name);

class Listing {
  public:
    // Starts a listing for pattern (folder text + last component, "\" or "/"
    // separated). Null when the folder cannot be listed.
    static std::unique_ptr<Listing> start(const std::string& pattern);
    virtual ~Listing() = default;
    // Next matching entry in the file system's order; false at the end or on error.
    virtual bool next(ListingEntry& entry) = 0;
    // Starts a listing of every name in the subfolder `name` of this listing's
    // folder, opened relative to this one: the same folder as start(folder text +
    // name + "\\*.*") when this listing's pattern was folder text + "*.*".
    // Null when it cannot be listed.
    virtual std::unique_ptr<Listing> startChild(const std::string& name) const = 0;
    // The file-system path of the listed folder, ending with "/".
    virtual const std::string& folder() const = 0;
    // Identity of the listed folder itself.
    virtual std::uint64_t dev() const = 0;
    virtual std::uint64_t ino() const = 0;
};

// What start(folderText + "*.*") reads, in file-system form: the folder text
// below the first root of its drive that holds the folder, else below the
// first root; empty when the text names nothing (a drive that is not there)
// and for the empty text (the current folder).
std::string listedFolder(const std::string& folderText);

} // namespace melodex
