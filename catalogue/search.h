#pragma once
// The search over every catalogue, as the window runs it, and the view of one
// catalogue: each line with its song's tags where the catalogue's tag file
// matches it.
#include <functional>
#include <string>
#include <vector>

#include "catalogue/stringlist.h"

namespace melodex {

// Empties results, then reads each catalogue of discs in order and adds every
// line that holds query (ASCII letters compared without regard to case), as
// given or, for a UTF-8 query with accents, in its Windows-1252 form;
// afterEach runs once each catalogue has been searched in full. An error (a
// catalogue that cannot be opened, a line refused) ends the search with the
// lines found so far kept.
void searchCatalogues(LineSink& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const std::string& query,
                      const std::function<void()>& afterEach);

} // namespace melodex
