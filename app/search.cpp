#include "app/search.h"

#include "app/resultmodel.h"
#include "catalogue/catalogue.h"
#include "catalogue/stringlist.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"

namespace melodex {

void searchCatalogues(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const std::string& query,
                      const std::function<void()>& afterEach) {
    const std::string needle = lowerAscii(query);
    ResultModel::Batch batch(results);
    results.clear();
    // Every catalogue is read into the same buffer, which stays warm in the cache.
    std::string text;
    for (const std::string& disc : discs) {
        readCatalogueText(cheminBases, disc, text);
        forEachMatchingLine(text, needle, [&results](std::string_view line) { results.add(line); });
        afterEach();
    }
}

} // namespace melodex
