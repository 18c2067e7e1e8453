#include "app/duplicatesearch.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "app/resultmodel.h"
#include "catalogue/duplicates.h"
#include "catalogue/search.h"
#include "catalogue/stringlist.h"
#include "catalogue/tagfile.h"
#include "scan/parallel.h"

namespace melodex {

namespace {

// A song as the shelf keeps it: its line's bytes, then its tag fields' (as
// its catalogue's tag file holds them: read for sameness, shown as they are).
template <class Where> struct Stored {
    static constexpr std::uint32_t kNoFields = 0xFFFFFFFFu;
    Where at;
    std::uint32_t lineLength;
    std::uint32_t fieldsLength; // kNoFields: none
};

// The lines of one catalogue in one text, made exactly as large as they
// need once the catalogue is read.
class Part final : public LineSink {
  public:
    std::string text;
    std::vector<Stored<std::size_t>> songs; // at: where in text
    std::exception_ptr error;               // why the catalogue could not be read

    void clearLines() override {
        text.clear();
        songs.clear();
    }
    void addLine(std::string_view line) override { keep(line, {}, false); }
    void addTaggedLine(std::string_view line, const SongTags& tags) override {
        std::string fields;
        appendTagFields(fields, tags);
        keep(line, fields, true);
    }
    void addLineWithTagFields(std::string_view line, std::string_view fields) override {
        keep(line, fields, true);
    }

  private:
    void keep(std::string_view line, std::string_view fields, bool withFields) {
        // A catalogue line or tag line holds far less than 4 GiB.
        songs.push_back(
            {text.size(), std::uint32_t(line.size()),
             withFields ? std::uint32_t(fields.size()) : Stored<std::size_t>::kNoFields});
        text.append(line);
        text.append(fields);
    }
};

// Every line of the shelf, catalogue after catalogue.
class Shelf final : public SongSource {
  public:
    explicit Shelf(std::vector<Part>& parts) {
        std::size_t n = 0;
        for (const Part& p : parts)
            n += p.songs.size();
        if (n > 0xFFFFFFFFu) throw std::bad_alloc(); // lines are numbered in 32 bits
        songs_.reserve(n);
        for (Part& p : parts) {
            for (const Stored<std::size_t>& s : p.songs)
                songs_.push_back({p.text.data() + s.at, s.lineLength, s.fieldsLength});
            std::vector<Stored<std::size_t>>().swap(p.songs);
        }
    }
    std::uint32_t songCount() const override { return std::uint32_t(songs_.size()); }
    std::string_view songLine(std::uint32_t i) const override {
        return {songs_[i].at, songs_[i].lineLength};
    }
    bool songFacts(std::uint32_t i, SongFacts& facts) const override {
        const std::string_view f = fields(i);
        return f.data() && songFactsOf(f, facts);
    }
    // The line's tag fields; a null view when it has none.
    std::string_view fields(std::uint32_t i) const {
        const Stored<const char*>& s = songs_[i];
        if (s.fieldsLength == Stored<const char*>::kNoFields) return {};
        return {s.at + s.lineLength, s.fieldsLength};
    }

  private:
    std::vector<Stored<const char*>> songs_; // into the parts' texts, which stay
};

unsigned threadsFor(std::size_t items) {
    const unsigned cores = std::thread::hardware_concurrency();
    return items < 2 || cores < 2 ? 1u : std::min(cores, 4u);
}

} // namespace

void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs) {
    ResultModel::Batch batch(results);
    results.clear();
    // The catalogues read side by side; an error stands for the first
    // catalogue, in the discs' order, that could not be read.
    std::vector<Part> parts(discs.size());
    runShared(
        discs.size(), threadsFor(discs.size()),
        [&](unsigned, std::size_t k) {
            try {
                loadCatalogueWithTags(parts[k], cheminBases, discs[k]);
                parts[k].text.shrink_to_fit();
            } catch (...) {
                parts[k].error = std::current_exception();
            }
        },
        [](std::size_t) { return true; });
    for (const Part& p : parts)
        if (p.error) std::rethrow_exception(p.error);
    const Shelf shelf(parts);
    DuplicateFinder finder(shelf);
    runShared(
        finder.chunks(), threadsFor(finder.chunks()),
        [&finder](unsigned, std::size_t c) { finder.lookAt(c); }, [](std::size_t) { return true; });
    const DuplicateGroups groups = finder.finish();
    for (const std::uint32_t line : groups.lines) {
        if (const std::string_view fields = shelf.fields(line); fields.data())
            results.addLineWithTagFields(shelf.songLine(line), fields);
        else
            results.add(shelf.songLine(line));
    }
    results.keepOrder();
}

} // namespace melodex
