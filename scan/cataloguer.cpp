#include "scan/cataloguer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/disc.h"
#include "catalogue/entry.h"
#include "catalogue/stringlist.h"
#include "catalogue/tagfile.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/listing.h"
#include "platform/parallel.h"
#include "platform/pathtext.h"
#include "scan/scanner.h"

namespace melodex {

namespace {

// The file-system path of the file that rel (an entry after its disc's
// ":\", backslashes between its names) names below the folder real, made in
// path.
void filePath(std::string& path, const std::string& real, std::string_view rel) {
    path = real;
    path.append(rel);
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(real.size()), path.end(), '\\', '/');
}

// The lines of a whole tag file, by position, and by entry for a disc whose
// files moved. Any whole tag file will do, even one whose stamp no longer
// matches the catalogue (a save cut short, a catalogue replaced): each line
// names its file's size and time, and is only taken again for a file that
// still has both. A file of the first form gives none: its times are whole
// seconds, which cannot tell a song changed within the same second, so its
// songs are all read again, once.
class PreviousLines {
  public:
    explicit PreviousLines(std::string_view text) {
        const std::optional<std::string_view> body = tagFileBody(text);
        if (!body || tagFileStamp(text)->form < 2) return;
        body_ = *body;
        for (std::string_view rest = *body; !rest.empty();) {
            const std::size_t end = rest.find('\n');
            lines_.push_back(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
    }
    // Where the line of the entry is: at the same position, else anywhere;
    // none when there is none.
    std::optional<std::size_t> find(std::size_t position, std::string_view entry) {
        if (position < lines_.size() && escapedEntryIs(tagLineEntry(lines_[position]), entry))
            return position;
        const std::string escaped = escapeEntry(entry);
        if (!indexed_) {
            for (std::size_t i = 0; i < lines_.size(); ++i)
                byEntry_.emplace(tagLineEntry(lines_[i]), i);
            indexed_ = true;
        }
        const auto it = byEntry_.find(escaped);
        if (it == byEntry_.end()) return std::nullopt;
        return it->second;
    }

    bool empty() const { return lines_.empty(); }
    // Every line, each ended by LF, as the file holds them.
    std::string_view body() const { return body_; }
    std::size_t size() const { return lines_.size(); }
    std::string_view operator[](std::size_t i) const { return lines_[i]; }
    // The entry of line i, as the file holds it (escaped).
    std::string_view entry(std::size_t i) const { return tagLineEntry(lines_[i]); }

  private:
    std::string_view body_;
    std::vector<std::string_view> lines_;
    std::unordered_map<std::string_view, std::size_t> byEntry_;
    bool indexed_ = false;
};

// The old line, when it is well formed and names the size and time that the
// file has now.
bool stillTrue(std::string_view line, const FileStamp& st) {
    const std::optional<TagLineView> v = viewTagLine(line);
    if (!v) return false;
    const auto same = [](std::string_view field, std::int64_t n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        return field == std::string_view(digits, static_cast<std::size_t>(end - digits));
    };
    return st.size >= 0 && same(v->size, st.size) && same(v->mtime, st.mtimeNs) &&
           tagLineWellFormed(*v);
}

// The disc's old tag file read, and the files its lines name looked at, on a
// thread of its own while the disc is being listed: a second cataloguing of
// an unchanged disc is mostly those looks, and they need not wait for the
// listing. The calling thread joins in once it has listed the disc.
class EarlyLooks {
  public:
    EarlyLooks(const std::string& cheminBases, const std::string& disc, std::string real,
               std::string prefix, bool alongside)
        : cheminBases_(cheminBases), disc_(disc), real_(std::move(real)),
          prefix_(std::move(prefix)), helper_(alongside ? 1u : 0u, [this](unsigned) {
              read();
              lookAll(folders_[1], false);
          }) {}
    ~EarlyLooks() { stop_ = true; }
    EarlyLooks(const EarlyLooks&) = delete;
    EarlyLooks& operator=(const EarlyLooks&) = delete;

    // Reads the tag file here if no thread did, helps with the looks left
    // and waits for the thread; false when the progress asked to stop.
    bool finish(Progress& progress) {
        if (!helper_.count()) {
            read();
        } else {
            // A tag file still being read leaves the looks to the thread.
            while (!stop_ && lookAll(folders_[0], true, 1))
                if (progress.cancelled()) stop_ = true;
            helper_.join();
        }
        return !stop_;
    }

    bool hadTags() const { return hadTags_; }
    const std::string& oldTags() const { return oldTags_; }
    PreviousLines& before() { return before_; }
    // Whether an early look found old line i to hold for its file.
    bool holdsAlready(std::size_t i) const {
        return i < verdicts_.size() && verdicts_[i] == kHolds;
    }

  private:
    void read() {
        hadTags_ = readDiscTagFile(cheminBases_, disc_, oldTags_) == ReadStatus::Ok;
        if (!hadTags_) return;
        before_ = PreviousLines(oldTags_);
        verdicts_.assign(before_.size(), kUnknown);
        // From here on the lines can be taken, by either thread.
        const std::lock_guard<std::mutex> hold(claims_);
        back_ = before_.size();
    }
    // Looks at the files of the old lines not yet taken, a run of neighbours
    // at a time, at most `runs` runs; false once none is left. The thread
    // takes them from the end of the disc and the listing's thread from its
    // start: two threads in the same folder would contend for it, and so
    // would the thread and the listing.
    bool lookAll(FolderStamps& folders, bool fromStart, std::size_t runs = SIZE_MAX) {
        constexpr std::size_t kRun = 32;
        std::string path;
        for (; runs > 0 && !stop_; --runs) {
            std::size_t first, last;
            {
                const std::lock_guard<std::mutex> hold(claims_);
                if (front_ >= back_) return false;
                if (fromStart) {
                    first = front_;
                    last = front_ = std::min(back_, front_ + kRun);
                } else {
                    last = back_;
                    first = back_ = back_ - std::min(back_ - front_, kRun);
                }
            }
            for (std::size_t i = first; i < last; ++i) {
                const std::string_view escaped = before_.entry(i);
                // Only the entries of this disc name a file below its root.
                if (escaped.substr(0, prefix_.size()) != prefix_) continue;
                if (escaped.find('%') == std::string_view::npos) {
                    filePath(path, real_, escaped.substr(prefix_.size()));
                } else {
                    const std::optional<std::string> entry = unescapeEntry(escaped);
                    if (!entry) continue;
                    filePath(path, real_, std::string_view(*entry).substr(prefix_.size()));
                }
                // The line checked here too, while the disc is still listed.
                verdicts_[i] = stillTrue(before_[i], folders.look(path)) ? kHolds : kChanged;
            }
        }
        return true;
    }

    const std::string &cheminBases_, &disc_;
    const std::string real_, prefix_;
    bool hadTags_ = false;
    std::string oldTags_;
    PreviousLines before_{std::string_view()};
    enum : char { kUnknown, kHolds, kChanged };
    std::vector<char> verdicts_;
    std::mutex claims_;
    std::size_t front_ = 0; // the old lines not yet taken: [front_, back_),
    std::size_t back_ = 0;  // none until the tag file is read
    std::atomic<bool> stop_{false};
    FolderStamps folders_[2];
    HelperThreads helper_; // last: it stops before what it uses goes
};

// A folder text as the error box names it: without its final separator, but
// for a drive's root ("D:\\") and the working folder (empty).
std::string shownFolder(const std::string& folder) {
    if (folder.size() < 2 || (folder.back() != '\\' && folder.back() != '/') ||
        folder[folder.size() - 2] == ':')
        return folder;
    return folder.substr(0, folder.size() - 1);
}

// Whether the catalogue already holds text and its tag file is the one that
// would be written: the same stamp and lines.
bool unchanged(const std::string& text, const DskStamp& stamp, const std::string& cheminBases,
               const std::string& disc, std::string_view oldTags, std::string_view body) {
    std::string current;
    try {
        readDiscText(cheminBases, disc, current);
    } catch (const Error&) {
        return false;
    }
    if (current != text) return false;
    const std::optional<DskStamp> header = tagFileStamp(oldTags);
    return header && *header == stamp && tagFileBody(oldTags) == body;
}

// Puts into list (the disc's entries, in listing order) the old catalogue's
// entries below each folder that failed that were not listed, each where that
// folder's listing stopped, with this disc's prefix; kept marks them by
// position. An entry below several (a folder that failed inside one that
// failed later) goes with the first, the innermost.
void keepWhatFailed(StringList& list, std::vector<char>& kept,
                    const std::vector<ScanFailure>& failed, std::string_view oldText,
                    const std::string& prefix, const std::string& root) {
    std::vector<std::string_view> folders;
    for (const ScanFailure& f : failed)
        folders.push_back(listedRelative(f.folder, root));
    std::vector<std::vector<std::string>> below(failed.size());
    {
        std::unordered_set<std::string_view> listed;
        for (const std::string& e : list.items())
            listed.insert(std::string_view(e).substr(prefix.size()));
        forEachLine(oldText, [&](std::string_view line) {
            const std::optional<std::string_view> rel = entryRelative(line);
            if (!rel || listed.count(*rel)) return;
            for (std::size_t k = 0; k < folders.size(); ++k)
                if (rel->starts_with(folders[k])) {
                    below[k].push_back(prefix + std::string(*rel));
                    break;
                }
        });
    }
    std::vector<std::string> entries;
    kept.clear();
    std::size_t k = 0;
    const auto keepUpTo = [&](std::size_t at) {
        for (; k < failed.size() && failed[k].at <= at; ++k)
            for (std::string& e : below[k]) {
                entries.push_back(std::move(e));
                kept.push_back(1);
            }
    };
    for (int i = 0; i < list.count(); ++i) {
        keepUpTo(static_cast<std::size_t>(i));
        entries.push_back(list.get(i));
        kept.push_back(0);
    }
    keepUpTo(SIZE_MAX);
    list.clear();
    for (std::string& e : entries)
        list.add(std::move(e));
}

} // namespace

CatalogueOutcome catalogueDisc(const std::string& root, const std::string& disc,
                               const std::string& cheminBases, TagReader& reader,
                               Progress& progress, const CatalogueOptions& options) {
    const std::string prefix = entryPrefix(disc);
    // The medium that the listing reads, found once: each file is reached
    // without looking the drive up again. Before anything is written it must
    // still be there: a disc taken out leaves its mount point empty (or another
    // medium in its place), which would read as an empty disc.
    const MediumIdentity medium = options.medium ? *options.medium : mediumIdentity(root);
    const auto stillThere = [&] {
        if (mediumIdentity(root) != medium) throw vanishedError();
    };
    stillThere();
    const std::string& real = medium.folder;
    const bool optical = onOpticalDrive(real);
    // On an optical drive a second reader would only make the drive seek.
    EarlyLooks early(cheminBases, disc, real, prefix, !optical);
    StringList list;
    ScanReport scanned;
    const bool listed =
        ListeFichiers(list, root, songExtensions(options.formats), true, progress, &scanned);
    if (scanned.topUnlisted) {
        stillThere();
        throw readFolderError(inRootsForm(root, shownFolder(root)));
    }
    if (!listed) return CatalogueOutcome::Cancelled;
    for (const ScanFailure& f : scanned.failed)
        if (mediumGone(f.error)) throw vanishedError();
    stillThere();
    // The old catalogue, read once when something needs it: the lines kept
    // for the folders that failed, and whether an empty disc would replace any.
    std::optional<std::string> oldText;
    const auto oldCatalogue = [&]() -> const std::string& {
        if (!oldText) {
            oldText.emplace();
            try {
                readDiscText(cheminBases, disc, *oldText);
            } catch (const Error&) {
                oldText->clear();
            }
        }
        return *oldText;
    };
    if (!scanned.failed.empty()) {
        const std::string first = inRootsForm(root, shownFolder(scanned.failed.front().folder));
        if (!options.saveWhatWasRead || !options.saveWhatWasRead(first, scanned.failed.size() - 1))
            return CatalogueOutcome::Cancelled;
        stillThere();
    }
    if (!early.finish(progress)) return CatalogueOutcome::Cancelled;

    const bool hadTags = early.hadTags();
    const std::string& oldTags = early.oldTags();
    PreviousLines& before = early.before();
    // Each listed path becomes its entry.
    std::string entry;
    for (int i = 0; i < list.count(); ++i) {
        entry = prefix;
        entry.append(listedRelative(list.get(i), root));
        list.put(i, std::move(entry));
    }
    // What the old catalogue knew below each folder that failed, where that
    // folder's listing would have put it: nothing it knew is lost.
    std::vector<char> kept; // by position: an entry kept, not listed
    if (!scanned.failed.empty() && !oldCatalogue().empty())
        keepWhatFailed(list, kept, scanned.failed, oldCatalogue(), prefix, root);

    const std::size_t total = static_cast<std::size_t>(list.count());
    // Each entry is matched with its old line when there is one.
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> olds(before.empty() ? 0 : total, kNone);
    if (!before.empty())
        for (std::size_t i = 0; i < total; ++i)
            olds[i] = before.find(i, list.get(static_cast<int>(i))).value_or(kNone);

    // The files themselves, several at a time except on an optical drive:
    // looking at a file and reading its tags are a system call or a TagLib
    // parse each, and the threads' results are kept by position.
    std::vector<std::unique_ptr<TagReader>> others;
    std::vector<TagReader*> readers{&reader};
    unsigned threads = total < 64 || optical ? 1u : sharingThreads();
    while (readers.size() < threads) {
        others.push_back(reader.forAnotherThread());
        if (!others.back()) break;
        readers.push_back(others.back().get());
    }
    threads = static_cast<unsigned>(readers.size());
    struct Worker {
        FolderStamps folders;
        std::string path; // kept from file to file
    };
    std::vector<Worker> workers(threads);
    // The line of each file read again; an old line taken as it stands leaves
    // its place empty.
    std::vector<std::string> fresh(total);
    // The files whose old line the early looks already found to hold need
    // nothing more, nor do those kept from a folder that failed: the others
    // are shared among the threads.
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < total; ++i) {
        if (!kept.empty() && kept[i]) {
            // Its old line as it stands, else a line without tags.
            if (olds.empty() || olds[i] == kNone)
                appendTagLine(fresh[i], TagLine{list.get(static_cast<int>(i)), SongTags{}});
            continue;
        }
        if (olds.empty() || olds[i] == kNone || !early.holdsAlready(olds[i])) left.push_back(i);
    }
    std::atomic<std::size_t> unreadable{0};
    const auto look = [&](unsigned worker, std::size_t k) {
        const std::size_t i = left[k];
        const std::string& e = list.get(static_cast<int>(i));
        std::string& path = workers[worker].path;
        filePath(path, real, std::string_view(e).substr(prefix.size()));
        // Looked at before its tags are read: a change made from here on
        // shows at the next cataloguing.
        const FileStamp now = workers[worker].folders.look(path);
        if (!olds.empty() && olds[i] != kNone && stillTrue(before[olds[i]], now)) return;
        SongTags tags = readers[worker]->read(path);
        // The line keeps the size and time of that look, to the nanosecond
        // (a reader's own time may be whole seconds); a file that could not
        // be read, or looked at, keeps no size, so it is read again next time.
        if (tags.size >= 0) {
            tags.size = now.size;
            tags.mtime = now.mtimeNs;
        }
        // No tags may be a song without them, or a file the medium failed to
        // give: that one is still an entry, without tags, read again next time.
        if (tags.size < 0 || !tags.hasTags())
            if (const int failure = readFailure(path);
                failure != 0 && listingFault(failure) == ListingFault::Failed) {
                tags = SongTags{};
                unreadable.fetch_add(1, std::memory_order_relaxed);
            }
        appendTagLine(fresh[i], TagLine{e, std::move(tags)});
    };
    std::size_t toldUnreadable = 0;
    const auto tellUnreadable = [&] {
        const std::size_t n = unreadable.load(std::memory_order_relaxed);
        if (n != toldUnreadable) progress.unreadable(toldUnreadable = n);
    };
    const std::size_t done = total - left.size();
    bool finished;
    if (left.empty()) {
        progress.reading(total, total);
        finished = !progress.cancelled();
    } else {
        if (done > 0) progress.reading(done, total);
        finished = runShared(left.size(), threads, look, [&](std::size_t n) {
            tellUnreadable();
            progress.reading(done + n, total);
            return !progress.cancelled();
        });
    }
    tellUnreadable();
    if (!finished) return CatalogueOutcome::Cancelled;
    // Gone, or another folder in its place: its files went missing, not away.
    stillThere();
    // The new body: the old line of each unchanged file as it stands, a new
    // line for the others; the old body itself when every line is the old
    // one, in its place.
    bool asBefore = total == before.size() && left.empty() && kept.empty();
    for (std::size_t i = 0; i < total && asBefore; ++i)
        asBefore = olds[i] == i;
    std::string built;
    if (!asBefore) {
        built.reserve(oldTags.size() + 64);
        for (std::size_t i = 0; i < total; ++i) {
            if (fresh[i].empty())
                built.append(before[olds[i]]).push_back('\n');
            else
                built.append(fresh[i]);
        }
    }
    const std::string_view body = asBefore ? before.body() : std::string_view(built);
    std::vector<std::string>().swap(fresh);

    // An empty disc, or what reads as one, never replaces entries unasked.
    if (total == 0 && countLines(oldCatalogue()) > 0) {
        if (!options.replaceByEmpty || !options.replaceByEmpty())
            return CatalogueOutcome::Cancelled;
        stillThere();
    }

    // Nothing changed (the catalogue would be written again byte for byte and
    // its tag file matches it with the same lines): nothing is written, so a
    // second cataloguing of an unchanged disc costs about its listing.
    const std::string text = catalogueText(list);
    const DskStamp stamp = catalogueStamp(text);
    if (hadTags && unchanged(text, stamp, cheminBases, disc, oldTags, body))
        return CatalogueOutcome::Saved;

    // The catalogue and its tag file, so that a kill leaves the old disc or
    // the new one, each whole with its tags. A catalogue whose bytes anyone
    // else changes later no longer fits the tag file's stamp, and its tags
    // are ignored; a copy of both keeps them.
    saveDisc(cheminBases, disc, text, tagFileHeader(stamp).append(body));
    return CatalogueOutcome::Saved;
}

} // namespace melodex
