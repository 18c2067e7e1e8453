#include "catalogue/search.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>

#include "catalogue/catalogue.h"
#include "catalogue/tagfile.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/parallel.h"

namespace melodex {

namespace {

// A catalogue with a tag file made for it: where each of their lines starts
// (as offsets into the catalogue's text and the tag file's body), so that a
// line found in either is paired with its fellow without walking the texts.
struct PairedLines {
    std::vector<std::uint32_t> lines; // in the catalogue's text, by the reading rules
    std::vector<std::uint32_t> tags;  // in the tag file's body, after each LF
};

// What a tag file is known to be, per state of both files (their sizes and
// modification times): made for its catalogue's text and whole, or not
// (stampFits, tagFileBody) and, when it is, where the lines start. Looking
// again at every keystroke would hash the catalogue and read each text twice
// more. A file changed in place within one clock tick keeps what was known of
// it, which can cost no wrong tags: each line's own entry is still compared,
// and a place that is no longer a line start is passed over.
class KnownTagFiles {
  public:
    struct Facts {
        FileStamp dsk, tags;
        std::shared_ptr<const PairedLines> paired; // none: not whole
    };
    std::optional<Facts> known(const std::string& path, const FileStamp& dsk,
                               const FileStamp& tags) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = known_.find(path);
        if (it == known_.end() || it->second.dsk != dsk || it->second.tags != tags)
            return std::nullopt;
        return it->second;
    }
    void learn(const std::string& path, Facts facts) {
        const std::lock_guard<std::mutex> lock(mutex_);
        try {
            known_[path] = std::move(facts);
        } catch (const std::bad_alloc&) {
            // Not kept: looked at again next time.
        }
    }

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, Facts> known_;
};

KnownTagFiles& knownTagFiles() {
    static KnownTagFiles files;
    return files;
}

// Room is made for the lines the header counts: the list lives as long as
// its files' state, and growing it by doubling would leave room unused.
std::vector<std::uint32_t> lineStarts(std::string_view text, std::size_t expected) {
    std::vector<std::uint32_t> starts;
    starts.reserve(expected);
    forEachLine(text, [&](std::string_view line) {
        starts.push_back(static_cast<std::uint32_t>(line.data() - text.data()));
    });
    return starts;
}

// A catalogue's text, read into text, with its tag file's body (read into
// tagText) and where their lines start, when the tag file is whole and was
// made for that text (stampFits); no tags when there is no such file or it
// does not match. The catalogue's stamp after the read is the one a file of
// the first form is compared with; the stamp before it must be the same for
// what is found to be kept for that state (else the catalogue changed
// meanwhile, and is looked at afresh next time). The header's entry count is
// not checked, as tagFileMatches checks it: a line here takes tags only from
// the tag line of its own number whose entry is its exact bytes.
struct TaggedText {
    std::string_view body;
    std::shared_ptr<const PairedLines> paired; // none: no tags
};
TaggedText readTagged(const std::string& cheminBases, const std::string& disc, std::string& text,
                      std::string& tagText) {
    FileStamp before, stamp, tagStamp;
    const std::string dskPath = catalogueFile(cheminBases, disc);
    const bool stamped = fileStamp(dskPath, before);
    readCatalogueText(cheminBases, disc, text);
    if (!fileStamp(dskPath, stamp)) return {};
    const std::string path = tagFilePath(cheminBases, disc);
    if (!fileStamp(path, tagStamp) || readWholeFile(path, tagText) != ReadStatus::Ok) return {};
    const std::optional<DskStamp> header = tagFileStamp(tagText);
    if (!header) return {};
    const std::string_view body = std::string_view(tagText).substr(tagText.find('\n') + 1);
    // Both read as stamped.
    const bool asStamped = stamped && before == stamp &&
                           static_cast<std::int64_t>(tagText.size()) == tagStamp.size &&
                           static_cast<std::int64_t>(text.size()) <= stamp.size;
    if (asStamped)
        if (const std::optional<KnownTagFiles::Facts> facts =
                knownTagFiles().known(path, stamp, tagStamp))
            return {body, facts->paired};
    // Offsets are kept in 32 bits: a text of 4 GiB or more (no disc holds so
    // many files) is searched by its lines alone.
    constexpr std::size_t kMostBytes = 0xFFFFFFFFu;
    std::shared_ptr<const PairedLines> paired;
    if (text.size() <= kMostBytes && body.size() <= kMostBytes && stampFits(*header, text, stamp) &&
        tagFileBody(tagText)) {
        try {
            paired = std::make_shared<const PairedLines>(
                PairedLines{lineStarts(text, header->entries), lineStarts(body, header->entries)});
        } catch (const std::bad_alloc&) {
            return {}; // no room to pair them: the lines alone, this time
        }
    }
    if (asStamped) knownTagFiles().learn(path, {stamp, tagStamp, paired});
    return {body, paired};
}

// Line n of text by its start, without its break; none when there is no such
// line or its start is not one any more.
std::optional<std::string_view> lineAt(std::string_view text,
                                       const std::vector<std::uint32_t>& starts, std::size_t n) {
    if (n >= starts.size()) return std::nullopt;
    const std::size_t at = starts[n];
    if (at >= text.size() || (at > 0 && !isLineBreak(text[at - 1]))) return std::nullopt;
    const char* p = text.data() + at;
    return std::string_view(p,
                            static_cast<std::size_t>(nextBreak(p, text.data() + text.size()) - p));
}

// The number of the line that starts at offset at, from a cursor that only
// moves forward (hits come in text order); none when no line starts there.
std::optional<std::size_t> numberAt(const std::vector<std::uint32_t>& starts, std::size_t& cursor,
                                    std::size_t at) {
    while (cursor + 1 < starts.size() && starts[cursor + 1] <= at)
        ++cursor;
    if (cursor >= starts.size() || starts[cursor] != at) return std::nullopt;
    return cursor;
}

} // namespace

