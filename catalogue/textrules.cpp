#include "catalogue/textrules.h"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "catalogue/strings.h"

namespace melodex {

std::size_t countLines(std::string_view text) {
    // Lines = breaks + 1 when text follows the last break. Breaks = every LF, and
    // every CR that no LF follows.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (n == 0) return 0;
    std::size_t breaks = 0;
    std::size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time, each compared with the byte after it; per-byte
    // counters are summed before they can overflow.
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
    for (; i + 1 < n; ++i)
        breaks += (p[i] == '\n') | ((p[i] == '\r') & (p[i + 1] != '\n'));
    const unsigned char last = p[n - 1];
    const bool endsWithBreak = last == '\n' || last == '\r';
    breaks += endsWithBreak;
    return breaks + (endsWithBreak ? 0 : 1);
}

namespace {

// A rough rank of how often a byte turns up in file paths: lower is rarer.
int commonness(unsigned char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    static constexpr const char* kOrder = "zqxjkvbwyfgphucdmlrtsoniae";
    if (c >= 'a' && c <= 'z') {
        for (int i = 0; kOrder[i]; ++i)
            if (static_cast<unsigned char>(kOrder[i]) == c) return 10 + i;
    }
    switch (c) {
    case ' ':
        return 30;
    case '.':
    case '\\':
    case ':':
        return 40; // in every entry
    case '_':
    case '-':
        return 20;
    default:
        break;
    }
    if (c >= '0' && c <= '9') return 25;
    return 5; // punctuation and bytes above 127
}

struct Finder {
    const char* next; // next occurrence at or after the search start, or null
    const char* end;
    char byte;
    void advance(const char* from) {
        if (from >= end) {
            next = nullptr;
            return;
        }
        next =
            static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
    }
};

} // namespace

void forEachMatchingLineRaw(std::string_view text, std::string_view loweredNeedle, LineCallback cb,
                            void* ctx) {
    const std::size_t len = loweredNeedle.size();
    if (len == 0 || len > text.size()) return;
    if (loweredNeedle.find_first_of("\r\n") != std::string_view::npos) return;

    std::size_t k = 0; // index in the needle of the byte to look for
    int best = 1000;
    for (std::size_t i = 0; i < len; ++i) {
        const int c = commonness(static_cast<unsigned char>(loweredNeedle[i]));
        if (c < best) best = c, k = i;
    }
    const char lo = loweredNeedle[k];
    const char up = (lo >= 'a' && lo <= 'z') ? char(lo - 'a' + 'A') : lo;

    const char* begin = text.data();
    const char* end = begin + text.size();
    // The byte at needle[k] can only sit where a whole match fits around it.
    const char* first = begin + k;
    const char* last = end - (len - k); // last possible position, inclusive
    Finder a{nullptr, last + 1, lo};
    Finder b{nullptr, last + 1, up};
    a.advance(first);
    if (up != lo) b.advance(first);

    while (a.next || b.next) {
        const char* hit;
        if (!b.next || (a.next && a.next < b.next))
            hit = a.next;
        else
            hit = b.next;

        const char* s = hit - k;
        bool match = true;
        for (std::size_t i = 0; i < len; ++i) {
            if (lowerAsciiChar(s[i]) != loweredNeedle[i]) {
                match = false;
                break;
            }
        }
        const char* resume = hit + 1;
        if (match) {
            const char* ls = s;
            while (ls > begin && ls[-1] != '\n' && ls[-1] != '\r')
                --ls;
            const char* le = s + len;
            while (le < end && *le != '\n' && *le != '\r')
                ++le;
            cb(ctx, std::string_view(ls, static_cast<std::size_t>(le - ls)));
            // The next line starts after the break; its match can't start before.
            resume = le + k;
        }
        if (a.next && a.next < resume) a.advance(resume);
        if (b.next && b.next < resume) b.advance(resume);
    }
}

} // namespace melodex
