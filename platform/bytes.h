#pragma once
// Byte-string helpers shared by every layer. Text is bytes: only "A".."Z" have
// a lower case here, accented letters stay as they are.
#include <cstddef>
#include <string>
#include <string_view>

namespace melodex {

inline char lowerAsciiChar(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
std::string lowerAscii(std::string_view s);
// Equal once "A".."Z" are lowered.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Position (from 1) of the first occurrence of needle in text, byte for byte;
// 0 when absent and 0 whenever needle is empty.
std::size_t substringPos(std::string_view text, std::string_view needle);

// True when every byte of s is below 0x80 (looked at eight at a time).
bool isAscii(std::string_view s);

// The length of the well-formed UTF-8 character at s[i] (1 for an ASCII byte),
// or 0 when the bytes there are not one: overlong forms, surrogates and values
// past U+10FFFF are not.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i);
// True when s is well-formed UTF-8 (utf8SequenceAt all through); an ASCII text is.
bool isUtf8(std::string_view s);
// Appends a code point (below U+110000) in UTF-8.
void appendUtf8(std::string& out, char32_t c);
// How many bytes of text to keep when it may hold at most max: max, moved back
// to the start of the character it would split when text is UTF-8 (so the kept
// part is still UTF-8); any other text is cut at max.
std::size_t cutLength(std::string_view text, std::size_t max);
// Number of characters as the 8-bit code page counts them: code points of a
// UTF-8 text, bytes of any other.
std::size_t characterCount(std::string_view s);

} // namespace melodex
