#include "catalogue/search.h"

#include "catalogue/catalogue.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace melodex {

void searchCatalogues(LineSink& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const std::string& query,
                      const std::function<void()>& afterEach) {
    const std::string needle = lowerAscii(query);
    // Typed text is UTF-8, but catalogues made on Windows hold Windows-1252: an
    // accented query is also looked for in that form, when it has one.
    std::string other;
    if (!utf8ToCp1252(query, other) || other == query) other.clear();
    other = lowerAscii(other);
    results.clearLines();
    // Every catalogue is read into the same buffer, which stays warm in the cache.
    std::string text;
    for (const std::string& disc : discs) {
        readCatalogueText(cheminBases, disc, text);
        forEachMatchingLine(text, needle, other,
                            [&results](std::string_view line) { results.addLine(line); });
        afterEach();
    }
}

} // namespace melodex
