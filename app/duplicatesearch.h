#pragma once
// "Doublons": the songs kept on more than one disc, as the window lists them.
#include <string>
#include <vector>

namespace melodex {

class ResultModel;

// Empties results, reads each catalogue of discs in order (with its tags where
// its tag file matches it) and lists the songs kept on more than one disc
// (findDuplicates): each group together, groups in alphabetical order of their
// first line, and the list keeps that order. Each listed line carries its tags.
// An error (a catalogue that cannot be opened, a line refused) ends it with the
// list empty.
void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs);

} // namespace melodex
