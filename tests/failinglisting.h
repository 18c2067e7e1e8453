#pragma once
// A medium that fails on cue: the real listings of a folder tree, with chosen
// folders (told by their inode) refusing to open or failing after some entries,
// as a scratched disc or one taken out does.
#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "platform/listing.h"

namespace melodex::test {

class FailingMedium {
  public:
    struct Fault {
        int openError = 0; // the folder cannot be opened: this errno
        int readError = 0; // its reading fails after `after` entries with this errno
        std::size_t after = 0;
    };
    FailingMedium() {
        setListingStart([this](const std::string& pattern, int* error) {
            return wrap(Listing::startOnDisk(pattern, error), error);
        });
    }
    ~FailingMedium() { setListingStart({}); }
    FailingMedium(const FailingMedium&) = delete;
    FailingMedium& operator=(const FailingMedium&) = delete;

    // The folder at path fails so from now on.
    void fail(const std::string& path, Fault fault) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no folder " + path);
        faults_[st.st_ino] = fault;
    }
    void clear() { faults_.clear(); }

  private:
    class Failing final : public Listing {
      public:
        Failing(std::unique_ptr<Listing> real, const FailingMedium& medium, Fault fault)
            : real_(std::move(real)), medium_(medium), fault_(fault) {}
        bool next(ListingEntry& entry) override {
            if (fault_.readError && given_ >= fault_.after) {
                error_ = fault_.readError;
                return false;
            }
            if (!real_->next(entry)) return false;
            ++given_;
            return true;
        }
        int error() const override { return error_ ? error_ : real_->error(); }
        std::unique_ptr<Listing> startChild(const std::string& name, int& error) const override {
            return medium_.wrap(real_->startChild(name, error), &error);
        }
        std::uint64_t dev() const override { return real_->dev(); }
        std::uint64_t ino() const override { return real_->ino(); }
        const std::string& folder() const override { return real_->folder(); }
        std::size_t pathLength() const override { return real_->pathLength(); }

      private:
        std::unique_ptr<Listing> real_;
        const FailingMedium& medium_;
        Fault fault_;
        std::size_t given_ = 0;
        int error_ = 0;
    };

    std::unique_ptr<Listing> wrap(std::unique_ptr<Listing> real, int* error) const {
        if (!real) return nullptr;
        const auto it = faults_.find(real->ino());
        const Fault fault = it == faults_.end() ? Fault{} : it->second;
        if (fault.openError) {
            if (error) *error = fault.openError;
            return nullptr;
        }
        return std::make_unique<Failing>(std::move(real), *this, fault);
    }

    std::map<std::uint64_t, Fault> faults_;
};

} // namespace melodex::test
