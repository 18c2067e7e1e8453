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
#include <unordered_map>

#include "catalogue/catalogue.h"
#include "catalogue/collate.h"
#include "catalogue/disc.h"
#include "catalogue/queryfilters.h"
#include "catalogue/tagfile.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/parallel.h"

namespace melodex {

namespace {

// The artist, title and album of each tag line, folded as the broad rule
// compares them (appendSearchFold), TAB between them and LF after: line n
// of the text is tag line n. A word is looked for in them as the plain rule
// looks for a query in a text, and never runs from one field into the next.
struct FoldedFields {
    std::string text;
};

// A catalogue with a tag file made for it: where each of their lines starts
// (as offsets into the catalogue's text and the tag file's body), so that a
// line found in either is paired with its fellow without walking the texts.
struct PairedLines {
    std::vector<std::uint32_t> lines; // in the catalogue's text, by the reading rules
    std::vector<std::uint32_t> tags;  // in the tag file's body, after each LF
    // Made by the first broad search that needs them and kept as long as
    // the rest, for the same texts; none when there was no
    // room for them.
    mutable std::once_flag foldOnce;
    mutable std::unique_ptr<const FoldedFields> folded;
};

// What is known of a catalogue and its tag file: whether the tag file was
// made for the catalogue and, when it was, where their lines start and the
// broad rule's folded fields. Looking again at every keystroke would hash
// the catalogue, walk each text twice more and fold every tag line again.
// Known by the files' sizes and times only where the file system keeps
// times finer than a second (a file rewritten with the same size within the
// same nanosecond is none a save makes); a file server that keeps whole
// seconds shows a file rewritten within one second with its size as the
// same, so there what is known is keyed on what the texts hold (their
// hashes), and the other computer's save is never searched with the lines
// and fields of the file it replaced.
class KnownTagFiles {
  public:
    struct Key {
        bool byStamps = false;
        FileStamp dsk, tags;                     // byStamps
        std::uint64_t textHash = 0, tagHash = 0; // else
        bool operator==(const Key&) const = default;
    };
    struct Facts {
        Key key;
        std::shared_ptr<const PairedLines> paired; // none: not made for the text
    };
    std::optional<Facts> known(const std::string& path, const Key& key) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = known_.find(path);
        if (it == known_.end() || !(it->second.key == key)) return std::nullopt;
        return it->second;
    }
    void learn(const std::string& path, Facts facts) {
        const std::lock_guard<std::mutex> lock(mutex_);
        try {
            known_[path] = std::move(facts);
        } catch (const std::bad_alloc&) {
            // Not kept: made again next time.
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
// does not match. Its header is read first, alone: a tag file made for other
// bytes is read no further, however large, and one already known to be none
// of its catalogue's is not read at all. The catalogue's stamp after the
// read is the one a file of the first form is compared with. The header's
// entry count is never compared with the catalogue's lines (stampFits does
// not; tagFileBody holds the tag file to it): a line here takes tags only
// from the tag line of its own number whose entry is its exact bytes.
struct TaggedText {
    std::string_view body;
    std::shared_ptr<const PairedLines> paired; // none: no tags
};
// The catalogue as read, its hash made once, when needed.
struct ReadText {
    std::string_view text;
    FileStamp stamp;        // after the read
    bool asStamped = false; // the same stamp before it, the text no longer than it
    std::optional<std::uint64_t> hash;
    std::uint64_t contentHash() {
        if (!hash) hash = melodex::contentHash(text);
        return *hash;
    }
};
bool finerThanSeconds(const FileStamp& s) {
    return s.mtimeNs % 1000000000 != 0;
}
// The tag file at path, for the catalogue read; none when it is not that
// catalogue's (see readTagged). otherText: its header names another text.
std::optional<TaggedText> readTagsFor(const std::string& path, ReadText& dsk, std::string& tagText,
                                      bool& otherText) {
    const auto fitsText = [&](const DskStamp& h) {
        return h.form == 1 ? stampFits(h, dsk.text, dsk.stamp)
                           : h.size == static_cast<std::int64_t>(dsk.text.size()) &&
                                 h.hash == dsk.contentHash();
    };
    FileStamp tagStamp;
    KnownTagFiles::Key key;
    {
        FileSource source;
        if (openFile(path, source) != ReadStatus::Ok || !fileStamp(source, tagStamp))
            return std::nullopt;
        key.byStamps = dsk.asStamped && finerThanSeconds(dsk.stamp) && finerThanSeconds(tagStamp);
        key.dsk = dsk.stamp;
        key.tags = tagStamp;
        const std::optional<KnownTagFiles::Facts> facts =
            key.byStamps ? knownTagFiles().known(path, key) : std::nullopt;
        if (facts && !facts->paired) return std::nullopt;
        if (facts) {
            if (readWholeFile(path, tagText) == ReadStatus::Ok &&
                static_cast<std::int64_t>(tagText.size()) == tagStamp.size)
                return TaggedText{std::string_view(tagText).substr(tagText.find('\n') + 1),
                                  facts->paired};
            return std::nullopt;
        }
        const std::optional<DskStamp> header = readTagFileStamp(source);
        if (!header) return std::nullopt;
        if (!fitsText(*header)) {
            if (key.byStamps) knownTagFiles().learn(path, {key, nullptr});
            otherText = true;
            return std::nullopt;
        }
    }
    if (readWholeFile(path, tagText) != ReadStatus::Ok) return std::nullopt;
    // Another file may have taken the name since the header was read.
    const std::optional<DskStamp> read = tagFileStamp(tagText);
    if (!read || !fitsText(*read)) return std::nullopt;
    const std::string_view body = std::string_view(tagText).substr(tagText.find('\n') + 1);
    const bool asStamped = static_cast<std::int64_t>(tagText.size()) == tagStamp.size;
    if (!key.byStamps) {
        key = KnownTagFiles::Key{};
        key.textHash = dsk.contentHash();
        key.tagHash = contentHash(tagText);
        if (const std::optional<KnownTagFiles::Facts> facts = knownTagFiles().known(path, key))
            if (facts->paired) return TaggedText{body, facts->paired};
    }
    // Offsets are kept in 32 bits: a text of 4 GiB or more (no disc holds so
    // many files) is searched by its lines alone.
    constexpr std::size_t kMostBytes = 0xFFFFFFFFu;
    std::shared_ptr<const PairedLines> paired;
    if (dsk.text.size() <= kMostBytes && body.size() <= kMostBytes && tagFileBody(tagText)) {
        try {
            auto made = std::make_shared<PairedLines>();
            made->lines = lineStarts(dsk.text, read->entries);
            made->tags = lineStarts(body, read->entries);
            paired = std::move(made);
        } catch (const std::bad_alloc&) {
            return TaggedText{}; // no room to pair them: the lines alone, this time
        }
        if (asStamped || !key.byStamps) knownTagFiles().learn(path, {key, paired});
    }
    return TaggedText{body, paired};
}

TaggedText readTagged(const std::string& cheminBases, const std::string& disc, std::string& text,
                      std::string& tagText) {
    const DiscFiles files = discFiles(cheminBases, disc);
    // A tag file made for another text: the catalogue may have been replaced
    // since it was read (another computer's save, its tag file renamed in
    // after it), and is read again, a few times at most.
    for (int round = 0;; ++round) {
        FileStamp before;
        const bool stamped = fileStamp(files.catalogue, before);
        readDiscText(cheminBases, disc, text);
        ReadText dsk;
        dsk.text = text;
        if (!fileStamp(files.catalogue, dsk.stamp)) return {};
        dsk.asStamped = stamped && before == dsk.stamp &&
                        static_cast<std::int64_t>(text.size()) <= dsk.stamp.size;
        bool otherText = false;
        // The tag file, else that of a save cut short after its catalogue was
        // in, else the first renamed into place meanwhile.
        for (const std::string* path : {&files.tags, &files.pendingTags, &files.tags})
            if (std::optional<TaggedText> found = readTagsFor(*path, dsk, tagText, otherText))
                return *found;
        if (!otherText || round == 2) return {};
        std::string again;
        readDiscText(cheminBases, disc, again);
        if (again == text) return {};
    }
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

// Tag line n of body by the starts of its lines, without its LF; empty when
// there is no such line.
std::string_view tagLineOf(std::string_view body, const std::vector<std::uint32_t>& starts,
                           std::size_t n) {
    if (n >= starts.size()) return {};
    const std::size_t from = starts[n];
    const std::size_t to = n + 1 < starts.size() ? starts[n + 1] : body.size();
    return from < to && to <= body.size() ? body.substr(from, to - from - 1) : std::string_view();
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

// What a search looks for: the plain rule's needles and the broad rule's words.
struct Query {
    std::string needle, other; // lowered; other: the Windows-1252 form, or empty
    bool broad = false;
    // Folded (appendSearchFold), none standing inside another, each one
    // present wherever a longer word that holds it is.
    std::vector<std::string> words;
    // The plain rule looked for as well: the words may miss a line it finds
    // (see broadQuery).
    bool plainToo = false;
    // Every listed line's song passes them (broad rule only).
    std::vector<QueryFilter> filters;
};

// Per line of a catalogue searched by the broad rule: bit k set when word k
// stands in the line (inLine) or in its artist, title or album (inTags), for
// the words of one round (at most 64 at a time); `left` what may still make
// the line listed.
struct BroadMarks {
    std::vector<std::uint64_t> inLine, inTags;
    std::vector<std::uint8_t> left;
    std::vector<std::uint32_t> starts; // the lines' starts, when no tag file gives them
    std::string folded;
    std::string card; // the disc's card, folded: what it holds counts for every line
};
constexpr std::uint8_t kEveryWordInLine = 1, kEveryWordInLineOrTags = 2;

// One catalogue searched: its texts, and the lines found in them (views
// into those texts) in the order they are to be listed.
struct Found {
    std::string text, tagText;
    Hits hits;
    std::vector<std::size_t> listed; // the numbers of the lines found by their line
    BroadMarks broad;
    std::exception_ptr error; // what ended its search, if anything
};

void searchOneBroad(const std::string& cheminBases, const std::string& disc, const Query& query,
                    Found& out);

void searchOne(const std::string& cheminBases, const std::string& disc, const Query& query,
               Found& out) {
    if (query.broad) {
        searchOneBroad(cheminBases, disc, query, out);
        return;
    }
    const std::string& needle = query.needle;
    const std::string& other = query.other;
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
    const auto tagLineAt = [&](std::size_t n) { return tagLineOf(body, paired.tags, n); };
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

// ---- The broad rule --------------------------------------------------------------

Query plainQuery(const std::string& query) {
    Query q;
    q.needle = lowerAscii(query);
    // Typed text is UTF-8, but catalogues made on Windows hold Windows-1252: an
    // accented query is also looked for in that form, when it has one. Tags
    // are UTF-8: the query as typed is the one that applies to them.
    if (!utf8ToCp1252(query, q.other) || q.other == query) q.other.clear();
    q.other = lowerAscii(q.other);
    return q;
}

// An ASCII query's plain finds hold each of its words, folded (an ASCII run
// folds to itself lowered, whatever stands around it), so the plain rule
// need not be run beside the words. An accented query may be found by the
// plain rule in bytes that read otherwise (its UTF-8 bytes inside a
// Windows-1252 line), and a query of blanks alone has no words: for those
// the plain rule runs too.
Query broadWords(const std::string& query) {
    Query q = plainQuery(query);
    q.broad = true;
    std::string folded;
    appendSearchFold(folded, query);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t end = std::min(folded.find_first_of(" \t\r\n", i), folded.size());
        if (end > i) words.push_back(folded.substr(i, end - i));
        i = end + 1;
    }
    // A word inside another is found wherever that one is.
    std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    for (const std::string& w : words)
        if (std::none_of(q.words.begin(), q.words.end(),
                         [&w](const std::string& kept) { return kept.find(w) != kept.npos; }))
            q.words.push_back(w);
    q.plainToo = q.words.empty() || !isAscii(query);
    return q;
}

// The broad rule's query: its filters hold every line listed; the other words
// are searched as ever (broadWords), and with none, every line is.
Query broadQuery(const std::string& query) {
    FilteredQuery f = parseQueryFilters(query);
    if (f.filters.empty()) return broadWords(query);
    Query q = broadWords(f.words);
    q.filters = std::move(f.filters);
    q.plainToo = q.plainToo && !q.words.empty();
    return q;
}

// Sets bit in marks[n] for each line n of text that holds needle (or other),
// as the plain rule finds it; false when a line found does not start where
// starts says (the text changed since they were taken).
bool markLines(std::string_view text, const std::vector<std::uint32_t>& starts,
               std::string_view needle, std::string_view other, std::uint64_t bit,
               std::vector<std::uint64_t>& marks) {
    bool known = true;
    std::size_t cursor = 0;
    forEachMatchingLine(text, needle, other, [&](std::string_view line) {
        const std::optional<std::size_t> n =
            numberAt(starts, cursor, static_cast<std::size_t>(line.data() - text.data()));
        if (n)
            marks[*n] |= bit;
        else
            known = false;
    });
    return known;
}

// The same for the artist, title or album of the tag lines of body.
void markTagFields(std::string_view body, const std::vector<std::uint32_t>& tagStarts,
                   std::string_view needle, std::uint64_t bit, std::vector<std::uint64_t>& marks) {
    if (needle.find_first_of("\t\r\n") != std::string_view::npos) return;
    std::size_t cursor = 0;
    forEachMatchingLine(body, needle, {}, [&](std::string_view tagLine, std::size_t at) {
        // The first match is the leftmost: past the three fields, they hold none.
        if (!inSearchedFields(tagLine, at)) return;
        const std::optional<std::size_t> n =
            numberAt(tagStarts, cursor, static_cast<std::size_t>(tagLine.data() - body.data()));
        if (n && *n < marks.size()) marks[*n] |= bit;
    });
}

// Sets the bits of the words (at most 64) that text holds once folded.
void markFolded(std::string_view text, const std::string* words, std::size_t count,
                std::uint64_t& marks, std::string& folded) {
    folded.clear();
    appendSearchFold(folded, text);
    for (std::size_t k = 0; k < count; ++k)
        if (!(marks >> k & 1) && folded.find(words[k]) != std::string::npos) marks |= 1ull << k;
}

// Only a text with a byte from 0x80 on can hold a word once folded that it
// does not hold as it stands (an ASCII one folds to itself lowered): the
// lines, then the tags' three fields, that have one are folded.
bool markFoldedLines(std::string_view text, const std::vector<std::uint32_t>& starts,
                     const std::string* words, std::size_t count, std::uint64_t all,
                     BroadMarks& m) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t cursor = 0;
    for (std::size_t i = asciiPrefix(text); i < text.size(); i += asciiPrefix(text.substr(i))) {
        const char* from = lineStart(begin, begin + i);
        const char* stop = nextBreak(begin + i, end);
        const std::optional<std::size_t> n =
            numberAt(starts, cursor, static_cast<std::size_t>(from - begin));
        if (!n) return false;
        if (m.left[*n] && (m.inLine[*n] & all) != all)
            markFolded(std::string_view(from, static_cast<std::size_t>(stop - from)), words, count,
                       m.inLine[*n], m.folded);
        i = static_cast<std::size_t>(stop - begin);
    }
    return true;
}

// The folded fields of every tag line of body; none when there is no room
// for them.
std::unique_ptr<const FoldedFields> foldFields(std::string_view body,
                                               const std::vector<std::uint32_t>& tagStarts) {
    try {
        auto f = std::make_unique<FoldedFields>();
        f->text.reserve(body.size() / 3);
        for (std::size_t n = 0; n < tagStarts.size(); ++n) {
            const std::string_view tagLine = tagLineOf(body, tagStarts, n);
            if (const auto fields = searchedFields(tagLine)) {
                for (std::size_t k = 0; k < fields->size(); ++k) {
                    if (k > 0) f->text += '\t';
                    appendSearchFold(f->text, (*fields)[k]);
                }
            }
            f->text += '\n';
        }
        f->text.shrink_to_fit(); // kept as long as the tag file's state: no room left over
        return f;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The words of the round in the artist, title or album of the lines: in
// their folded fields, made once for the state of the files; without them,
// the fields of each line that may still be listed and lacks a word in its
// own text, folded one by one.
void markFields(std::string_view body, const PairedLines& paired, const std::string* words,
                std::size_t count, std::uint64_t all, BroadMarks& m) {
    std::call_once(paired.foldOnce, [&] { paired.folded = foldFields(body, paired.tags); });
    if (const FoldedFields* f = paired.folded.get()) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t bit = 1ull << k;
            // Not a word that every line holds already.
            if (std::all_of(m.inLine.begin(), m.inLine.end(),
                            [bit](std::uint64_t w) { return (w & bit) != 0; }))
                continue;
            // Lines are numbered by the LFs before them, counted from one
            // match to the next: the matches come in order.
            std::size_t n = 0, counted = 0;
            forEachMatchingLine(f->text, words[k], [&](std::string_view line) {
                const std::size_t at = static_cast<std::size_t>(line.data() - f->text.data());
                n += static_cast<std::size_t>(
                    std::count(f->text.data() + counted, f->text.data() + at, '\n'));
                counted = at;
                if (n < m.inTags.size()) m.inTags[n] |= bit;
            });
        }
        return;
    }
    const std::size_t lines = std::min(m.left.size(), paired.tags.size());
    for (std::size_t n = 0; n < lines; ++n) {
        if (!m.left[n] || (m.inLine[n] & all) == all) continue;
        const std::string_view tagLine = tagLineOf(body, paired.tags, n);
        const auto fields = searchedFields(tagLine);
        if (!fields) continue;
        for (const std::string_view field : *fields)
            markFolded(field, words, count, m.inTags[n], m.folded);
    }
}

// Marks in m.left which lines of text the query lists: kEveryWordInLine when
// the line alone holds every word (or the plain rule finds it in the line),
// kEveryWordInLineOrTags when it does with its song's fields. False when a
// line found does not start where starts says.
bool markBroad(std::string_view text, const std::vector<std::uint32_t>& starts,
               std::string_view body, const PairedLines* paired, const Query& query,
               BroadMarks& m) {
    const std::size_t lines = starts.size();
    const std::vector<std::string>& words = query.words;
    m.left.assign(lines, words.empty() && query.filters.empty()
                             ? 0
                             : kEveryWordInLine | kEveryWordInLineOrTags);
    for (std::size_t first = 0; first < words.size(); first += 64) {
        const std::size_t count = std::min<std::size_t>(64, words.size() - first);
        const std::uint64_t all = count == 64 ? ~0ull : (1ull << count) - 1;
        const std::string* const round = words.data() + first;
        // A word of the disc's card stands, for the search, in every line.
        std::uint64_t inCard = 0;
        for (std::size_t k = 0; k < count; ++k)
            if (m.card.find(round[k]) != std::string::npos) inCard |= 1ull << k;
        m.inLine.assign(lines, inCard);
        m.inTags.assign(lines, 0);
        // A word with accents of its own is found by folding alone: its bytes
        // as they stand could be other letters in a Windows-1252 line.
        for (std::size_t k = 0; k < count; ++k)
            if (isAscii(round[k]) && !markLines(text, starts, round[k], {}, 1ull << k, m.inLine))
                return false;
        if (!markFoldedLines(text, starts, round, count, all, m)) return false;
        if (paired) markFields(body, *paired, round, count, all, m);
        bool any = false;
        for (std::size_t n = 0; n < lines; ++n) {
            if ((m.inLine[n] & all) != all) m.left[n] &= ~kEveryWordInLine;
            if (((m.inLine[n] | m.inTags[n]) & all) != all) m.left[n] &= ~kEveryWordInLineOrTags;
            any = any || m.left[n];
        }
        if (!any) break;
    }
    if (query.plainToo) {
        m.inLine.assign(lines, 0);
        m.inTags.assign(lines, 0);
        if (!markLines(text, starts, query.needle, query.other, 1, m.inLine)) return false;
        if (paired) markTagFields(body, paired->tags, query.needle, 1, m.inTags);
        for (std::size_t n = 0; n < lines; ++n) {
            if (m.inLine[n]) m.left[n] |= kEveryWordInLine;
            if (m.inTags[n]) m.left[n] |= kEveryWordInLineOrTags;
        }
    }
    return true;
}

// The broad rule on one catalogue: its lines in file order, each once, with
// its tags when it has any; those listed by their song's fields only when
// those fields are well formed, as the plain rule has it. A word of the
// disc's card (Rangement, Prêté à, Notes) counts as one of each line's own.
void searchOneBroad(const std::string& cheminBases, const std::string& disc, const Query& query,
                    Found& out) {
    out.hits.clear();
    out.error = nullptr;
    const TaggedText tagged = readTagged(cheminBases, disc, out.text, out.tagText);
    const std::string_view text = out.text;
    BroadMarks& m = out.broad;
    const PairedLines* paired = tagged.paired.get();
    // Line starts are kept in 32 bits: a text of 4 GiB or more (no disc
    // holds so many files) is searched by the plain rule alone.
    if (text.size() > 0xFFFFFFFFu) {
        forEachMatchingLine(text, query.needle, query.other, [&out](std::string_view line) {
            out.hits.push_back({line, {}});
        });
        return;
    }
    m.card.clear();
    // Only a word can stand in the card: a query of filters alone needs none.
    if (DiscCard card;
        !query.words.empty() && readDiscCard(cheminBases, disc, card) == CardStatus::Ok) {
        // Fields apart, so that no word is found across two of them.
        for (const std::string* field : {&card.rangement, &card.pretA, &card.notes}) {
            appendSearchFold(m.card, *field);
            m.card += '\n';
        }
    }
    const std::vector<std::uint32_t>* starts = nullptr;
    for (;;) {
        if (paired) {
            starts = &paired->lines;
        } else {
            m.starts.clear();
            forEachLine(text, [&](std::string_view line) {
                m.starts.push_back(static_cast<std::uint32_t>(line.data() - text.data()));
            });
            starts = &m.starts;
        }
        if (markBroad(text, *starts, paired ? tagged.body : std::string_view(), paired, query, m))
            break;
        // Not where the catalogue's lines were known to start: the text
        // changed, and it is searched by its lines.
        if (!paired) return;
        paired = nullptr;
    }
    for (std::size_t n = 0; n < starts->size(); ++n) {
        const std::uint8_t left = m.left[n];
        if (!left) continue;
        if (paired && !query.filters.empty() &&
            tagFiltersFail(query.filters, tagLineOf(tagged.body, paired->tags, n), m.folded))
            continue;
        const std::optional<std::string_view> line = lineAt(text, *starts, n);
        if (!line) continue;
        std::string_view fields;
        const bool tags =
            paired && tagLineFieldsFor(tagLineOf(tagged.body, paired->tags, n), *line, fields);
        if (!query.filters.empty() &&
            !passesFilters(query.filters, *line, tags ? fields : std::string_view(), m.folded))
            continue;
        if (left & kEveryWordInLine)
            out.hits.push_back({*line, tags ? fields : std::string_view()});
        else if (tags && tagFieldsWellFormed(fields))
            out.hits.push_back({*line, fields});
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
                const Query& query, unsigned threads)
        : cheminBases_(cheminBases), discs_(discs), query_(query),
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
            searchOne(cheminBases_, disc, query_, found);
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
    const Query& query_;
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
                      const std::function<void()>& afterEach, SearchRule rule) {
    const Query needles = rule == SearchRule::Broad ? broadQuery(query) : plainQuery(query);
    results.clearLines();
    // Helpers only where a second core can run them beside this thread.
    const unsigned sharing = sharingThreads();
    const unsigned threads = discs.size() < 2 || sharing < 2 ? 0u : sharing;
    SearchAhead ahead(cheminBases, discs, needles, threads);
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
