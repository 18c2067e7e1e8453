#include "app/duplicatesearch.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <span>

#include "app/resultmodel.h"
#include "catalogue/duplicates.h"
#include "catalogue/search.h"
#include "catalogue/stringlist.h"
#include "catalogue/tagfile.h"
#include "platform/bigbuffer.h"
#include "scan/parallel.h"

namespace melodex {

namespace {

// A song as the shelf keeps it: its line's bytes, then its tag fields' (as
// its catalogue's tag file holds them: read for sameness, shown as they are),
// at a place in its catalogue's text.
struct StoredSong {
    static constexpr std::uint32_t kNoFields = 0xFFFFFFFFu;
    std::uint32_t at; // a catalogue's text holds far less than 4 GiB: checked
    std::uint32_t lineLength;
    std::uint32_t fieldsLength; // kNoFields: none
};

// One catalogue as read twice: first the hashes of all its lines, then its
// lines that may have a fellow, with their tag fields in one text, and their
// looks; kept in the arenas of the threads that read it.
struct Part {
    HashedLines hashes;
    std::string_view text;
    std::span<const StoredSong> songs;
    LookedLines looks;
    bool changed = false;     // read again, it was not what it was
    std::exception_ptr error; // why the catalogue could not be read
};

// One thread's reading: each catalogue into lists kept from one catalogue
// to the next, then copied at their size into arenas, so that a shelf of
// thousands of catalogues takes a few huge pages instead of fresh pages for
// every list of each.
class Reader final : public LineSink {
  public:
    Arena hashed;       // the first looks: let go once the lines to read again are known
    Arena texts;        // the parts' texts and songs: kept until they are listed
    Arena looked, keys; // their looks: handed to the finder, which lets them go

    // The first reading: every line's hashes.
    void hash(const std::string& cheminBases, const std::string& disc, Part& part) {
        wanted_ = nullptr;
        loadCatalogueWithTags(*this, cheminBases, disc, read_);
        part.hashes = hashes_.keep(hashed);
    }
    // The second: the lines whose flag is set in wanted (one per line of the
    // first reading), kept with their looks. A catalogue whose lines are no
    // longer those the first reading hashed (their number, or a kept line's
    // hashes or size) is marked changed.
    void read(const std::string& cheminBases, const std::string& disc, const std::uint8_t* wanted,
              Part& part) {
        wanted_ = wanted;
        expected_ = part.hashes.lines();
        loadCatalogueWithTags(*this, cheminBases, disc, read_, wanted, expected_);
        const std::span<const char> t = texts.copy(std::span<const char>(text_));
        part.text = std::string_view(t.data(), t.size());
        part.songs = texts.copy(std::span<const StoredSong>(songs_));
        part.looks = looks_.keep(looked, keys);
        part.changed = seen_ != expected_;
        // The lines kept are those first hashed.
        std::uint32_t kept = 0;
        for (std::uint32_t j = 0; j < expected_ && !part.changed; ++j) {
            if (!wanted[j]) continue;
            part.changed = part.looks.nameHash[kept] != part.hashes.nameHash[j] ||
                           part.looks.tagHash[kept] != part.hashes.tagHash[j] ||
                           part.looks.sizes[kept] != part.hashes.sizes[j];
            ++kept;
        }
    }

    void clearLines() override {
        text_.clear();
        songs_.clear();
        looks_.clear();
        hashes_.clear();
        seen_ = 0;
    }
    void addLine(std::string_view line) override { take(line, {}, false); }
    void addTaggedLine(std::string_view line, const SongTags& tags) override {
        std::string fields;
        appendTagFields(fields, tags);
        take(line, fields, true);
    }
    void addLineWithTagFields(std::string_view line, std::string_view fields) override {
        take(line, fields, true);
    }

  private:
    void take(std::string_view line, std::string_view fields, bool withFields) {
        const std::uint32_t j = seen_++;
        if (wanted_ && (j >= expected_ || !wanted_[j])) return;
        // Looked at now, while the line is in the cache.
        SongFacts facts;
        const SongFacts* known = withFields && songFactsOf(fields, facts) ? &facts : nullptr;
        if (!wanted_) {
            hashes_.look(line, known);
            return;
        }
        if (text_.size() + line.size() + fields.size() > 0xFFFFFFFFu) throw std::bad_alloc();
        songs_.push_back({std::uint32_t(text_.size()), std::uint32_t(line.size()),
                          withFields ? std::uint32_t(fields.size()) : StoredSong::kNoFields});
        text_.append(line);
        text_.append(fields);
        looks_.look(line, known);
    }

