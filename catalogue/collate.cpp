#include "catalogue/collate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace melodex {

namespace {

// Base letters of U+00C0..U+00FF; '#' marks the ones that need more than one letter
// or that have no base letter and are only folded to lower case.
constexpr char kLatin1[] = "aaaaaa#ceeeeiiiidnooooo#ouuuuy##"
                           "aaaaaa#ceeeeiiiidnooooo#ouuuuy#y";
static_assert(sizeof(kLatin1) == 65);

// Base letters of U+0100..U+017F ('#': ij and oe).
constexpr char kLatinA[] = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii##jjkk"
                           "kllllllllllnnnnnnnnnoooooo##rrrrrrssssssssttttttuuuuuuuuuuuuwwyyy"
                           "zzzzzzs";
static_assert(sizeof(kLatinA) == 129);

// The base letters of c in U+00C0..U+017F, lowered ("" when it has none).
std::string_view latinBase(char32_t c) {
    const char* const one = c < 0x100 ? &kLatin1[c - 0xC0] : &kLatinA[c - 0x100];
    if (*one != '#') return {one, 1};
    switch (c) {
    case 0xC6:
    case 0xE6:
        return "ae";
    case 0xDF:
        return "ss";
    case 0x132:
    case 0x133:
        return "ij";
    case 0x152:
    case 0x153:
        return "oe";
    default:
        return {};
    }
}

// Unicode's simple lower case of the capitals of the Latin blocks (and of the
// basic Greek and Cyrillic ones), as runs: from `first`, `count` capitals,
// each lowered by adding `delta`; a run of delta 1 takes every other code
// point (capital and small letters alternate there), any other run each one.
struct CaseRun {
    char32_t first;
    std::uint16_t count;
    std::int16_t delta;
};
constexpr CaseRun kCaseRuns[] = {
    {0xC0, 23, 32},   {0xD8, 7, 32},     {0x100, 24, 1},     {0x130, 1, -199},  {0x132, 3, 1},
    {0x139, 8, 1},    {0x14A, 23, 1},    {0x178, 1, -121},   {0x179, 3, 1},     {0x181, 1, 210},
    {0x182, 2, 1},    {0x186, 1, 206},   {0x187, 1, 1},      {0x189, 2, 205},   {0x18B, 1, 1},
    {0x18E, 1, 79},   {0x18F, 1, 202},   {0x190, 1, 203},    {0x191, 1, 1},     {0x193, 1, 205},
    {0x194, 1, 207},  {0x196, 1, 211},   {0x197, 1, 209},    {0x198, 1, 1},     {0x19C, 1, 211},
    {0x19D, 1, 213},  {0x19F, 1, 214},   {0x1A0, 3, 1},      {0x1A6, 1, 218},   {0x1A7, 1, 1},
    {0x1A9, 1, 218},  {0x1AC, 1, 1},     {0x1AE, 1, 218},    {0x1AF, 1, 1},     {0x1B1, 2, 217},
    {0x1B3, 2, 1},    {0x1B7, 1, 219},   {0x1B8, 1, 1},      {0x1BC, 1, 1},     {0x1C4, 1, 2},
    {0x1C5, 1, 1},    {0x1C7, 1, 2},     {0x1C8, 1, 1},      {0x1CA, 1, 2},     {0x1CB, 9, 1},
    {0x1DE, 9, 1},    {0x1F1, 1, 2},     {0x1F2, 2, 1},      {0x1F6, 1, -97},   {0x1F7, 1, -56},
    {0x1F8, 20, 1},   {0x220, 1, -130},  {0x222, 9, 1},      {0x23A, 1, 10795}, {0x23B, 1, 1},
    {0x23D, 1, -163}, {0x23E, 1, 10792}, {0x241, 1, 1},      {0x243, 1, -195},  {0x244, 1, 69},
    {0x245, 1, 71},   {0x246, 5, 1},     {0x391, 17, 32},    {0x3A3, 7, 32},    {0x400, 16, 80},
    {0x410, 32, 32},  {0x1E00, 75, 1},   {0x1E9E, 1, -7615}, {0x1EA0, 48, 1}};

bool isCombiningAccent(char32_t c) {
    return c >= 0x300 && c <= 0x36F; // decomposed names
}

// What decides between lines of equal keys, per character: 0 for one whose
// fold is its lower case alone, else its lower case (or the combining accent
// itself), which its fold set aside.
char32_t accentOf(char32_t c) {
    if (c < 0xC0) return 0;
    if (isCombiningAccent(c)) return c;
    if (c >= 0x180) c = lowerCase(c);
    if (c >= 0xC0 && c < 0x180) return latinBase(c).empty() ? 0 : lowerCase(c);
    return c == 0x192 ? c : 0;
}

// The characters of a line as its key reads them, one accentOf at a time.
class Accents {
  public:
    explicit Accents(std::string_view s) : s_(s), utf8_(isUtf8(s)) {}
    bool next(char32_t& accent) {
        if (i_ >= s_.size()) return false;
        const auto b = static_cast<unsigned char>(s_[i_]);
        if (b < 0x80) {
            ++i_;
            accent = 0;
            return true;
        }
        if (!utf8_) {
            ++i_;
            accent = accentOf(cp1252ToUnicode(b));
            return true;
        }
        const std::size_t n = utf8Length(b);
        accent = accentOf(utf8CodePoint(s_.data() + i_, n));
        i_ += n;
        return true;
    }

