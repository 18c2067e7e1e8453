#include "catalogue/textrules.h"

#include <algorithm>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/bytes.h"

namespace melodex {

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

// One byte of the needles as the filter tests it: a letter matches in both
// cases ((byte | 0x20) == lower), any other byte exactly. With two needles the
// byte may be either needle's byte at that place.
struct Probe {
    std::size_t at;
    unsigned char value, fold;   // the first needle's byte; fold is 0x20 for a letter, else 0
    unsigned char value2, fold2; // the second needle's (the first's again with one needle)
    bool test(const char* s) const {
        const auto c = static_cast<unsigned char>(s[at]);
        return (c | fold) == value || (c | fold2) == value2;
    }
};

unsigned char foldOf(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? 0x20 : 0;
}

Probe probe(std::string_view a, std::string_view b, std::size_t at) {
    const auto ca = static_cast<unsigned char>(a[at]);
    const auto cb = static_cast<unsigned char>(b[at]);
    return {at, ca, foldOf(ca), cb, foldOf(cb)};
}

bool matchesAt(const char* s, std::string_view needle) {
    for (std::size_t i = 0; i < needle.size(); ++i)
        if (lowerAsciiChar(s[i]) != needle[i]) return false;
    return true;
}

// The needles looked for. With one (Dual false) every candidate start leaves
// room for it; with two, b may be longer than the room left.
template <bool Dual> struct Needles {
    std::string_view a, b;
    const char* end;
    // The length of the needle found at s, or 0.
    std::size_t at(const char* s) const {
        if constexpr (!Dual) {
            return matchesAt(s, a) ? a.size() : 0;
        } else {
            const auto room = static_cast<std::size_t>(end - s);
            if (a.size() <= room && matchesAt(s, a)) return a.size();
            if (b.size() <= room && matchesAt(s, b)) return b.size();
            return 0;
        }
    }
};

// The first full match starting in [s, last] found by a vector scan, or null
// with stop where the scan ended (fewer starts left than one vector holds).
struct Scan {
    const char* match;
    const char* stop;
    std::size_t length; // of the needle found
};

#ifdef __SSE2__
template <bool Dual>
Scan scan16(const char* s, const char* last, const Probe& pk, const Probe& pj,
            const Needles<Dual>& needles) {
    const __m128i vk = _mm_set1_epi8(static_cast<char>(pk.value));
    const __m128i fk = _mm_set1_epi8(static_cast<char>(pk.fold));
    const __m128i vj = _mm_set1_epi8(static_cast<char>(pj.value));
    const __m128i fj = _mm_set1_epi8(static_cast<char>(pj.fold));
    const __m128i vk2 = _mm_set1_epi8(static_cast<char>(pk.value2));
    const __m128i fk2 = _mm_set1_epi8(static_cast<char>(pk.fold2));
    const __m128i vj2 = _mm_set1_epi8(static_cast<char>(pj.value2));
    const __m128i fj2 = _mm_set1_epi8(static_cast<char>(pj.fold2));
    for (; last - s >= 15; s += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pk.at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pj.at));
        __m128i hitA = _mm_cmpeq_epi8(_mm_or_si128(a, fk), vk);
        __m128i hitB = _mm_cmpeq_epi8(_mm_or_si128(b, fj), vj);
        if constexpr (Dual) {
            hitA = _mm_or_si128(hitA, _mm_cmpeq_epi8(_mm_or_si128(a, fk2), vk2));
            hitB = _mm_or_si128(hitB, _mm_cmpeq_epi8(_mm_or_si128(b, fj2), vj2));
        }
        unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hitA, hitB)));
        for (; m; m &= m - 1) {
            const char* c = s + __builtin_ctz(m);
            if (const std::size_t n = needles.at(c)) return {c, c, n};
        }
    }
    return {nullptr, s, 0};
}
#endif

// Reports every line of text that holds one of the needles; `shortest` is the
// length of the shorter one (of the only one with Dual false).
template <bool Dual>
void findLines(std::string_view text, const Needles<Dual>& needles, std::size_t shortest,
               LineCallback cb, void* ctx) {
    // Two probes on the needles' rarest places (by the table above; with two
    // needles a place ranks by the commoner of its two bytes) filter the
    // candidate starts sixteen at a time; only candidates are compared in full.
    std::size_t k = 0, j = 0;
    int best = 1000, second = 1000;
    for (std::size_t i = 0; i < shortest; ++i) {
        const int c = std::max(commonness(static_cast<unsigned char>(needles.a[i])),
                               commonness(static_cast<unsigned char>(needles.b[i])));
        if (c < best) {
            second = best, j = k;
            best = c, k = i;
        } else if (c < second) {
            second = c, j = i;
        }
    }
    if (shortest == 1) j = k;
    const Probe pk = probe(needles.a, needles.b, k);
    const Probe pj = probe(needles.a, needles.b, j);

    const char* begin = text.data();
    const char* end = needles.end;
    const char* last = end - shortest; // last possible start, inclusive
    const char* s = begin;
    // Reports the line of a match of n bytes at m; returns where the search goes on.
    auto report = [&](const char* m, std::size_t n) {
        const char* ls = lineStart(begin, m);
        const char* le = nextBreak(m + n, end);
        cb(ctx, std::string_view(ls, static_cast<std::size_t>(le - ls)),
           static_cast<std::size_t>(m - ls));
        return le; // a break: no match starts there
    };
#ifdef __SSE2__
    for (;;) {
        const Scan r = scan16<Dual>(s, last, pk, pj, needles);
        s = r.stop;
        if (!r.match) break;
        s = report(r.match, r.length);
    }
#endif
    while (s <= last) {
        std::size_t n = 0;
        if (pk.test(s) && pj.test(s) && (n = needles.at(s)) != 0)
            s = report(s, n);
        else
            ++s;
    }
}

} // namespace

