#pragma once
// The reading rules for catalogue and notice text:
//  1. the text ends at the end of the data or at the first NUL byte;
//  2. it is split into lines at the breaks of platform/lines.h (CR LF, CR or LF);
//  3. each line, without its break, is one entry, in order.
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/lines.h"

namespace melodex {

// The data up to its first NUL byte.
inline std::string_view cutAtNul(std::string_view data) {
    const void* nul = std::memchr(data.data(), 0, data.size());
    return nul ? data.substr(0,
                             static_cast<std::size_t>(static_cast<const char*>(nul) - data.data()))
               : data;
}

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
