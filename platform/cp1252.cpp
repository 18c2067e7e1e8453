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
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        const int byte = cp1252Byte(c);
        if (byte < 0) return false;
        out += static_cast<char>(byte);
        i += n;
    }
    return true;
}

} // namespace melodex
