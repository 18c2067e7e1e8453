#include "platform/bytes.h"

namespace melodex {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lowerAsciiChar(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAsciiChar(a[i]) != lowerAsciiChar(b[i])) return false;
    return true;
}

std::size_t substringPos(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    const std::size_t at = text.find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

} // namespace melodex
