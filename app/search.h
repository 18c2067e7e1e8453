#pragma once
// The search over every catalogue, as the window runs it.
#include <functional>
#include <string>
#include <vector>

namespace melodex {

class ResultModel;

// Empties results, then reads each catalogue of discs in order and adds every
// line that holds query (ASCII letters compared without regard to case), as
// given or, for a UTF-8 query with accents, in its Windows-1252 form;
// afterEach runs once each catalogue has been searched in full. An error (a
// catalogue that cannot be opened, a line refused) ends the search with the
// lines found so far kept.
void searchCatalogues(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const std::string& query,
                      const std::function<void()>& afterEach);

} // namespace melodex
