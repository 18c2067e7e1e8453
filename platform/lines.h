#pragma once
// Line breaks, as every text the program reads has them (catalogues, notices,
// tag files, settings files): a break is CR LF, CR alone or LF alone, so LF CR
// is two breaks. Each break ends the line before it, and the text after the
// last break, if there is any, is the last line: a break at the end adds no
// empty line, and a break at the start or two in a row give one.
#include <cstddef>
#include <string_view>

namespace melodex {

constexpr bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// The length of the break at q, which is one (q < end): 2 for CR LF, else 1.
inline std::size_t breakLength(const char* q, const char* end) {
    return *q == '\r' && end - q > 1 && q[1] == '\n' ? 2 : 1;
}

// The first break byte in [p, end), or end.
const char* nextBreak(const char* p, const char* end);

// The start of the line holding p: just after the last break byte in
// [begin, p), or begin.
const char* lineStart(const char* begin, const char* p);

// Calls f(std::string_view line) for every line of text, without its break.
template <class F> void forEachLine(std::string_view text, F&& f) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* q = nextBreak(p, end);
        f(std::string_view(p, static_cast<std::size_t>(q - p)));
        if (q == end) break;
        p = q + breakLength(q, end);
    }
}

// The number of lines forEachLine gives, without splitting them.
std::size_t countLines(std::string_view text);

} // namespace melodex
