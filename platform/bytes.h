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

} // namespace melodex