    CatalogueTexts read_;
    const std::uint8_t* wanted_ = nullptr; // null: the first reading
    std::uint32_t expected_ = 0, seen_ = 0;
    LineHashes hashes_;
    std::string text_;
    std::vector<StoredSong> songs_;
    SongLooks looks_;
};

// Every line of the shelf, catalogue after catalogue, where its catalogue's
// part keeps it.
class Shelf final : public SongSource {
  public:
    explicit Shelf(const std::vector<Part>& parts) : parts_(parts) {
        std::size_t n = 0;
        for (const Part& p : parts)
            n += p.songs.size();
        if (n > 0xFFFFFFFFu) throw std::bad_alloc(); // lines are numbered in 32 bits
        partOf_.reserve(n);
        base_.reserve(parts.size());
        for (std::uint32_t k = 0; k < parts.size(); ++k) {
            base_.push_back(std::uint32_t(partOf_.size()));
            partOf_.insert(partOf_.end(), parts[k].songs.size(), k);
        }
    }
    std::uint32_t songCount() const override { return std::uint32_t(partOf_.size()); }
    std::string_view songLine(std::uint32_t i) const override {
        const auto [text, s] = song(i);
        return {text + s.at, s.lineLength};
    }
    bool songFacts(std::uint32_t i, SongFacts& facts) const override {
        const std::string_view f = fields(i);
        return f.data() && songFactsOf(f, facts);
    }
    // The line's tag fields; a null view when it has none.
    std::string_view fields(std::uint32_t i) const {
        const auto [text, s] = song(i);
        if (s.fieldsLength == StoredSong::kNoFields) return {};
        return {text + s.at + s.lineLength, s.fieldsLength};
    }

  private:
    std::pair<const char*, const StoredSong&> song(std::uint32_t i) const {
        const std::uint32_t k = partOf_[i];
        return {parts_[k].text.data(), parts_[k].songs[i - base_[k]]};
    }

    const std::vector<Part>& parts_;
    std::vector<std::uint32_t> partOf_; // per line, its catalogue's part
    std::vector<std::uint32_t> base_;   // per part, the number of its first line
};

} // namespace

void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs) {
    searchDuplicates(results, cheminBases, discs, [] {});
}

void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs,
                      const std::function<void()>& betweenReadings) {
    ResultModel::Batch batch(results);
    results.clear();
    // The catalogues read side by side, twice: for every line's hashes, then
    // for the lines that share one. An error stands for the first catalogue,
    // in the discs' order, that could not be read. A catalogue changed in
    // between makes both readings begin again (twice at most: after that the
    // second reading stands, as a search over a changing shelf would).
    std::vector<Part> parts;
    std::vector<Reader> readers;
    const auto eachCatalogue = [&](const std::function<void(Reader&, std::size_t)>& work) {
        runShared(
            discs.size(), unsigned(readers.size()),
            [&](unsigned worker, std::size_t k) {
                try {
                    work(readers[worker], k);
                } catch (...) {
                    parts[k].error = std::current_exception();
                }
            },
            [](std::size_t) { return true; });
        for (const Part& p : parts)
            if (p.error) std::rethrow_exception(p.error);
    };
    for (int attempt = 0;; ++attempt) {
        parts.assign(discs.size(), Part());
        readers.clear();
        readers.resize(sharingThreads());
        eachCatalogue([&](Reader& r, std::size_t k) { r.hash(cheminBases, discs[k], parts[k]); });
        BigVector<std::uint8_t> wanted = [&] {
            std::vector<HashedLines> hashes;
            hashes.reserve(parts.size());
            for (const Part& p : parts)
                hashes.push_back(p.hashes);
            return sharedHashes(hashes);
        }();
        betweenReadings();
        std::vector<std::size_t> firstLine(parts.size() + 1, 0);
        for (std::size_t k = 0; k < parts.size(); ++k)
            firstLine[k + 1] = firstLine[k] + parts[k].hashes.lines();
        eachCatalogue([&](Reader& r, std::size_t k) {
            // A catalogue none of whose lines is wanted is not read again.
            const std::uint8_t* from = wanted.data() + firstLine[k];
            if (std::find(from, from + parts[k].hashes.lines(), 1) ==
                from + parts[k].hashes.lines())
                return;
            r.read(cheminBases, discs[k], from, parts[k]);
        });
        const bool changed =
            std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.changed; });
        for (Reader& r : readers)
            r.hashed = Arena();
        if (!changed || attempt == 2) break;
    }
    // Only the lines read again are kept (those of the second reading): no
    // other line can be in a group.
    const Shelf shelf(parts);
    // The looks are let go before the list takes the lines.
    const DuplicateGroups groups = [&] {
        std::vector<LookedLines> looks;
        looks.reserve(parts.size());
        for (const Part& p : parts)
            looks.push_back(p.looks);
        std::vector<Arena> rooms, keyRooms;
        for (Reader& r : readers) {
            rooms.push_back(std::move(r.looked));
            keyRooms.push_back(std::move(r.keys));
        }
        return DuplicateFinder(shelf, std::move(looks), std::move(rooms), std::move(keyRooms))
            .finish();
    }();

    // The groups' order jumps about the shelf: each line listed is looked up
    // in the order the shelf holds it, then handed over in the list's order
    // with the next ones fetched ahead.
    struct Listed {
        std::string_view line, fields;
    };
    std::vector<Listed> listed(groups.lines.size());
    {
        constexpr std::uint32_t kNotListed = 0xFFFFFFFFu;
        BigVector<std::uint32_t> at(shelf.songCount(), kNotListed);
        for (std::uint32_t k = 0; k < groups.lines.size(); ++k)
            at[groups.lines[k]] = k;
        for (std::uint32_t line = 0; line < shelf.songCount(); ++line)
            if (at[line] != kNotListed)
                listed[at[line]] = {shelf.songLine(line), shelf.fields(line)};
    }

    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        if (k + kAhead < listed.size()) __builtin_prefetch(listed[k + kAhead].line.data());
        const Listed& l = listed[k];
        if (l.fields.data())
            results.addLineWithTagFields(l.line, l.fields);
        else
            results.add(l.line);
    }
    results.keepOrder();
    batch.end();
}

} // namespace melodex
