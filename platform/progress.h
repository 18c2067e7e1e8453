#pragma once
// What long work (cataloguing a disc) tells whoever shows it, and how it is
// stopped. The work calls these between files and folders; the one who shows
// them decides how often the screen changes.
#include <cstddef>
#include <string>

namespace melodex {

class Progress {
  public:
    virtual ~Progress() = default;
    // A folder (its file-system path) is being listed; found is the number of
    // matching files so far.
    virtual void listing(const std::string& folder, std::size_t found) = 0;
    // A folder is being read to tell which disc the medium is, found MP3s so
    // far: shown as listing is, but no part of the work's own steps.
    virtual void recognising(const std::string& folder, std::size_t found) {
        (void)folder;
        (void)found;
    }
    // done of total files have had their tags read.
    virtual void reading(std::size_t done, std::size_t total) = 0;
    // So far, refused folders that may not be read and unfit names that no entry
    // can hold were passed over; told each time one more is.
    virtual void passedOver(std::size_t refused, std::size_t unfit) {
        (void)refused;
        (void)unfit;
    }
    // So far, count songs could not be read (the medium failed to give them):
    // each is still an entry, without tags; told each time one more is.
    virtual void unreadable(std::size_t count) { (void)count; }
    // True once the user asked to stop: the work then stops at the next file or
    // folder and writes nothing.
    virtual bool cancelled() = 0;
};

// For work nobody watches.
class NoProgress : public Progress {
  public:
    void listing(const std::string&, std::size_t) override {}
    void reading(std::size_t, std::size_t) override {}
    bool cancelled() override { return false; }
};

} // namespace melodex