void forEachMatchingLineRaw(std::string_view text, std::string_view loweredNeedle,
                            std::string_view otherNeedle, LineCallback cb, void* ctx) {
    auto usable = [&text](std::string_view n) {
        return !n.empty() && n.size() <= text.size() &&
               n.find_first_of("\r\n") == std::string_view::npos;
    };
    const bool first = usable(loweredNeedle);
    const bool other = usable(otherNeedle) && otherNeedle != loweredNeedle;
    const char* end = text.data() + text.size();
    if (first && other) {
        findLines<true>(text, Needles<true>{loweredNeedle, otherNeedle, end},
                        std::min(loweredNeedle.size(), otherNeedle.size()), cb, ctx);
    } else if (first || other) {
        const std::string_view n = first ? loweredNeedle : otherNeedle;
        findLines<false>(text, Needles<false>{n, n, end}, n.size(), cb, ctx);
    }
}

TextLines::TextLines(ByteSource& source, std::size_t longest, std::size_t piece)
    : source_(source), longest_(std::max<std::size_t>(longest, 1)),
      buffer_(longest_ + std::max<std::size_t>(piece, 1)) {}

bool TextLines::next(std::string_view& line, bool& cut) {
    for (;;) {
        if (afterCr_) {
            if (begin_ == end_ && !ended_) {
                fill();
                continue;
            }
            if (begin_ < end_ && buffer_[begin_] == '\n') scanned_ = ++begin_;
            afterCr_ = false;
        }
        const char* data = buffer_.data();
        const char* q = nextBreak(data + scanned_, data + end_);
        if (q < data + end_) {
            const std::size_t from = begin_;
            begin_ = scanned_ = static_cast<std::size_t>(q - data) + 1;
            afterCr_ = *q == '\r';
            if (std::exchange(skipping_, false)) continue;
            const std::size_t length = static_cast<std::size_t>(q - data) - from;
            cut = length > longest_;
            line = std::string_view(data + from, cut ? longest_ : length);
            return true;
        }
        scanned_ = end_;
        if (!skipping_ && end_ - begin_ > longest_) {
            line = std::string_view(data + begin_, longest_);
            cut = skipping_ = true;
            return true;
        }
        if (ended_) {
            if (begin_ == end_ || skipping_) return false;
            line = std::string_view(data + begin_, end_ - begin_);
            begin_ = scanned_ = end_;
            cut = false;
            return true;
        }
        if (skipping_) begin_ = end_;
        fill();
    }
}

void TextLines::fill() {
    // What is kept is less than a line, so a piece always fits after it.
    char* data = buffer_.data();
    if (begin_ > 0) {
        std::memmove(data, data + begin_, end_ - begin_);
        end_ -= begin_;
        scanned_ -= begin_;
        begin_ = 0;
    }
    const std::ptrdiff_t n = source_.read(data + end_, buffer_.size() - end_);
    if (n <= 0) {
        ended_ = true;
        failed_ = n < 0;
        return;
    }
    const auto got = static_cast<std::size_t>(n);
    if (const void* nul = std::memchr(data + end_, 0, got)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
        ended_ = true;
    } else {
        end_ += got;
    }
}

std::optional<bool> textHolds(ByteSource& source, std::string_view needle, std::size_t piece) {
    if (needle.empty()) return true;
    // The last bytes of each piece, too few to hold the needle, are kept
    // before the next one: a match across two pieces is found.
    const std::size_t overlap = needle.size() - 1;
    std::vector<char> buffer(overlap + std::max<std::size_t>(piece, 1));
    std::size_t kept = 0;
    for (;;) {
        const std::ptrdiff_t n = source.read(buffer.data() + kept, buffer.size() - kept);
        if (n < 0) return std::nullopt;
        if (n == 0) return false;
        const auto got = static_cast<std::size_t>(n);
        const void* nul = std::memchr(buffer.data() + kept, 0, got);
        const std::size_t end =
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.data())
                : kept + got;
        if (std::string_view(buffer.data(), end).find(needle) != std::string_view::npos)
            return true;
        if (nul) return false;
        kept = std::min(end, overlap);
        std::memmove(buffer.data(), buffer.data() + end - kept, kept);
    }
}

} // namespace melodex
