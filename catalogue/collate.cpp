#include "catalogue/collate.h"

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

void putUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Appends the folded form of one character: lower case, accents dropped.
void putFolded(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += lowerAsciiChar(char(c));
        return;
    }
    if (c >= 0x300 && c <= 0x36F) return; // combining accents (decomposed names)
    if (c >= 0xC0 && c <= 0xFF) {
        const char base = kLatin1[c - 0xC0];
        if (base != '#') {
            out += base;
        } else if (c == 0xC6 || c == 0xE6) {
            out += "ae";
        } else if (c == 0xDF) {
            out += "ss";
        } else if (c == 0xDE) {
            putUtf8(out, 0xFE); // thorn
        } else {
            putUtf8(out, c); // multiplication and division signs, thorn
        }
        return;
    }
    if (c >= 0x100 && c <= 0x17F) {
        const char base = kLatinA[c - 0x100];
        if (base != '#')
            out += base;
        else
            out += (c < 0x140) ? "ij" : "oe";
        return;
    }
    if (c == 0x192) { // f with hook
        out += 'f';
        return;
    }
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        c += 0x20;
    else if (c >= 0x400 && c <= 0x40F)
        c += 0x50;
    putUtf8(out, c);
}

// Appends the ASCII bytes of s from i on, lowered, in one go; returns where
// they end. Eight bytes at a time: a run is found by the top bits of a word,
// and "A".."Z" are flagged in a word by adding without carries.
std::size_t putAsciiRun(std::string& out, std::string_view s, std::size_t i) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    std::size_t j = i;
    for (std::uint64_t w; j + 8 <= s.size(); j += 8) {
        std::memcpy(&w, s.data() + j, 8);
        if (w & kHigh) break;
    }
    while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80)
        ++j;
    const std::size_t at = out.size();
    out.resize(at + (j - i));
    char* to = out.data() + at;
    std::size_t k = i;
    for (std::uint64_t w; k + 8 <= j; k += 8, to += 8) {
        std::memcpy(&w, s.data() + k, 8);
        w |= ((w + kOnes * (0x80 - 'A')) & ~(w + kOnes * (0x80 - 'Z' - 1)) & kHigh) >> 2;
        std::memcpy(to, &w, 8);
    }
    for (; k < j; ++k)
        *to++ = lowerAsciiChar(s[k]);
    return j;
}

// Decodes valid UTF-8 into out (folded); false when s is not valid UTF-8.
bool foldUtf8(std::string_view s, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char b = *p;
        char32_t c;
        int more;
        if (b < 0x80) {
            const auto at =
                static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(s.data()));
            p = reinterpret_cast<const unsigned char*>(s.data()) + putAsciiRun(out, s, at);
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F;
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            more = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            more = 3;
        } else {
            return false;
        }
        if (end - p <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((more == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (more == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        putFolded(out, c);
        p += more + 1;
    }
    return true;
}

void foldCp1252(std::string_view s, std::string& out) {
    for (std::size_t i = putAsciiRun(out, s, 0); i < s.size(); i = putAsciiRun(out, s, i)) {
        putFolded(out, cp1252ToUnicode(static_cast<unsigned char>(s[i++])));
    }
}

int compareBytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

namespace {

// Appends the key of line to key.
void appendKey(std::string& key, std::string_view line) {
    const std::size_t i = putAsciiRun(key, line, 0);
    if (i == line.size()) return;
    // An ASCII prefix does not change whether the rest is valid UTF-8.
    const std::string_view rest = line.substr(i);
    const std::size_t kept = key.size();
    if (!foldUtf8(rest, key)) {
        key.resize(kept);
        foldCp1252(rest, key);
    }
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
    return compareBytes(a, b);
}

} // namespace melodex