  private:
    std::string_view s_;
    bool utf8_;
    std::size_t i_ = 0;
};

// Appends the ASCII bytes of s from i on, lowered, in one go; returns where
// they end.
std::size_t putAsciiRun(std::string& out, std::string_view s, std::size_t i) {
    const std::size_t j = i + asciiPrefix(s.substr(i));
    const std::size_t at = out.size();
    out.resize(at + (j - i));
    char* to = out.data() + at;
    std::size_t k = i;
    for (std::uint64_t w; k + 8 <= j; k += 8, to += 8) {
        std::memcpy(&w, s.data() + k, 8);
        w = lowerAsciiWord(w);
        std::memcpy(to, &w, 8);
    }
    for (; k < j; ++k)
        *to++ = lowerAsciiChar(s[k]);
    return j;
}

// Appends line folded character by character, read as the list reads it
// (UTF-8 when it is valid UTF-8, else Windows-1252); its ASCII start, most
// of most lines, eight bytes at a time.
template <class Fold> void appendFoldedLine(std::string& out, std::string_view line, Fold fold) {
    const std::size_t i = putAsciiRun(out, line, 0);
    // An ASCII start does not change whether the rest is valid UTF-8.
    if (i < line.size())
        forEachShownChar(line.substr(i), [&out, &fold](char32_t c) { fold(out, c); });
}

int compareBytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

char32_t lowerCase(char32_t c) {
    if (c < 0x80) return char32_t(lowerAsciiChar(char(c)));
    if (c < 0x100) return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? c + 0x20 : c; // the most met
    const auto* const run =
        std::upper_bound(std::begin(kCaseRuns), std::end(kCaseRuns), c,
                         [](char32_t x, const CaseRun& r) { return x < r.first; });
    if (run == std::begin(kCaseRuns)) return c;
    const CaseRun& r = run[-1];
    const char32_t step = r.delta == 1 ? 2 : 1;
    const char32_t from = c - r.first;
    if (from % step != 0 || from / step >= r.count) return c;
    return char32_t(std::int32_t(c) + r.delta);
}

std::size_t foldChar(char32_t c, char* to) {
    if (c < 0x80) {
        *to = lowerAsciiChar(char(c));
        return 1;
    }
    if (isCombiningAccent(c)) return 0;
    if (c >= 0x180) c = lowerCase(c); // below, the base letters are lowered already
    if (c >= 0xC0 && c < 0x180) {
        const std::string_view base = latinBase(c);
        if (!base.empty()) {
            std::memcpy(to, base.data(), base.size());
            return base.size();
        }
        c = lowerCase(c);    // thorn, and the multiplication and division signs
    } else if (c == 0x192) { // f with hook
        *to = 'f';
        return 1;
    }
    return putUtf8(to, c);
}

void appendFolded(std::string& out, char32_t c) {
    char folded[4];
    out.append(folded, foldChar(c, folded));
}

std::size_t searchFoldChar(char32_t c, char* to) {
    switch (c) {
    case 0xA0:   // no-break space
    case 0x202F: // narrow no-break space
        *to = ' ';
        return 1;
    case 0x2BC:  // modifier letter apostrophe
    case 0x2018: // left single quotation mark, often typed for one
    case 0x2019: // right single quotation mark: the typographic apostrophe
        *to = '\'';
        return 1;
    case 0x2010: // hyphen
    case 0x2011: // non-breaking hyphen
    case 0x2012: // figure dash
    case 0x2013: // en dash
    case 0x2014: // em dash
    case 0x2015: // horizontal bar
    case 0x2212: // minus sign
        *to = '-';
        return 1;
    default:
        return foldChar(c, to);
    }
}

void appendSearchFold(std::string& out, std::string_view text) {
    appendFoldedLine(out, text, [](std::string& o, char32_t c) {
        char folded[4];
        o.append(folded, searchFoldChar(c, folded));
    });
}

namespace {

// Appends the key of line to key.
void appendKey(std::string& key, std::string_view line) {
    appendFoldedLine(key, line, [](std::string& out, char32_t c) { appendFolded(out, c); });
}

} // namespace

void appendCollationKey(std::string& key, std::string_view line) {
    appendKey(key, line);
}

std::string collationKey(std::string_view line) {
    std::string key;
    key.reserve(line.size());
    appendKey(key, line);
    return key;
}

int collateTie(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    Accents ia(a), ib(b);
    for (char32_t ca, cb;;) {
        const bool more = ia.next(ca);
        if (more != ib.next(cb)) return more ? 1 : -1;
        if (!more) break;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return compareBytes(a, b);
}

int collateCompare(std::string_view a, std::string_view b) {
    // Common ASCII prefix: the keys agree byte for byte with the lowered bytes, so
    // the first lowered difference there decides.
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if ((ca | cb) & 0x80) break;
        if (ca != cb) {
            const auto la = static_cast<unsigned char>(lowerAsciiChar(char(ca)));
            const auto lb = static_cast<unsigned char>(lowerAsciiChar(char(cb)));
            if (la != lb) return la < lb ? -1 : 1;
        }
    }
    // Buffers kept between calls: a sorted insert compares many times.
    thread_local std::string ka, kb;
    ka.clear();
    kb.clear();
    appendKey(ka, a.substr(i));
    appendKey(kb, b.substr(i));
    const int k = ka.compare(kb);
    if (k != 0) return k < 0 ? -1 : 1;
    return collateTie(a, b);
}

} // namespace melodex
