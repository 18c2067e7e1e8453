#pragma once
// Byte-string helpers shared by every layer. Text is bytes: only "A".."Z" have
// a lower case here, accented letters stay as they are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace melodex {

inline char lowerAsciiChar(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
// lowerAsciiChar on eight bytes at once (a word read from memory); bytes from
// 0x80 on stay as they are. "A".."Z" are flagged by adding without carries.
inline std::uint64_t lowerAsciiWord(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = ones * 0x80;
    const std::uint64_t seven = x & ~high;
    const std::uint64_t upper =
        ~x & ((seven + ones * (0x80 - 'A')) ^ (seven + ones * (0x7F - 'Z'))) & high;
    return x | (upper >> 2);
}
std::string lowerAscii(std::string_view s);
// Equal once "A".."Z" are lowered.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Position (from 1) of the first occurrence of needle in text, byte for byte;
// 0 when absent and 0 whenever needle is empty.
std::size_t substringPos(std::string_view text, std::string_view needle);

// True when every byte of s is below 0x80 (looked at eight at a time).
bool isAscii(std::string_view s);
// How many bytes of s come before its first one from 0x80 on.
std::size_t asciiPrefix(std::string_view s);

// The length of the well-formed UTF-8 character at s[i] (1 for an ASCII byte),
// or 0 when the bytes there are not one: overlong forms, surrogates and values
// past U+10FFFF are not.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i);
// The length of a well-formed UTF-8 character told by its first byte.
inline std::size_t utf8Length(unsigned char first) {
    return first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
}
// The code point of the well-formed UTF-8 character of n bytes at p.
inline char32_t utf8CodePoint(const char* p, std::size_t n) {
    const auto first = static_cast<unsigned char>(p[0]);
    char32_t c = n == 1 ? first : first & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(p[k]) & 0x3F);
    return c;
}
// True when s is well-formed UTF-8 (utf8SequenceAt all through); an ASCII text is.
bool isUtf8(std::string_view s);
// Appends a code point (below U+110000) in UTF-8.
void appendUtf8(std::string& out, char32_t c);
// Writes it to `to`, which has room for four bytes; returns how many it took.
std::size_t putUtf8(char* to, char32_t c);
// How many bytes of text to keep when it may hold at most max: max, moved back
// to the start of the character it would split when text is UTF-8 (so the kept
// part is still UTF-8); any other text is cut at max.
std::size_t cutLength(std::string_view text, std::size_t max);
// Number of characters as the 8-bit code page counts them: code points of a
// UTF-8 text, bytes of any other.
std::size_t characterCount(std::string_view s);

} // namespace melodex
