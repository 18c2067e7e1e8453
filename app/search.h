#pragma once
// The search over every catalogue, as the window runs it.
#include <functional>
#include <string>
#include <vector>

#include "platform/songtags.h"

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

// The tags of one catalogue's lines, in its order, into out (emptied first);
// fewer than its lines, or none, where they are not known.
using CatalogueTags = std::function<void(const std::string& disc, std::vector<SongTags>& out)>;

// Empties results, reads each catalogue of discs in order and lists the songs
// kept on more than one disc (findDuplicates): each group together, groups in
// alphabetical order of their first line, and the list keeps that order.
// tags, when given, tells the lines' tags. An error (a catalogue that cannot be
// opened, a line refused) ends it with the list empty.
void searchDuplicates(ResultModel& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const CatalogueTags& tags);

} // namespace melodex
