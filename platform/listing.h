#pragma once
// Folder listing by pattern, as the scanner needs it: start, next, end.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace melodex {

struct ListingEntry {
    std::string name;
    bool folder = false;   // folders and links to folders
    bool link = false;     // a symbolic link
    std::uint64_t dev = 0; // for a link to a folder: the file system it leads to
};

// What an error of a listing (an errno) says of the folder.
enum class ListingFault {
    Refused, // it may not be read (permission): passed over
    Gone,    // it is not there (any more), or is no folder: passed over
    Failed,  // the medium failed to read it (EIO and its kin, a medium gone)
};
ListingFault listingFault(int error);

// Windows-style name matching of the pattern's last component: "*" any run,
// "?" one character, letter case ignored, a final ".*" also matching names
// without a dot (so "*.*" matches every name).
bool patternMatches(std::string_view pattern, std::string_view name);

class Listing {
  public:
    // Starts a listing for pattern (folder text + last component, "\" or "/"
    // separated). Null when the folder cannot be listed, with the errno in
    // *error when it is given.
    static std::unique_ptr<Listing> start(const std::string& pattern, int* error = nullptr);
    // The same on the file system itself, whatever setListingStart put in place.
    static std::unique_ptr<Listing> startOnDisk(const std::string& pattern, int* error = nullptr);
    virtual ~Listing() = default;
    // Next matching entry in the file system's order; false at the end or on
    // error, which error() then tells.
    virtual bool next(ListingEntry& entry) = 0;
    // 0 while the listing goes well or once it ended at its last entry; else the
    // errno that ended it early (a folder read failing after some entries).
    virtual int error() const = 0;
    // Starts a listing of every name in the subfolder `name` of this listing's
    // folder, opened relative to this one: the same folder as start(folder text +
    // name + "\\*.*") when this listing's pattern was folder text + "*.*".
    // Null when it cannot be listed, with the errno in error.
    virtual std::unique_ptr<Listing> startChild(const std::string& name, int& error) const = 0;
    // The file-system path of the listed folder, ending with "/".
    virtual const std::string& folder() const = 0;
    // The length in bytes of the listed folder's file-system path, with its
    // final "/": an entry's path is that and its name.
    virtual std::size_t pathLength() const = 0;
    // Identity of the listed folder itself.
    virtual std::uint64_t dev() const = 0;
    virtual std::uint64_t ino() const = 0;
};

// What start(folderText + "*.*") reads, in file-system form: the folder text
// below the first root of its drive that holds the folder, else below the
// first root; empty when the text names nothing (a drive that is not there)
// and for the empty text (the current folder).
std::string listedFolder(const std::string& folderText);

// Whether a listing's error says the medium itself went (taken out, its device
// removed), not only that a folder failed to read.
bool mediumGone(int error);

// The medium that folderText names now: the folder listed (listedFolder) and
// that folder's identity. Taken when a command starts and compared before it
// writes: a disc taken out meanwhile, or another in its place, differs.
struct MediumIdentity {
    std::string folder;
    FolderIdentity id;
    bool operator==(const MediumIdentity&) const = default;
};
MediumIdentity mediumIdentity(const std::string& folderText);

// What Listing::start calls in place of startOnDisk, for the tests of a medium
// that fails on cue; an empty function puts the file system back.
using ListingStart = std::function<std::unique_ptr<Listing>(const std::string&, int*)>;
void setListingStart(ListingStart start);

// Whether folder (text, with its final separator) can be listed: a listing
// starts and its first entry, if any, reads.
bool folderListable(const std::string& folder);

} // namespace melodex
