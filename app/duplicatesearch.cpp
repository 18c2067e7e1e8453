#include "app/duplicatesearch.h"

#include <deque>

#include "app/resultmodel.h"
#include "catalogue/duplicates.h"
#include "catalogue/search.h"
#include "catalogue/stringlist.h"

namespace melodex {

namespace {

// Every line of the shelf, with its tags when its catalogue's tag file gives them.
class Shelf final : public SongSource, public LineSink {
  public:
    std::uint32_t songCount() const override { return std::uint32_t(lines_.size()); }
    std::string_view songLine(std::uint32_t i) const override { return lines_[i]; }
    const SongTags* songTags(std::uint32_t i) const override {
        const std::uint32_t t = tagOf_[i];
        return t ? &tags_[t - 1] : nullptr;
    }

    void clearLines() override {}
    void addLine(std::string_view line) override { keep(line, nullptr); }
    void addTaggedLine(std::string_view line, const SongTags& tags) override { keep(line, &tags); }

  private:
    void keep(std::string_view line, const SongTags* tags) {
        // The lines stay where they are stored for as long as the shelf lives.
        if (text_.empty() || text_.back().capacity() - text_.back().size() < line.size()) {
            text_.emplace_back();
            text_.back().reserve(std::max<std::size_t>(line.size(), std::size_t(1) << 20));
        }
        std::string& block = text_.back();
        const std::size_t at = block.size();
        block.append(line);
        lines_.emplace_back(block.data() + at, line.size());
        if (tags) tags_.push_back(*tags);
        tagOf_.push_back(tags ? std::uint32_t(tags_.size()) : 0);
    }

    std::deque<std::string> text_; // blocks that never move once filled
    std::vector<std::string_view> lines_;
    std::vector<std::uint32_t> tagOf_; // 1 + index in tags_, 0: none
    std::deque<SongTags> tags_;
};

} // namespace

void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs) {
    ResultModel::Batch batch(results);
    results.clear();
    Shelf shelf;
    DuplicateFinder finder;
    for (const std::string& disc : discs) {
        const std::uint32_t first = shelf.songCount();
        loadCatalogueWithTags(shelf, cheminBases, disc);
        // Each line's name is hashed as its catalogue is read, while it is in the cache.
        for (std::uint32_t i = first; i < shelf.songCount(); ++i)
            finder.add(i, shelf.songLine(i), shelf.songTags(i));
    }
    const DuplicateGroups groups = finder.finish(shelf);
    for (const std::uint32_t line : groups.lines) {
        if (const SongTags* tags = shelf.songTags(line))
            results.add(shelf.songLine(line), *tags);
        else
            results.add(shelf.songLine(line));
    }
    results.keepOrder();
}

} // namespace melodex
