#pragma once
// "Doublons": the songs kept on more than one disc, as the window lists them.
#include <string>
#include <vector>

namespace melodex {

class ResultModel;

// Empties results, reads every catalogue of discs (with its tags where its tag
// file matches it; several at once on a machine of several cores) and lists
// the songs kept on more than one disc (as findDuplicates finds them): each
// group together, groups in alphabetical order of their first line, and the
// list keeps that order. Each listed line carries its tags. An error (a
// catalogue that cannot be opened, a line refused) ends it with the list
// empty: the first catalogue's error, in the order of discs.
void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs);

} // namespace melodex
