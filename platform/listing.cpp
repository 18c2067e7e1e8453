/*
 * Walks a folder entry by entry and tells a folder read to its end from one whose reading broke
 * off. Listing::start hands the pattern to a replacement set by setListingStart, else to
 * startOnDisk, which opens the first root that holds the folder and wraps its descriptor in a
 * DirListing. The caller then calls next until it gives false and must ask error() which end that
 * was. listingFault sorts errno values for both the opening and the reading.
 */
#include "platform/listing.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bytes.h"
#include "platform/drives.h"
#include "platform/pathtext.h"

namespace melodex {

namespace {

// Matches without recursion: on a mismatch the latest '*' takes one more byte and the rest is
// tried again. "*.mp3" on "a.b.mp3" fails at 'a', then at 'b' after the first dot, and succeeds
// once the star holds "a.b". Going back to an earlier star is needless, since the latest can take
// those bytes itself.
bool wildMatch(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0;
    std::size_t star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() &&
                   (p[pi] == '?' || lowerAsciiChar(p[pi]) == lowerAsciiChar(s[si]))) {
            ++pi;
            ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match nothing
    // as well.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

// A shortcut that changes no result: patternMatches accepts every name for these two patterns too.
bool matchesAll(std::string_view pattern) {
    return pattern == "*.*" || pattern == "*";
}

class DirListing final : public Listing {
  public:
    // Takes over fd and closes it in the destructor. folder must end in '/', because startChild
    // appends names to it directly.
    DirListing(int fd, std::string folder, std::string pattern, std::size_t pathLength)
        : fd_(fd), folder_(std::move(folder)), pattern_(std::move(pattern)),
          pathLength_(pathLength) {
        all_ = matchesAll(pattern_);
        struct stat st;
        if (::fstat(fd_, &st) == 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }
    }
    ~DirListing() override { ::close(fd_); }
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;

    bool next(ListingEntry& entry) override {
        for (;;) {
            if (pos_ >= len_) {
                if (done_) return false;
                if (!buf_) buf_.reset(new char[kBufSize]); // not zeroed
                const ssize_t n = ::getdents64(fd_, buf_.get(), kBufSize);
                if (n <= 0) {
                    // A read that fails after some entries is no end of the folder.
                    if (n < 0) error_ = errno;
                    done_ = true;
                    return false;
                }
                pos_ = 0;
                len_ = static_cast<std::size_t>(n);
            }
            const auto* d = reinterpret_cast<const struct dirent64*>(buf_.get() + pos_);
            // Records vary in length, so the step is taken before the tests below, whose continue
            // would otherwise meet the same record again.
            pos_ += d->d_reclen;
            const char* name = d->d_name;
            // Handing out "." or ".." would send a caller that descends with startChild round in
            // circles; other names with a leading dot pass.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (!all_ && !patternMatches(pattern_, name)) continue;
            entry.name.assign(name);
            entry.folder = d->d_type == DT_DIR;
            entry.link = d->d_type == DT_LNK;
            // Stays 0 except for a link that could be followed; the reset matters because a caller
            // may reuse its entry.
            entry.dev = 0;
            if (d->d_type == DT_UNKNOWN) {
                // Unknown to the listing: what a look finds, else a file.
                struct stat st;
                // Not followed here, so that a link shows as one and goes through the step below.
                // A file that vanished meanwhile (ENOENT) is still given, as a plain file.
                if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    entry.folder = S_ISDIR(st.st_mode);
                    entry.link = S_ISLNK(st.st_mode);
                } else if (failed(errno)) {
                    return false;
                }
            }
            if (entry.link) {
                // Links count as what they lead to; a dead one is a file.
                struct stat st;
                if (::fstatat(fd_, name, &st, 0) == 0) {
                    entry.folder = S_ISDIR(st.st_mode);
                    entry.dev = st.st_dev;
                } else if (failed(errno)) {
                    return false;
                }
            }
            return true;
        }
    }

    int error() const override { return error_; }

    // Opens name relative to this folder's descriptor, so the path is not walked again from the
    // root. The child has its own descriptor and may outlive its parent. error is written only on
    // failure.
    std::unique_ptr<Listing> startChild(const std::string& name, int& error) const override {
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        return std::make_unique<DirListing>(fd, folder_ + name + '/', "*.*",
                                            pathLength_ + name.size() + 1);
    }

    const std::string& folder() const override { return folder_; }

    std::uint64_t dev() const override { return dev_; }
    std::uint64_t ino() const override { return ino_; }
    std::size_t pathLength() const override { return pathLength_; }

  private:
    static constexpr std::size_t kBufSize = 32 * 1024;
    // A look at an entry that fails as a read of the medium fails ends the listing.
    bool failed(int e) {
        if (listingFault(e) != ListingFault::Failed) return false;
        error_ = e;
        done_ = true;
        // next looks at done_ only when the buffer is used up, so the records still in it must be
        // dropped too.
        pos_ = len_ = 0;
        return true;
    }

    int fd_;
    std::string folder_;
    std::string pattern_;
    std::size_t pathLength_;
    int error_ = 0;
    bool all_ = false;
    bool done_ = false;
    std::uint64_t dev_ = 0;
    std::uint64_t ino_ = 0;
    // Allocated by the first next, so a listing opened but never read costs no buffer.
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

} // namespace

// "*.*" fails on "README" for want of a dot, then its shortened form "*" matches; likewise
// "song.*" accepts "song".
bool patternMatches(std::string_view pattern, std::string_view name) {
    if (wildMatch(pattern, name)) return true;
    // A final ".*" also stands for "no extension at all".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return wildMatch(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

ListingFault listingFault(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return ListingFault::Refused;
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return ListingFault::Gone;
    default:
        // EIO, ENXIO, ENODEV, ENOMEDIUM, ESTALE, EUCLEAN (ext4's EFSCORRUPTED),
        // EBADMSG, ENOTCONN (a FUSE view gone), and ENOMEM, which ext4 gives for a
        // folder block it failed to read: nothing says the folder was read whole.
        return ListingFault::Failed;
    }
}

namespace {
// Built at first use, so it is ready even when setListingStart is called during static
// initialisation.
ListingStart& listingStart() {
    static ListingStart start;
    return start;
}
} // namespace

void setListingStart(ListingStart start) {
    listingStart() = std::move(start);
}

std::unique_ptr<Listing> Listing::start(const std::string& pattern, int* error) {
    if (const ListingStart& start = listingStart()) return start(pattern, error);
    return startOnDisk(pattern, error);
}

std::unique_ptr<Listing> Listing::startOnDisk(const std::string& pattern, int* error) {
    // A drive's folder is listed on the first of its roots that holds it.
    int worst = ENOENT;
    // With no root at all, worst stays ENOENT. A Gone error replaces only ENOENT, the others
    // replace whatever is there: EACCES then ENOENT reports EACCES, ENOENT then EIO reports EIO.
    for (const std::string& mapped : systemPaths(pattern)) {
        auto [folder, last] = splitMapped(mapped);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            // Taken before the '/' is added, and 0 for a text without one, so that the "./" put in
            // front is not counted.
            const std::size_t length = mapped.find('/') == std::string::npos ? 0 : folder.size();
            if (folder.back() != '/') folder += '/'; // "." when the text has no "/"
            return std::make_unique<DirListing>(fd, std::move(folder), std::move(last), length);
        }
        // A root that failed says more than another that is merely absent.
        if (listingFault(errno) != ListingFault::Gone || worst == ENOENT) worst = errno;
    }
    if (error) *error = worst;
    return nullptr;
}

// Maps the folder through a pattern, as startOnDisk does, then cuts off the three characters of
// "*.*", which keeps the closing '/'. When no root holds the folder the first root's path is
// given, and the empty text when there is no root.
std::string listedFolder(const std::string& folderText) {
    const std::vector<std::string> paths = systemPaths(folderText + "*.*");
    for (const std::string& p : paths) {
        const std::string folder = splitMapped(p).folder;
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return p.substr(0, p.size() - 3);
    }
    return paths.empty() ? std::string() : paths.front().substr(0, paths.front().size() - 3);
}

// Opening is not enough, as the first read may still fail. An empty folder counts as listable:
// next gives false but error() is 0.
bool folderListable(const std::string& folder) {
    const std::unique_ptr<Listing> l = Listing::start(folder + "*.*");
    if (!l) return false;
    ListingEntry e;
    return l->next(e) || l->error() == 0;
}

// Narrower than ListingFault::Failed: EIO, for one, gives false here.
bool mediumGone(int error) {
    return error == ENOMEDIUM || error == ENODEV || error == ENXIO;
}

MediumIdentity mediumIdentity(const std::string& folderText) {
    MediumIdentity m;
    // An empty result can mean the current folder or a drive without a root. folderIdentity would
    // open "." for both, so the test below lets it through only when folderText was empty itself.
    m.folder = listedFolder(folderText);
    // A drive that stands for nothing now has no folder, and no identity.
    if (!m.folder.empty() || folderText.empty()) m.id = folderIdentity(m.folder);
    return m;
}

} // namespace melodex
