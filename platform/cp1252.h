#pragma once
// Windows-1252, the code page of catalogues written on Windows: the bytes
// 0x80..0x9F as Unicode code points (the five unused ones kept as C1 controls);
// every other byte is its own code point (ASCII and Latin-1).
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace melodex {

inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char16_t cp1252ToUnicode(unsigned char b) {
    return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
}

// The Windows-1252 bytes of a UTF-8 text, into out; false (out unspecified)
// when utf8 is not UTF-8 or holds a character that Windows-1252 lacks.
bool utf8ToCp1252(std::string_view utf8, std::string& out);

// A line as the list shows it, in UTF-8: the bytes themselves when they are
// UTF-8, else each byte read as Windows-1252.
std::string shownUtf8(std::string_view bytes);

// Calls f(char32_t) for each character of bytes as the list reads them: UTF-8
// when they are UTF-8, else each byte as Windows-1252.
template <class F> void forEachShownChar(std::string_view bytes, F&& f) {
    if (!isUtf8(bytes)) {
        for (const char b : bytes)
            f(char32_t(cp1252ToUnicode(static_cast<unsigned char>(b))));
        return;
    }
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8Length(static_cast<unsigned char>(bytes[i]));
        f(utf8CodePoint(bytes.data() + i, n));
        i += n;
    }
}

} // namespace melodex
