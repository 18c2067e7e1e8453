/*
 * Tests, lowers, searches and cuts byte strings, and checks and writes UTF-8. The ASCII scans and
 * the lowering take eight bytes at a time, then finish the tail byte by byte. utf8SequenceAt holds
 * the rules for one character; isUtf8 applies it from start to end, and cutLength and
 * characterCount rely on that verdict before they treat bytes as characters.
 */
#include "platform/bytes.h"

#include <cstdint>
#include <cstring>

namespace melodex {

bool isAscii(std::string_view s) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        // memcpy because the text may start at any address, where a direct 64-bit read could be
        // misaligned.
        std::memcpy(&w, s.data() + i, 8);
        any |= w;
    }
    for (; i < s.size(); ++i)
        any |= static_cast<unsigned char>(s[i]);
    // One top bit set anywhere survives the ORs, so a single test at the end covers the whole
    // text.
    return !(any & 0x8080808080808080ull);
}

std::size_t asciiPrefix(std::string_view s) {
    std::size_t i = 0;
    for (std::uint64_t w; i + 8 <= s.size(); i += 8) {
        std::memcpy(&w, s.data() + i, 8);
        // Leaves i at the start of this word; the loop below finds the exact byte. With the first
        // such byte at 11 of 20, i stops at 8, then steps to 11.
        if (w & 0x8080808080808080ull) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::size_t i = 0;
    for (std::uint64_t w; i + 8 <= out.size(); i += 8) {
        std::memcpy(&w, out.data() + i, 8);
        w = lowerAsciiWord(w);
        std::memcpy(out.data() + i, &w, 8);
    }
    for (; i < out.size(); ++i)
        out[i] = lowerAsciiChar(out[i]);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAsciiChar(a[i]) != lowerAsciiChar(b[i])) return false;
    return true;
}

std::size_t substringPos(std::string_view text, std::string_view needle) {
    // find would report an empty needle at 0, which would become position 1.
    if (needle.empty()) return 0;
    const std::size_t at = text.find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t utf8SequenceAt(std::string_view s, std::size_t i) {
    // i must be below s.size().
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    std::size_t more;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0, as does a stray
    // continuation byte.
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        if (b == 0xE0) lo = 0xA0; // overlong
        if (b == 0xED) hi = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        if (b == 0xF0) lo = 0x90; // overlong
        if (b == 0xF4) hi = 0x8F; // past U+10FFFF
    } else {
        return 0;
    }
    // The character is cut off by the end of the text. Subtracting from the size cannot wrap,
    // since i is inside it.
    if (s.size() - i <= more) return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < lo || second > hi) return 0;
    for (std::size_t k = 2; k <= more; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return more + 1;
}

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8SequenceAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t putUtf8(char* to, char32_t c) {
    if (c < 0x80) {
        to[0] = static_cast<char>(c);
        return 1;
    }
    // U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    if (c < 0x800) {
        to[0] = static_cast<char>(0xC0 | (c >> 6));
        to[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        to[0] = static_cast<char>(0xE0 | (c >> 12));
        to[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        to[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    to[0] = static_cast<char>(0xF0 | (c >> 18));
    to[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    to[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    to[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    char bytes[4];
    out.append(bytes, putUtf8(bytes, c));
}

std::size_t cutLength(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    if (!isUtf8(text)) return max;
    // text[cut] is readable because the text is longer than max. For the bytes 61 C3 A9 and max 2,
    // text[2] is a continuation byte, so cut drops to 1 and only 61 is kept.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

std::size_t characterCount(std::string_view s) {
    if (!isUtf8(s)) return s.size();
    std::size_t n = 0;
    // Each character has exactly one byte that is not a continuation byte.
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace melodex
