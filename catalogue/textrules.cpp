#include "catalogue/textrules.h"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/bytes.h"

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
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

namespace {

// A rough rank of how often a byte turns up in file paths: lower is rarer.
int commonness(unsigned char c) {
    c = static_cast<unsigned char>(lowerAsciiChar(static_cast<char>(c)));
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

// The start of the line holding p: just after the last CR or LF in [begin, p).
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
    while (p > begin && p[-1] != '\r' && p[-1] != '\n')
        --p;
    return p;
}

// One byte of the needle as the filter tests it: a letter matches in both cases
// ((byte | 0x20) == lower), any other byte exactly.
struct Probe {
    std::size_t at;
    unsigned char value;
    unsigned char fold; // 0x20 for a letter, else 0
    bool test(const char* s) const { return (static_cast<unsigned char>(s[at]) | fold) == value; }
};

Probe probe(std::string_view needle, std::size_t at) {
    const auto c = static_cast<unsigned char>(needle[at]);
    return {at, c, static_cast<unsigned char>((c >= 'a' && c <= 'z') ? 0x20 : 0)};
}

bool matchesAt(const char* s, std::string_view needle) {
    for (std::size_t i = 0; i < needle.size(); ++i)
        if (lowerAsciiChar(s[i]) != needle[i]) return false;
    return true;
}

// The first full match starting in [s, last] found by a vector scan, or null
// with stop where the scan ended (fewer starts left than one vector holds).
struct Scan {
    const char* match;
    const char* stop;
};

#ifdef __SSE2__
Scan scan16(const char* s, const char* last, const Probe& pk, const Probe& pj,
            std::string_view needle) {
    const __m128i vk = _mm_set1_epi8(static_cast<char>(pk.value));
    const __m128i fk = _mm_set1_epi8(static_cast<char>(pk.fold));
    const __m128i vj = _mm_set1_epi8(static_cast<char>(pj.value));
    const __m128i fj = _mm_set1_epi8(static_cast<char>(pj.fold));
    for (; last - s >= 15; s += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pk.at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pj.at));
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpeq_epi8(_mm_or_si128(a, fk), vk), _mm_cmpeq_epi8(_mm_or_si128(b, fj), vj))));
        for (; m; m &= m - 1) {
            const char* c = s + __builtin_ctz(m);
            if (matchesAt(c, needle)) return {c, c};
        }
    }
    return {nullptr, s};
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) Scan scan32(const char* s, const char* last, const Probe& pk,
                                            const Probe& pj, std::string_view needle) {
    const __m256i vk = _mm256_set1_epi8(static_cast<char>(pk.value));
    const __m256i fk = _mm256_set1_epi8(static_cast<char>(pk.fold));
    const __m256i vj = _mm256_set1_epi8(static_cast<char>(pj.value));
    const __m256i fj = _mm256_set1_epi8(static_cast<char>(pj.fold));
    for (; last - s >= 31; s += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + pk.at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + pj.at));
        unsigned m = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, fk), vk),
                                                  _mm256_cmpeq_epi8(_mm256_or_si256(b, fj), vj))));
        for (; m; m &= m - 1) {
            const char* c = s + __builtin_ctz(m);
            if (matchesAt(c, needle)) return {c, c};
        }
    }
    return {nullptr, s};
}
#endif

} // namespace

void forEachMatchingLineRaw(std::string_view text, std::string_view loweredNeedle, LineCallback cb,
                            void* ctx) {
    const std::size_t len = loweredNeedle.size();
    if (len == 0 || len > text.size()) return;
    if (loweredNeedle.find_first_of("\r\n") != std::string_view::npos) return;

    // Two probes on the needle's rarest bytes (by the table above) filter the
    // candidate starts sixteen at a time; only candidates are compared in full.
    std::size_t k = 0, j = 0;
    int best = 1000, second = 1000;
    for (std::size_t i = 0; i < len; ++i) {
        const int c = commonness(static_cast<unsigned char>(loweredNeedle[i]));
        if (c < best) {
            second = best, j = k;
            best = c, k = i;
        } else if (c < second) {
            second = c, j = i;
        }
    }
    if (len == 1) j = k;
    const Probe pk = probe(loweredNeedle, k);
    const Probe pj = probe(loweredNeedle, j);

    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* last = end - len; // last possible start, inclusive
    const char* s = begin;
    // Reports the line of a match at m; returns where the search goes on.
    auto report = [&](const char* m) {
        const char* ls = lineStart(begin, m);
        const char* le = nextBreak(m + len, end);
        cb(ctx, std::string_view(ls, static_cast<std::size_t>(le - ls)));
        return le; // a break: no match starts there
    };
#if defined(__x86_64__) && defined(__GNUC__)
    // Thirty-two candidate starts at a time where the processor allows it.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        for (;;) {
            const Scan r = scan32(s, last, pk, pj, loweredNeedle);
            s = r.stop;
            if (!r.match) break;
            s = report(r.match);
        }
#endif
#ifdef __SSE2__
    for (;;) {
        const Scan r = scan16(s, last, pk, pj, loweredNeedle);
        s = r.stop;
        if (!r.match) break;
        s = report(r.match);
    }
#endif
    while (s <= last) {
        if (pk.test(s) && pj.test(s) && matchesAt(s, loweredNeedle))
            s = report(s);
        else
            ++s;
    }
}

} // namespace melodex
