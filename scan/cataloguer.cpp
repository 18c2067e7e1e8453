#include "scan/cataloguer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/stringlist.h"
#include "catalogue/tagfile.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/pathtext.h"
#include "scan/scanner.h"

namespace melodex {

namespace {

// The file-system folder that the listing of root reads, as Listing::start
// finds it (the first root of a drive that holds the folder), so that each
// file is reached without looking the drive up again.
std::string mappedRoot(const std::string& root) {
    const std::vector<std::string> paths = systemPaths(root + "*.*");
    for (const std::string& p : paths) {
        const std::string folder = splitMapped(p).folder;
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return p.substr(0, p.size() - 3);
    }
    return paths.empty() ? std::string() : paths.front().substr(0, paths.front().size() - 3);
}

// The lines of a whole tag file, by position, and by entry for a disc whose
// files moved. Any whole tag file will do, even one whose stamp no longer
// matches the catalogue (a save cut short, a catalogue replaced): each line
// names its file's size and time, and is only taken again for a file that
// still has both.
class PreviousLines {
  public:
    explicit PreviousLines(std::string_view text) {
        const std::optional<std::string_view> body = tagFileBody(text, std::nullopt);
        if (!body) return;
        for (std::string_view rest = *body; !rest.empty();) {
            const std::size_t end = rest.find('\n');
            lines_.push_back(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
    }
    // The line of the entry (escaped as the file holds it) that the same
    // position holds, else any line of it; none when there is none.
    std::optional<std::string_view> find(std::size_t position, std::string_view escaped) {
        if (position < lines_.size() && entryOf(lines_[position]) == escaped)
            return lines_[position];
        if (!indexed_) {
            for (std::size_t i = 0; i < lines_.size(); ++i)
                byEntry_.emplace(entryOf(lines_[i]), i);
            indexed_ = true;
        }
        const auto it = byEntry_.find(escaped);
        if (it == byEntry_.end()) return std::nullopt;
        return lines_[it->second];
    }

    bool empty() const { return lines_.empty(); }

  private:
    static std::string_view entryOf(std::string_view line) {
        const std::size_t tab = line.rfind('\t');
        return tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    }
    std::vector<std::string_view> lines_;
    std::unordered_map<std::string_view, std::size_t> byEntry_;
    bool indexed_ = false;
};

// The old line, when it is well formed and names the size and time that the
// file has now.
bool stillTrue(std::string_view line, const struct stat& st) {
    const std::optional<TagLineView> v = viewTagLine(line);
    if (!v) return false;
    const auto same = [](std::string_view field, std::int64_t n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        return field == std::string_view(digits, static_cast<std::size_t>(end - digits));
    };
    return same(v->size, st.st_size) && same(v->mtime, st.st_mtim.tv_sec) && tagLineWellFormed(*v);
}

// stat of the files of one folder after another, each folder opened once
// and its files looked up in it, not from the root each time.
class FolderStat {
  public:
    ~FolderStat() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool stat(const std::string& path, struct stat& st) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return ::stat(path.c_str(), &st) == 0;
        const std::string_view folder(path.data(), slash + 1);
        if (folder != folder_) {
            if (fd_ >= 0) ::close(fd_);
            folder_.assign(folder);
            fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd_ < 0) return ::stat(path.c_str(), &st) == 0;
        return ::fstatat(fd_, path.c_str() + slash + 1, &st, 0) == 0;
    }

  private:
    std::string folder_;
    int fd_ = -1;
};

bool unchanged(const StringList& list, const std::string& cheminBases, const std::string& disc,
               std::string_view oldTags, std::string_view body) {
    const std::string path = catalogueFile(cheminBases, disc);
    FileStamp stamp;
    std::string current;
    if (!fileStamp(path, stamp) || readWholeFile(path, current) != ReadStatus::Ok) return false;
    std::size_t at = 0;
    for (const std::string& entry : list.items()) {
        if (current.compare(at, entry.size(), entry) != 0 ||
            current.compare(at + entry.size(), 2, "\r\n") != 0)
            return false;
        at += entry.size() + 2;
    }
    if (at != current.size()) return false;
    const std::optional<std::string_view> oldBody =
        tagFileBody(oldTags, DskStamp{stamp, list.items().size()});
    return oldBody && *oldBody == body;
}

} // namespace

CatalogueOutcome catalogueDisc(const std::string& root, const std::string& disc,
                               const std::string& cheminBases, TagReader& reader,
                               Progress& progress) {
    StringList list;
    if (!ListeFichiers(list, root, ".mp3", true, progress)) return CatalogueOutcome::Cancelled;

    const std::string prefix = disc + ":\\";
    const std::string real = mappedRoot(root);
    const std::string tagPath = tagFilePath(cheminBases, disc);
    std::string oldTags;
    const bool hadTags = discNameSavable(disc) && readWholeFile(tagPath, oldTags) == ReadStatus::Ok;
    PreviousLines before(hadTags ? std::string_view(oldTags) : std::string_view());
    const std::size_t total = static_cast<std::size_t>(list.count());
    // The new body: the old line of each unchanged file as it stands, a new
    // line for the others.
    std::string body;
    body.reserve(oldTags.size() + 64);
    FolderStat folders;
    std::string path, entry, escaped;
    for (std::size_t i = 0; i < total; ++i) {
        if (progress.cancelled()) return CatalogueOutcome::Cancelled;
        const std::string& listed = list.get(static_cast<int>(i));
        const std::string_view rel =
            std::string_view(listed).substr(std::min(root.size(), listed.size()));
        entry = prefix;
        entry.append(rel);
        path = real;
        path.append(rel);
        std::replace(path.begin() + static_cast<std::ptrdiff_t>(real.size()), path.end(), '\\',
                     '/');
        // Without old lines (a first cataloguing) there is nothing to look up.
        std::optional<std::string_view> old;
        if (!before.empty()) {
            escaped = escapeEntry(entry);
            old = before.find(i, escaped);
        }
        struct stat st;
        if (old && folders.stat(path, st) && S_ISREG(st.st_mode) && stillTrue(*old, st)) {
            body.append(*old).push_back('\n');
        } else {
            appendTagLine(body, TagLine{entry, reader.read(path)});
        }
        list.put(static_cast<int>(i), std::move(entry));
        progress.reading(i + 1, total);
    }
    if (progress.cancelled()) return CatalogueOutcome::Cancelled;

    // Nothing changed (the catalogue would be written again byte for byte and
    // its tag file matches it with the same lines): nothing is written, so a
    // second cataloguing of an unchanged disc costs about its listing.
    if (hadTags && unchanged(list, cheminBases, disc, oldTags, body))
        return CatalogueOutcome::Saved;

    // The order of the saves keeps the tag file from ever lying about the
    // catalogue, whenever the program is killed:
    //  1. the tag file, with a pending stamp (size -1) that matches no
    //     catalogue: from here on the old catalogue has no tags shown, never
    //     the new disc's;
    //  2. the catalogue: its stamp is taken from the file written;
    //  3. the tag file again, with that stamp: the tags show from here on.
    // Killed before 1: the old pair. Between 1 and 3: a catalogue (old or
    // new) whose tag file is ignored; the next cataloguing still reuses its
    // lines, which each name their file's size and time. When the catalogue
    // cannot be saved, the old tag file is put back (or the new one removed),
    // so a failed save changes nothing. Each save replaces
    // its file only once complete, so a kill in a save leaves the file before
    // it. A catalogue rewritten later by anyone else no longer has the
    // stamp, and its tag file is ignored too.
    const bool tagsWritten =
        discNameSavable(disc) &&
        replaceFileContents(tagPath, tagFileHeader(kPendingStamp, total) + body) == WriteStatus::Ok;
    FileStamp saved;
    try {
        SauveBase(list, cheminBases, disc, &saved);
    } catch (...) {
        // The catalogue is as it was: so is its tag file, when it can be.
        if (tagsWritten) {
            if (hadTags)
                (void)replaceFileContents(tagPath, oldTags);
            else
                (void)::unlink(mapPath(tagPath).c_str());
        }
        throw;
    }
    // A failed tag file is no reason to refuse the catalogue the user asked
    // for: without its stamp, any tag file left there stays ignored.
    if (tagsWritten && saved.size >= 0)
        (void)replaceFileContents(tagPath, tagFileHeader(saved, total) + body);
    return CatalogueOutcome::Saved;
}

} // namespace melodex