namespace {

struct Hit {
    std::string_view line, fields; // fields: empty when listed without tags
};

// Hits kept in blocks of a fixed size, kept from catalogue to catalogue:
// the list of a catalogue every line of which is found never needs one
// large block, so running short of memory shows in the list itself, where
// the lines found so far are kept.
class Hits {
  public:
    void clear() { size_ = 0; }
    void push_back(const Hit& hit) {
        if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<Hit[]>(kBlock));
        blocks_[size_ / kBlock][size_ % kBlock] = hit;
        ++size_;
    }
    template <class F> void forEach(F&& f) const {
        for (std::size_t i = 0; i < size_; ++i)
            f(blocks_[i / kBlock][i % kBlock]);
    }

  private:
    static constexpr std::size_t kBlock = 1024;
    std::vector<std::unique_ptr<Hit[]>> blocks_;
    std::size_t size_ = 0;
};

// One catalogue searched: its texts, and the lines found in them (views
// into those texts) in the order they are to be listed.
struct Found {
    std::string text, tagText;
    Hits hits;
    std::vector<std::size_t> listed; // the numbers of the lines found by their line
    std::exception_ptr error;        // what ended its search, if anything
};

void searchOne(const std::string& cheminBases, const std::string& disc, const std::string& needle,
               const std::string& other, Found& out) {
    out.hits.clear();
    out.error = nullptr;
    std::string& text = out.text;
    const TaggedText tagged = readTagged(cheminBases, disc, text, out.tagText);
    Hits& hits = out.hits;
    if (!tagged.paired) {
        forEachMatchingLine(text, needle, other, [&hits](std::string_view line) {
            hits.push_back({line, {}});
        });
        return;
    }
    const std::string_view body = tagged.body;
    const PairedLines& paired = *tagged.paired;
    const auto tagLineAt = [&](std::size_t n) -> std::string_view {
        if (n >= paired.tags.size()) return {};
        const std::size_t from = paired.tags[n];
        const std::size_t to = n + 1 < paired.tags.size() ? paired.tags[n + 1] : body.size();
        return from < to && to <= body.size() ? body.substr(from, to - from - 1)
                                              : std::string_view();
    };
    // The lines that hold the query, each with its tags when it has any.
    std::vector<std::size_t>& listed = out.listed;
    listed.clear();
    bool numbered = true;
    std::size_t cursor = 0;
    forEachMatchingLine(text, needle, other, [&](std::string_view line) {
        const std::optional<std::size_t> n =
            numberAt(paired.lines, cursor, static_cast<std::size_t>(line.data() - text.data()));
        std::string_view fields;
        if (n) listed.push_back(*n);
        numbered = numbered && n;
        if (n && tagLineFieldsFor(tagLineAt(*n), line, fields))
            hits.push_back({line, fields});
        else
            hits.push_back({line, {}});
    });
    // Then those whose artist, title or album alone holds it: the first
    // three fields of a tag line, where no TAB or line break can be. Not
    // when a line found above was not where the catalogue's lines were
    // known to start: the text changed, and it is searched by its lines.
    // Nor when every line was found above (a query that every line holds).
    if (numbered && listed.size() < paired.lines.size() &&
        needle.find_first_of("\t\r\n") == std::string::npos) {
        std::size_t tagCursor = 0, next = 0;
        forEachMatchingLine(body, needle, {}, [&](std::string_view tagLine, std::size_t at) {
            // A tag line holds its entry too: most hits are there, past
            // the third TAB, in lines listed above. The first match is
            // the leftmost: past that TAB, the three fields hold none.
            if (!inSearchedFields(tagLine, at)) return;
            const std::optional<std::size_t> n = numberAt(
                paired.tags, tagCursor, static_cast<std::size_t>(tagLine.data() - body.data()));
            if (!n) return;
            // Listed above by its line (the numbers come in order in both).
            while (next < listed.size() && listed[next] < *n)
                ++next;
            if (next < listed.size() && listed[next] == *n) return;
            const std::optional<std::string_view> line = lineAt(text, paired.lines, *n);
            std::string_view fields;
            if (line && tagLineFieldsFor(tagLine, *line, fields) && tagFieldsWellFormed(fields))
                hits.push_back({*line, fields});
        });
    }
}

