#pragma once
// The reading rules for catalogue and notice text:
//  1. the text ends at the end of the data or at the first NUL byte;
//  2. a break is CR LF, CR alone or LF alone (so LF CR is two breaks);
//  3. each break ends the line before it, and text after the last break is a line;
//  4. a break at the start or two breaks in a row give an empty line;
//  5. each line, without its break, is one entry, in order.
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace melodex {

// The data up to its first NUL byte.
inline std::string_view cutAtNul(std::string_view data) {
    const void* nul = std::memchr(data.data(), 0, data.size());
    return nul ? data.substr(0,
                             static_cast<std::size_t>(static_cast<const char*>(nul) - data.data()))
               : data;
}

// The first CR or LF in [p, end), or end.
const char* nextBreak(const char* p, const char* end);

// Calls f(std::string_view line) for every line of text (already cut at NUL).
template <class F> void forEachLine(std::string_view text, F&& f) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* q = nextBreak(p, end);
        f(std::string_view(p, static_cast<std::size_t>(q - p)));
        if (q == end) break;
        if (*q == '\r' && q + 1 < end && q[1] == '\n')
            q += 2;
        else
            ++q;
        p = q;
    }
}

// Number of lines by the rules above, without splitting (text already cut at NUL).
std::size_t countLines(std::string_view text);

// Calls f(std::string_view line) for every line that contains loweredNeedle when
// lowered ("A".."Z" only), or otherNeedle (lowered too) when one is given: each
// matching line once, in text order. An empty needle matches nothing. Finds
// candidates by testing two of the needles' bytes (both letter cases) sixteen
// positions at a time and only looks for line bounds around a hit, so it never
// splits or lowers the lines that do not match.
// f may also take, after the line, where in it the first match starts.
using LineCallback = void (*)(void* ctx, std::string_view line, std::size_t at);
void forEachMatchingLineRaw(std::string_view text, std::string_view loweredNeedle,
                            std::string_view otherNeedle, LineCallback cb, void* ctx);
template <class F>
void forEachMatchingLine(std::string_view text, std::string_view loweredNeedle,
                         std::string_view otherNeedle, F&& f) {
    using Fn = std::remove_reference_t<F>;
    forEachMatchingLineRaw(
        text, loweredNeedle, otherNeedle,
        [](void* c, std::string_view l, std::size_t at) {
            if constexpr (std::is_invocable_v<Fn&, std::string_view, std::size_t>)
                (*static_cast<Fn*>(c))(l, at);
            else
                (*static_cast<Fn*>(c))(l);
        },
        const_cast<void*>(static_cast<const void*>(&f)));
}
template <class F>
void forEachMatchingLine(std::string_view text, std::string_view loweredNeedle, F&& f) {
    forEachMatchingLine(text, loweredNeedle, std::string_view(), std::forward<F>(f));
}

} // namespace melodex
