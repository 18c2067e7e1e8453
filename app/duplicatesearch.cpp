#include "app/duplicatesearch.h"

#include <exception>
#include <new>

#include "app/resultmodel.h"
#include "catalogue/duplicates.h"
#include "catalogue/search.h"
#include "catalogue/stringlist.h"
#include "catalogue/tagfile.h"
#include "platform/parallel.h"

namespace melodex {

namespace {

// A song as its catalogue's texts hold it: its line, and its tag fields (a
// null view: none).
struct Song {
    std::string_view line, fields;
};

// One catalogue as read: its texts, which its songs are views into.
struct Part {
    CatalogueTexts texts;
    std::vector<Song> songs;
    std::exception_ptr error; // why the catalogue could not be read
};

class PartReader final : public LineSink {
  public:
    explicit PartReader(std::vector<Song>& songs) : songs_(songs) {}
    void clearLines() override { songs_.clear(); }
    void addLine(std::string_view line) override { songs_.push_back({line, {}}); }
    void addLineWithTagFields(std::string_view line, std::string_view fields) override {
        songs_.push_back({line, fields});
    }

  private:
    std::vector<Song>& songs_;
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
        for (std::uint32_t k = 0; k < parts.size(); ++k) {
            base_.push_back(std::uint32_t(partOf_.size()));
            partOf_.insert(partOf_.end(), parts[k].songs.size(), k);
        }
    }
    const Song& song(std::uint32_t i) const {
        const std::uint32_t k = partOf_[i];
        return parts_[k].songs[i - base_[k]];
    }
    std::uint32_t songCount() const override { return std::uint32_t(partOf_.size()); }
    std::string_view songLine(std::uint32_t i) const override { return song(i).line; }
    bool songFacts(std::uint32_t i, SongFacts& facts) const override {
        const Song& s = song(i);
        return s.fields.data() && songFactsOf(s.fields, facts);
    }

  private:
    const std::vector<Part>& parts_;
    std::vector<std::uint32_t> partOf_; // per line, its catalogue's part
    std::vector<std::uint32_t> base_;   // per part, the number of its first line
};

} // namespace

void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs) {
    ResultModel::Batch batch(results);
    results.clear();
    // The catalogues read side by side, each into texts of its own that stay
    // where they are (the songs are views into them). An error stands for
    // the first catalogue, in the discs' order, that could not be read.
    std::vector<Part> parts(discs.size());
    runShared(
        discs.size(), sharingThreads(),
        [&](unsigned, std::size_t k) {
            try {
                PartReader reader(parts[k].songs);
                ChargeBase(reader, cheminBases, discs[k], parts[k].texts);
            } catch (...) {
                parts[k].error = std::current_exception();
            }
        },
        [](std::size_t) { return true; });
    for (const Part& p : parts)
        if (p.error) std::rethrow_exception(p.error);
    const Shelf shelf(parts);
    for (const std::uint32_t line : findDuplicates(shelf).lines) {
        const Song& s = shelf.song(line);
        if (s.fields.data())
            results.addLineWithTagFields(s.line, s.fields);
        else
            results.add(s.line);
    }
    results.keepOrder();
    batch.end();
}

} // namespace melodex