// The catalogues searched ahead of the list on threads of their own, a few
// at a time, each into a slot of a ring that the calling thread empties in
// the discs' order: reading a catalogue (a copy out of the page cache) and
// scanning it are most of a search, and the list takes its lines on one
// thread, in order, as before: it is given exactly what one thread would give
// it, and a catalogue's error reaches it at that catalogue's turn.
class SearchAhead {
  public:
    SearchAhead(const std::string& cheminBases, const std::vector<std::string>& discs,
                const std::string& needle, const std::string& other, unsigned threads)
        : cheminBases_(cheminBases), discs_(discs), needle_(needle), other_(other),
          slots_(std::max(1u, 2 * threads)), threads_(threads, [this](unsigned) { run(); }) {}
    ~SearchAhead() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
    }
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;

    // Catalogue k searched (k in order, from 0); stays valid until done(k).
    Found& get(std::size_t k) {
        Slot& slot = slots_[k % slots_.size()];
        if (!threads_.count()) {
            searchGuarded(discs_[k], slot.found);
            return slot.found;
        }
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return slot.ready; });
        return slot.found;
    }
    void done(std::size_t k) {
        if (!threads_.count()) return;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            slots_[k % slots_.size()].ready = false;
            consumed_ = k + 1;
        }
        changed_.notify_all();
    }

  private:
    struct Slot {
        Found found;
        bool ready = false;
    };
    void searchGuarded(const std::string& disc, Found& found) {
        try {
            searchOne(cheminBases_, disc, needle_, other_, found);
        } catch (...) {
            found.error = std::current_exception();
        }
    }
    void run() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            changed_.wait(hold, [&] {
                return stop_ || next_ >= discs_.size() || next_ < consumed_ + slots_.size();
            });
            if (stop_ || next_ >= discs_.size()) return;
            const std::size_t k = next_++;
            Slot& slot = slots_[k % slots_.size()];
            hold.unlock();
            searchGuarded(discs_[k], slot.found);
            hold.lock();
            slot.ready = true;
            changed_.notify_all();
        }
    }

    const std::string& cheminBases_;
    const std::vector<std::string>& discs_;
    const std::string& needle_;
    const std::string& other_;
    std::vector<Slot> slots_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t next_ = 0;     // the next catalogue to search
    std::size_t consumed_ = 0; // the catalogues the list has taken
    bool stop_ = false;
    HelperThreads threads_; // last: they stop before what they use goes
};

} // namespace

void searchCatalogues(LineSink& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const std::string& query,
                      const std::function<void()>& afterEach) {
    const std::string needle = lowerAscii(query);
    // Typed text is UTF-8, but catalogues made on Windows hold Windows-1252: an
    // accented query is also looked for in that form, when it has one. Tags
    // are UTF-8: the query as typed is the one that applies to them.
    std::string other;
    if (!utf8ToCp1252(query, other) || other == query) other.clear();
    other = lowerAscii(other);
    results.clearLines();
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned threads = discs.size() < 2 || cores < 2 ? 0u : std::min(cores, 4u);
    SearchAhead ahead(cheminBases, discs, needle, other, threads);
    for (std::size_t k = 0; k < discs.size(); ++k) {
        const Found& found = ahead.get(k);
        if (found.error) std::rethrow_exception(found.error);
        found.hits.forEach([&results](const Hit& hit) {
            if (hit.fields.empty())
                results.addLine(hit.line);
            else
                results.addLineWithTagFields(hit.line, hit.fields);
        });
        ahead.done(k);
        afterEach();
    }
}

void ChargeBase(LineSink& target, const std::string& cheminBases, const std::string& disc) {
    CatalogueTexts texts;
    ChargeBase(target, cheminBases, disc, texts);
}

void ChargeBase(LineSink& target, const std::string& cheminBases, const std::string& disc,
                CatalogueTexts& texts) {
    const TaggedText tagged = readTagged(cheminBases, disc, texts.text, texts.tagText);
    const std::string_view text = texts.text;
    target.clearLines();
    if (!tagged.paired) {
        forEachLine(text, [&target](std::string_view line) { target.addLine(line); });
        return;
    }
    // The tag file holds one line per entry, in the same order.
    const char* at = tagged.body.data();
    const char* const end = at + tagged.body.size();
    forEachLine(text, [&](std::string_view line) {
        const char* stop =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!stop) stop = end;
        const std::string_view tagLine(at, static_cast<std::size_t>(stop - at));
        at = stop < end ? stop + 1 : end;
        std::string_view fields;
        if (tagLineFieldsFor(tagLine, line, fields))
            target.addLineWithTagFields(line, fields);
        else
            target.addLine(line);
    });
}

} // namespace melodex
