#include "catalogue/linesort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "catalogue/collate.h"

namespace melodex {

namespace {

// One line being sorted: where its key is, and eight key bytes from the depth
// being sorted on, as one big-endian number (bytes past the end read as 0).
// The key of an ASCII line is the line lowered, so it is read from the line
// itself, lowered eight bytes at a time; other lines' keys are made once.
struct Item {
    std::uint64_t chunk;
    const char* key;
    std::uint32_t size;  // key bytes; the top bit: the key is an ASCII line, to be lowered
    std::uint32_t index; // the line's number
};
constexpr std::uint32_t kLower = 0x80000000u;
// A key never runs into the flag: one byte of a line folds to at most three
// key bytes (a Windows-1252 byte to a three-byte UTF-8 character).
static_assert(kMaxSortLine * 3 < kLower);
// The chunks are read as little-endian numbers, then byte-swapped.
static_assert(std::endian::native == std::endian::little);

// How many key bytes there are from depth on, capped at 9 (the key goes on
// past these eight).
inline std::uint32_t remaining(const Item& it, std::size_t depth) {
    const std::size_t size = it.size & ~kLower;
    return size <= depth ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(size - depth, 9));
}

inline std::uint64_t chunkAt(const Item& it, std::size_t depth) {
    const std::size_t size = it.size & ~kLower;
    if (depth >= size) return 0;
    const std::size_t r = size - depth;
    std::uint64_t x = 0;
    if (r >= 8) // one load (a memcpy of a variable length would go through the stack)
        std::memcpy(&x, it.key + depth, 8);
    else
        for (std::size_t i = 0; i < r; ++i)
            x |= std::uint64_t(static_cast<unsigned char>(it.key[depth + i])) << (8 * i);
    if (it.size & kLower) {
        // lowerAsciiChar on eight bytes at once. Every byte is below 0x80, so
        // adding without carries flags "A".."Z".
        const std::uint64_t ones = 0x0101010101010101ull;
        const std::uint64_t upper =
            (x + ones * (0x80 - 'A')) & ~(x + ones * (0x80 - 'Z' - 1)) & (ones * 0x80);
        x |= upper >> 2;
    }
    return __builtin_bswap64(x);
}

// Sorts items by key, equal keys by raw line bytes then by index: eight key
// bytes at a time, each run of equal bytes sorted again on the next eight. The
// sorts by eight bytes are stable, so the lines of a run keep the order in which
// they were added, and reading their next bytes walks through memory in order.
class KeySorter {
  public:
    KeySorter(const LineSource& lines, Item* spare) : lines_(lines), spare_(spare) {}

    void sort(Item* first, Item* last, std::size_t depth) {
        for (;;) {
            const std::size_t n = static_cast<std::size_t>(last - first);
            if (n < 2) return;
            std::uint64_t any = 0, all = ~std::uint64_t(0);
            for (Item* it = first; it != last; ++it) {
                if (last - it > 8) __builtin_prefetch(it[8].key + depth);
                it->chunk = chunkAt(*it, depth);
                any |= it->chunk;
                all &= it->chunk;
            }
            const std::uint32_t rem0 = remaining(*first, depth);
            bool sameRem = true;
            for (Item* it = first; it != last && sameRem; ++it)
                sameRem = remaining(*it, depth) == rem0;
            if (any == all && sameRem && rem0 == 9) { // a stretch shared by all: straight on
                depth += 8;
                continue;
            }
            if (any != all) byChunk(first, last, any ^ all);
            for (Item* run = first; run != last;) {
                Item* end = run + 1;
                while (end != last && end->chunk == run->chunk)
                    ++end;
                if (!sameRem) byRemaining(run, end, depth);
                for (Item* sub = run; sub != end;) {
                    const std::uint32_t rem = remaining(*sub, depth);
                    Item* subEnd = sub + 1;
                    while (subEnd != end && remaining(*subEnd, depth) == rem)
                        ++subEnd;
                    if (subEnd - sub > 1) {
                        if (rem == 9)
                            sort(sub, subEnd, depth + 8);
                        else // equal keys
                            std::sort(sub, subEnd, [this](const Item& a, const Item& b) {
                                if (int c = lines_.lineAt(a.index).compare(lines_.lineAt(b.index)))
                                    return c < 0;
                                return a.index < b.index;
                            });
                    }
                    sub = subEnd;
                }
                run = end;
            }
            return;
        }
    }

  private:
    // Stable sort by chunk: insertion for a few items, else one counting pass
    // per byte that differs between the items (`differs`), lowest byte first.
    void byChunk(Item* first, Item* last, std::uint64_t differs) {
        const std::size_t n = static_cast<std::size_t>(last - first);
        if (n <= 32) {
            for (Item* it = first + 1; it != last; ++it) {
                const Item x = *it;
                Item* j = it;
                for (; j != first && j[-1].chunk > x.chunk; --j)
                    *j = j[-1];
                *j = x;
            }
            return;
        }
        Item* from = first;
        Item* to = spare_;
        for (int shift = 0; shift < 64; shift += 8) {
            if (((differs >> shift) & 0xFF) == 0) continue;
            std::size_t count[256] = {};
            for (std::size_t i = 0; i < n; ++i)
                ++count[(from[i].chunk >> shift) & 0xFF];
            std::size_t at = 0;
            for (std::size_t& c : count) {
                const std::size_t here = c;
                c = at;
                at += here;
            }
            for (std::size_t i = 0; i < n; ++i)
                to[count[(from[i].chunk >> shift) & 0xFF]++] = from[i];
            std::swap(from, to);
        }
        if (from != first) std::copy(from, from + n, first);
    }

    // Equal chunks whose keys end at different places: the shorter key first.
    static void byRemaining(Item* first, Item* last, std::size_t depth) {
        std::stable_sort(first, last, [depth](const Item& a, const Item& b) {
            return remaining(a, depth) < remaining(b, depth);
        });
    }

    const LineSource& lines_;
    Item* spare_; // room for as many items as the whole sort
};

} // namespace

void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order) {
    const std::uint32_t n = lines.lineCount();
    order.resize(n);
    if (n < 2) {
        if (n == 1) order[0] = 0;
        return;
    }
    // Keys made once: an ASCII line is its own key (lowered as it is read); the
    // others get theirs from collationKey, kept in one string. Scratch arrays
    // are not cleared first: every item is written before use.
    const auto items = std::make_unique_for_overwrite<Item[]>(n);
    std::string folded;
    std::vector<std::uint32_t> foldedAt; // the items with a made key
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string_view line = lines.lineAt(i);
        if (lines.lineIsAscii(i)) {
            items[i] = {0, line.data(), static_cast<std::uint32_t>(line.size()) | kLower, i};
        } else {
            // The offset waits in chunk until folded stops moving.
            const std::size_t offset = folded.size();
            folded += collationKey(line);
            items[i] = {offset, nullptr, static_cast<std::uint32_t>(folded.size() - offset), i};
            foldedAt.push_back(i);
        }
    }
    for (const std::uint32_t i : foldedAt)
        items[i].key = folded.data() + items[i].chunk;
    foldedAt.clear();
    foldedAt.shrink_to_fit();
    {
        const auto spare = std::make_unique_for_overwrite<Item[]>(n);
        KeySorter(lines, spare.get()).sort(items.get(), items.get() + n, 0);
    }
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = items[i].index;
}

} // namespace melodex
