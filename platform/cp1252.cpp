#include "platform/cp1252.h"

#include "platform/bytes.h"

namespace melodex {

namespace {

// The byte that stands for c, or -1.
int cp1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

} // namespace

bool utf8ToCp1252(std::string_view utf8, std::string& out) {
    out.clear();
    if (!isUtf8(utf8)) return false;
    bool all = true;
    forEachShownChar(utf8, [&](char32_t c) {
        const int byte = cp1252Byte(c);
        if (byte < 0)
            all = false;
        else
            out += static_cast<char>(byte);
    });
    return all;
}

std::string shownUtf8(std::string_view bytes) {
    if (isUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char b : bytes)
        appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(b)));
    return out;
}

} // namespace melodex
