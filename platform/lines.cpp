#include "platform/lines.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace melodex {

const char* nextBreak(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (m) return p + __builtin_ctz(static_cast<unsigned>(m));
    }
#endif
    while (p < end && !isLineBreak(*p))
        ++p;
    return p;
}

const char* lineStart(const char* begin, const char* p) {
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; p - begin >= 16; p -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (m) return p - 16 + (31 - __builtin_clz(static_cast<unsigned>(m))) + 1;
    }
#endif
    while (p > begin && !isLineBreak(p[-1]))
        --p;
    return p;
}

std::size_t countLines(std::string_view text) {
    std::size_t breaks = 0;
    std::size_t i = 0;
#ifdef __SSE2__
    // The breaks of all but the last few bytes, sixteen bytes at a time: every
    // LF, and every CR that no LF follows (each byte compared with the one
    // after it). Per-byte counters are summed before they can overflow.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (i + 17 <= n) {
        __m128i counts = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 17 <= n; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            const __m128i isLf = _mm_cmpeq_epi8(v, lf);
            const __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(w, lf), _mm_cmpeq_epi8(v, cr));
            counts = _mm_sub_epi8(counts, _mm_or_si128(isLf, loneCr)); // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        breaks += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    // The last bytes by their lines: a CR counted above is never the CR of a
    // CR LF, so a rest that starts with the LF of one counts that break once.
    std::size_t lines = 0;
    forEachLine(text.substr(i), [&lines](std::string_view) { ++lines; });
    return breaks + lines;
}

} // namespace melodex
