/*
 * Converts between UTF-8 and Windows-1252, using kCp1252High in both directions. Each conversion
 * first asks isUtf8 what the input is: utf8ToCp1252 refuses anything else, while shownUtf8 returns
 * UTF-8 unchanged and reads other text byte by byte.
 */
#include "platform/cp1252.h"

#include "platform/bytes.h"

namespace melodex {

namespace {

// The byte that stands for c, or -1.
int cp1252Byte(char32_t c) {
    // Code points 0x80 to 0x9F are left to the table, where only the five unused bytes stand for
    // themselves: U+0081 gives 0x81, U+20AC gives 0x80.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

} // namespace

bool utf8ToCp1252(std::string_view utf8, std::string& out) {
    out.clear();
    // Needed because forEachShownChar would read other text as Windows-1252 instead of rejecting
    // it.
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

std::size_t putUtf8(char* to, char32_t c) {
    if (c < 0x80) {
        to[0] = static_cast<char>(c);
        return 1;
    }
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

std::string shownUtf8(std::string_view bytes) {
    // UTF-8 wins when both readings are possible: C3 A9 stays one character, while a lone E9 is
    // converted to C3 A9.
    if (isUtf8(bytes)) return std::string(bytes);
    std::string out;
    // Only an estimate: a converted byte takes one to three bytes, and the string grows if needed.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char b : bytes)
        appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(b)));
    return out;
}

} // namespace melodex
