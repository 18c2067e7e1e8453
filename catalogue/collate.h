#pragma once
// Alphabetical order of the sorted lists (selector, result list in catalogue
// mode): letter case ignored and accented Latin letters filed with their base
// letter (É with E), as a French reader expects. Lines are bytes: a line that is
// valid UTF-8 is read as UTF-8, any other as Windows-1252. Equal keys fall back
// to the raw bytes so the order is total and stable.
#include <string>
#include <string_view>

namespace melodex {

// The sort key of a line: compare keys with plain byte comparison.
std::string collationKey(std::string_view line);
// Appends the sort key of line to key (no allocation while key has room).
void appendCollationKey(std::string& key, std::string_view line);
// <0, 0, >0 like strcmp, by collationKey then by raw bytes.
int collateCompare(std::string_view a, std::string_view b);

} // namespace melodex
