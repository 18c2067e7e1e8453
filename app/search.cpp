#include "app/search.h"

#include <iterator>

#include "app/resultmodel.h"
#include "catalogue/catalogue.h"
#include "catalogue/duplicates.h"
#include "catalogue/stringlist.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace melodex {

void searchCatalogues(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const std::string& query,
                      const std::function<void()>& afterEach) {
    const std::string needle = lowerAscii(query);
    // Typed text is UTF-8, but catalogues made on Windows hold Windows-1252: an
    // accented query is also looked for in that form, when it has one.
    std::string other;
    if (!utf8ToCp1252(query, other) || other == query) other.clear();
    other = lowerAscii(other);
    ResultModel::Batch batch(results);
    results.clear();
    // Every catalogue is read into the same buffer, which stays warm in the cache.
    std::string text;
    for (const std::string& disc : discs) {
        readCatalogueText(cheminBases, disc, text);
        forEachMatchingLine(text, needle, other,
                            [&results](std::string_view line) { results.add(line); });
        afterEach();
    }
}

void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const CatalogueTags& tags) {
    struct Shelf final : SongSource {
        std::vector<std::string> texts; // one per catalogue
        std::vector<std::string_view> lines;
        std::vector<SongTags> tags; // by line, when any catalogue has some
        std::uint32_t songCount() const override { return std::uint32_t(lines.size()); }
        std::string_view songLine(std::uint32_t i) const override { return lines[i]; }
        const SongTags* songTags(std::uint32_t i) const override {
            return i < tags.size() ? &tags[i] : nullptr;
        }
    } shelf;
    ResultModel::Batch batch(results);
    results.clear();
    shelf.texts.reserve(discs.size());
    // Each line's name is hashed as its catalogue is read, while it is in the cache.
    DuplicateFinder finder;
    std::vector<SongTags> catalogueTags;
    for (const std::string& disc : discs) {
        const std::size_t first = shelf.lines.size();
        shelf.texts.push_back(readCatalogueText(cheminBases, disc));
        forEachLine(shelf.texts.back(),
                    [&shelf](std::string_view line) { shelf.lines.push_back(line); });
        catalogueTags.clear();
        if (tags) tags(disc, catalogueTags);
        if (!catalogueTags.empty()) {
            shelf.tags.resize(first);
            catalogueTags.resize(shelf.lines.size() - first);
            std::move(catalogueTags.begin(), catalogueTags.end(), std::back_inserter(shelf.tags));
        }
        for (std::size_t i = first; i < shelf.lines.size(); ++i)
            finder.add(std::uint32_t(i), shelf.lines[i], shelf.songTags(std::uint32_t(i)));
    }
    const DuplicateGroups groups = finder.finish(shelf);
    for (const std::uint32_t line : groups.lines)
        results.add(shelf.lines[line]);
    results.keepOrder();
}

} // namespace melodex
