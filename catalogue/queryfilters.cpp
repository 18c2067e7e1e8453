/*
 * Splits a typed query into plain search words and filters such as "artiste:x" or "annee>1990",
 * then tests songs against those filters. parseQueryFilters cuts the query up and filterOf turns a
 * key, operator and value into either a folded text to find or an inclusive number range.
 * tagFiltersFail works on the raw tab-separated tag line and can only rule a song out;
 * passesFilters reads the parsed tags and the disc and gives the full answer. A song must satisfy
 * every filter. Both tests fold text into a scratch string lent by the caller, whose contents are
 * overwritten.
 */
#include "catalogue/queryfilters.h"

#include <array>
#include <optional>

#include "catalogue/collate.h"
#include "catalogue/entry.h"
#include "catalogue/tagfile.h"
#include "platform/bytes.h"
#include "platform/songtags.h"

namespace melodex {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool isBlank(char c) {
    return kBlanks.find(c) != std::string_view::npos;
}

struct KeyName {
    std::string_view name; // folded
    FilterKey key;
};
// These names are compared exactly with the folded form of what was typed, so a new one must be
// entered already folded or it will not be matched.
constexpr std::array<KeyName, 9> kKeys{{{"artiste", FilterKey::Artist},
                                        {"titre", FilterKey::Title},
                                        {"album", FilterKey::Album},
                                        {"genre", FilterKey::Genre},
                                        {"disque", FilterKey::Disc},
                                        {"annee", FilterKey::Year},
                                        {"duree", FilterKey::Duration},
                                        {"debit", FilterKey::Bitrate},
                                        {"piste", FilterKey::Track}}};

std::optional<FilterKey> keyNamed(std::string_view typed) {
    std::string folded;
    appendSearchFold(folded, typed);
    for (const KeyName& k : kKeys)
        if (folded == k.name) return k.key;
    return std::nullopt;
}

// Leans on the order of the enum: text keys must be declared up to Disc and number keys after it.
bool isTextKey(FilterKey key) {
    return key <= FilterKey::Disc;
}

// Up to nine digits: no tag holds a larger number, and the bounds stay far
// from overflow.
std::optional<std::int64_t> digitsValue(std::string_view s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A number of key: a duration in seconds or as minutes:seconds.
std::optional<std::int64_t> numberValue(FilterKey key, std::string_view s) {
    const std::size_t colon = s.find(':');
    if (key != FilterKey::Duration || colon == std::string_view::npos) return digitsValue(s);
    const std::optional<std::int64_t> minutes = digitsValue(s.substr(0, colon));
    const std::string_view secondsText = s.substr(colon + 1);
    const std::optional<std::int64_t> seconds = digitsValue(secondsText);
    // "3:45" gives 3 * 60 + 45 = 225 and "3:5" gives 185, while "3:60", "3:005" and "3:" are no
    // number. Without a colon a duration is plain seconds, of up to nine digits.
    if (!minutes || !seconds || secondsText.size() > 2 || *seconds > 59) return std::nullopt;
    return *minutes * 60 + *seconds;
}

// The filter a word (or a quoted value) makes; none when it makes none.
std::optional<QueryFilter> filterOf(FilterKey key, char op, std::string_view value, bool quoted) {
    QueryFilter f;
    f.key = key;
    if (isTextKey(key)) {
        // Text has no order to compare by, so "artiste<x" makes no filter and stays an ordinary
        // search word.
        if (op != ':') return std::nullopt;
        if (value.empty()) {
            // A disc always has a name: "disque:" asks for nothing.
            if (key == FilterKey::Disc) return std::nullopt;
            f.missing = true;
            return f;
        }
        appendSearchFold(f.text, value);
        return f;
    }
    if (quoted) return std::nullopt;
    if (op == ':' && value.empty()) {
        f.missing = true;
        return f;
    }
    if (op != ':') {
        const std::optional<std::int64_t> n = numberValue(key, value);
        if (!n) return std::nullopt;
        // Both bounds are inclusive, hence the step of one: "annee>1990" becomes 1991 to
        // INT64_MAX, and "annee<1990" becomes 0 to 1989.
        f.low = op == '>' ? *n + 1 : 0;
        f.high = op == '<' ? *n - 1 : INT64_MAX;
        return f;
    }
    // No number holds a dash: the first one parts a range.
    const std::size_t dash = value.find('-');
    // "annee:1990-1999" gives 1990 and 1999; "annee:1990" uses the same number for both ends. An
    // open range such as "1990-" has an empty side, which is no number, so it makes no filter, and
    // neither does a reversed one.
    const std::optional<std::int64_t> low =
        numberValue(key, dash == std::string_view::npos ? value : value.substr(0, dash));
    const std::optional<std::int64_t> high =
        dash == std::string_view::npos ? low : numberValue(key, value.substr(dash + 1));
    if (!low || !high || *low > *high) return std::nullopt;
    f.low = *low;
    f.high = *high;
    return f;
}

// The text of a field, folded as the filter's value is, holds that value.
bool textHolds(std::string_view field, const std::string& value, std::string& scratch) {
    // Clearing keeps the string's memory for the next field in most implementations, which is why
    // the caller passes scratch in. The ASCII branch is a shortcut that agrees with the filter's
    // value only as long as appendSearchFold does no more to ASCII than lower its letters.
    scratch.clear();
    if (isAscii(field)) {
        scratch.assign(field);
        for (char& c : scratch)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    } else {
        appendSearchFold(scratch, field);
    }
    return scratch.find(value) != std::string::npos;
}

// The place of a key's field in a tag line.
std::size_t fieldNumber(FilterKey key) {
    switch (key) {
    case FilterKey::Artist:
        return 0;
    case FilterKey::Title:
        return 1;
    case FilterKey::Album:
        return 2;
    case FilterKey::Genre:
        return 3;
    case FilterKey::Year:
        return 4;
    case FilterKey::Track:
        return 5;
    case FilterKey::Duration:
        return 6;
    case FilterKey::Bitrate:
        return 7;
    // The disc is not part of the tag line. tagFiltersFail skips disc filters before asking for a
    // place, so the 0 returned below is not used for them.
    case FilterKey::Disc:
        break;
    }
    return 0;
}

} // namespace

FilteredQuery parseQueryFilters(std::string_view query) {
    FilteredQuery out;
    std::string words;
    for (std::size_t i = 0; i < query.size();) {
        if (isBlank(query[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < query.size() && !isBlank(query[end]))
            ++end;
        const std::string_view word = query.substr(i, end - i);
        std::optional<QueryFilter> filter;
        const std::size_t op = word.find_first_of(":<>");
        const std::optional<FilterKey> key =
            op == 0 || op == std::string_view::npos ? std::nullopt : keyNamed(word.substr(0, op));
        if (key) {
            std::string_view value = word.substr(op + 1);
            if (!value.empty() && value.front() == '"') {
                // The value runs to the next quote, blanks and all, and the
                // word ends there.
                const std::size_t from = i + op + 2;
                const std::size_t close = query.find('"', from);
                // For artiste:"daft punk" at the start of the query, op is 7, from is 9 and close
                // is 18, so the value is the nine bytes between the quotes and end becomes 19. A
                // missing closing quote, or one with text right behind it, makes no filter; end
                // then still marks the first blank, and what follows is read as further words.
                if (close != std::string_view::npos &&
                    (close + 1 == query.size() || isBlank(query[close + 1]))) {
                    value = query.substr(from, close - from);
                    filter = filterOf(*key, word[op], value, true);
                    if (filter) end = close + 1;
                }
            } else {
                filter = filterOf(*key, word[op], value, false);
            }
        }
        if (filter) {
            out.filters.push_back(std::move(*filter));
        } else {
            // Words left over are joined by single spaces, whatever blanks or filters stood
            // between them.
            if (!words.empty()) words += ' ';
            words += word;
        }
        i = end;
    }
    // With no filter found the query is handed back untouched, its original spacing included.
    out.words = out.filters.empty() ? std::string(query) : std::move(words);
    return out;
}

bool tagFiltersFail(const std::vector<QueryFilter>& filters, std::string_view tagLine,
                    std::string& scratch) {
    // Each of the eight fields must be closed by a tab, so a line with fewer than eight tabs is
    // left undecided. Anything behind the eighth tab is ignored here.
    std::string_view field[8];
    std::size_t fields = 0;
    for (std::size_t from = 0; fields < 8;) {
        const std::size_t tab = tagLine.find('\t', from);
        if (tab == std::string_view::npos) return false; // not a tag line: passesFilters tells
        field[fields++] = tagLine.substr(from, tab - from);
        from = tab + 1;
    }
    for (const QueryFilter& f : filters) {
        // Neither kind can be settled here: the disc comes from the entry, and a line that later
        // proves malformed counts as having no tags, which is just what a missing-tag filter
        // accepts.
        if (f.missing || f.key == FilterKey::Disc) continue;
        const std::string_view text = field[fieldNumber(f.key)];
        if (isTextKey(f.key)) {
            if (text.empty() || !textHolds(text, f.text, scratch)) return true;
            continue;
        }
        // An empty or non-numeric field gives no value and fails like a 0 does, since a range
        // filter needs the tag to be present.
        const std::optional<std::int64_t> n = digitsValue(text);
        // Malformed: the song shows no tags, so none that a filter needs.
        if (!n || *n == 0 || *n < f.low || *n > f.high) return true;
    }
    return false;
}

bool passesFilters(const std::vector<QueryFilter>& filters, std::string_view line,
                   std::string_view fields, std::string& scratch) {
    SongTags numbers;
    std::optional<TagLineView> tags;
    // Empty fields leave tags unset, and the song is then treated as having none of them. numbers
    // is read below only when tags is set.
    if (!fields.empty()) tags = viewTagFields(fields, &numbers);
    for (const QueryFilter& f : filters) {
        // Tested on the line itself, so a disc filter also works for songs without tags.
        if (f.key == FilterKey::Disc) {
            if (!textHolds(entryDisc(line), f.text, scratch)) return false;
            continue;
        }
        std::string_view text;
        std::int64_t number = 0;
        if (tags) {
            switch (f.key) {
            case FilterKey::Artist:
                text = tags->artist;
                break;
            case FilterKey::Title:
                text = tags->title;
                break;
            case FilterKey::Album:
                text = tags->album;
                break;
            case FilterKey::Genre:
                text = tags->genre;
                break;
            case FilterKey::Year:
                number = numbers.year;
                break;
            case FilterKey::Duration:
                number = numbers.seconds;
                break;
            case FilterKey::Bitrate:
                number = numbers.bitrate;
                break;
            case FilterKey::Track:
                number = numbers.track;
                break;
            case FilterKey::Disc:
                break;
            }
        }
        // 0 and an empty text are a tag the song does not have.
        const bool has = isTextKey(f.key) ? !text.empty() : number != 0;
        // "album:" keeps songs whose album is empty, untagged songs among them. Any other filter
        // needs the tag first: without that check "annee<1990", whose range starts at 0, would
        // accept songs of unknown year.
        if (f.missing) {
            if (has) return false;
        } else if (!has || (isTextKey(f.key) ? !textHolds(text, f.text, scratch)
                                             : number < f.low || number > f.high)) {
            return false;
        }
    }
    return true;
}

} // namespace melodex
