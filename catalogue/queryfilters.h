#pragma once
// The filters of the broad search: words of a query of the form key:value,
// key<value or key>value that hold a song to one of its tags (or its disc),
// told from the plain words, and the test of a song's tags against them.
//
// Keys, without case or accents: artiste, titre, album, genre, disque (text:
// the value, folded as the broad search folds, stands in that field; a value
// in double quotes may hold blanks) and annee, duree, debit, piste (numbers:
// "1975", a range "1970-1979" and ":" inclusive, "<" and ">" strict; duree in
// seconds or minutes:seconds, debit in kbit/s). A tag key with nothing after
// ":" asks for the songs without that tag. A song without the tag a filter
// needs never passes it. Anything else ("annee:abc", "style:rock") is a plain
// word.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace melodex {

enum class FilterKey { Artist, Title, Album, Genre, Disc, Year, Duration, Bitrate, Track };

struct QueryFilter {
    FilterKey key = FilterKey::Artist;
    bool missing = false; // the songs without that tag
    std::string text;     // text keys: the value, folded
    // Number keys: the inclusive bounds (low > high: none passes).
    std::int64_t low = 0, high = 0;
    bool operator==(const QueryFilter&) const = default;
};

struct FilteredQuery {
    std::vector<QueryFilter> filters; // in the query's order
    std::string words;                // the other words, a space between them
};

// The query's filters and the rest of its words (cut at blanks, as the broad
// search cuts them). With no filter, words is the query as it stands.
FilteredQuery parseQueryFilters(std::string_view query);

// Whether the song of a catalogue line passes every filter: line is its
// entry (the disc name before its first ":\"), fields its tags as a tag line
// holds them (the nine fields of appendTagFields), empty when it has none;
// malformed fields are no tags. scratch is room for folding, kept by the
// caller from one line to the next.
bool passesFilters(const std::vector<QueryFilter>& filters, std::string_view line,
                   std::string_view fields, std::string& scratch);

// Whether a filter that needs a tag fails on the fields a tag line starts
// with (artist, title, album, genre, year, track, seconds, bitrate), whoever's
// song they are: then no line passes, with those tags or with none. A quick
// test before the line's own (passesFilters), which reads only the fields
// the filters name.
bool tagFiltersFail(const std::vector<QueryFilter>& filters, std::string_view tagLine,
                    std::string& scratch);

} // namespace melodex
