#include "app/resultmodel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "app/display.h"
#include "catalogue/collate.h"
#include "catalogue/errors.h"

namespace melodex {

ResultModel::ResultModel(QObject* parent) : QAbstractListModel(parent) {}
ResultModel::~ResultModel() = default;

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return fromBytes(line(index.row()));
    return {};
}

std::string_view ResultModel::stored(Ref r) const {
    const auto block = static_cast<std::size_t>((r & ~kNotAscii) >> 32);
    const auto offset = static_cast<std::size_t>((r >> 12) & 0xFFFFF);
    const auto length = static_cast<std::size_t>(r & 0xFFF);
    if (length == 0) return {};
    return {blocks_[block].get() + offset, length};
}

std::string_view ResultModel::line(int row) const {
    return stored(refs_.at(static_cast<std::size_t>(row)));
}

void ResultModel::changing() {
    if (batch_ && !batchChanged_) {
        batchChanged_ = true;
        beginResetModel();
    }
}

void ResultModel::clear() {
    changing();
    if (!batch_) beginResetModel();
    refs_.clear();
    refs_.shrink_to_fit();
    blocks_.clear();
    used_ = kBlockSize;
    dirty_ = false;
    if (!batch_) endResetModel();
}

namespace {

// A line's bytes into its block: sixteen at a time, the last sixteen overlapping
// (the compiler's inline copy of a short variable length is slow to start).
// Returns the OR of every byte, to tell ASCII lines at no extra cost.
inline std::uint64_t copyLine(char* to, const char* from, std::size_t n) {
    std::uint64_t any = 0;
    if (n >= 16) {
        std::uint64_t w[2];
        for (std::size_t i = 0; i + 16 < n; i += 16) {
            std::memcpy(w, from + i, 16);
            std::memcpy(to + i, w, 16);
            any |= w[0] | w[1];
        }
        std::memcpy(w, from + n - 16, 16);
        std::memcpy(to + n - 16, w, 16);
        any |= w[0] | w[1];
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
        any = a | b;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            to[i] = from[i];
            any |= static_cast<unsigned char>(from[i]);
        }
    }
    return any;
}

} // namespace

void ResultModel::add(std::string_view text) {
    if (text.size() > kMaxLine) text = text.substr(0, kMaxLine);
    changing();
    try {
        if (used_ + text.size() > kBlockSize) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize)); // not cleared
            used_ = 0;
        }
        // An empty line needs no block (there may be none yet): its ref is 0.
        const Ref ref =
            text.empty() ? 0
                         : (Ref(blocks_.size() - 1) << 32) | (Ref(used_) << 12) | Ref(text.size());
        if (!batch_ && !sorted_) beginInsertRows(QModelIndex(), count(), count());
        refs_.push_back(ref);
        if (!text.empty() && (copyLine(blocks_.back().get() + used_, text.data(), text.size()) &
                              0x8080808080808080ull))
            refs_.back() |= kNotAscii;
        used_ += text.size();
    } catch (const std::bad_alloc&) {
        throw insertError();
    }
    if (batch_) {
        dirty_ = dirty_ || sorted_;
    } else if (sorted_) {
        // A single line outside a batch: file it in its place.
        beginResetModel();
        sortLines();
        endResetModel();
    } else {
        endInsertRows();
    }
}

void ResultModel::setSorted() {
    if (sorted_) return;
    sorted_ = true;
    if (batch_) {
        changing();
        dirty_ = true;
        return;
    }
    beginResetModel();
    sortLines();
    endResetModel();
}

void ResultModel::beginBatch() {
    ++batch_;
}

void ResultModel::endBatch() {
    if (--batch_ > 0 || !batchChanged_) return;
    batchChanged_ = false;
    if (dirty_) sortLines();
    endResetModel();
}

namespace {

// One line being sorted: where its key is, and eight key bytes from the depth
// being sorted on, as one big-endian number (bytes past the end read as 0).
// The key of an ASCII line is the line lowered, so it is read from the line
// itself, lowered eight bytes at a time; other lines' keys are made once.
struct Item {
    std::uint64_t chunk;
    const char* key;
    std::uint32_t size;  // key bytes; the top bit: the key is an ASCII line, to be lowered
    std::uint32_t index; // in refs_
};
constexpr std::uint32_t kLower = 0x80000000u;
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
        // Every byte is below 0x80: adding without carries flags "A".."Z".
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
template <class Raw> class KeySorter {
  public:
    KeySorter(const Raw& raw, Item* spare) : raw_(raw), spare_(spare) {}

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
                                if (int c = raw_(a.index).compare(raw_(b.index))) return c < 0;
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

    const Raw& raw_;
    Item* spare_; // room for as many items as the whole sort
};

} // namespace

void ResultModel::sortLines() {
    dirty_ = false;
    const std::size_t n = refs_.size();
    if (n < 2) return;
    // Keys made once: an ASCII line is its own key (lowered as it is read); the
    // others get theirs from collationKey, kept in one string.
    // Scratch arrays are not cleared first: every item is written before use.
    const auto items = std::make_unique_for_overwrite<Item[]>(n);
    std::string folded;
    std::vector<std::size_t> foldedAt; // the items with a made key, then their offsets
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view line = stored(refs_[i]);
        const auto index = static_cast<std::uint32_t>(i);
        if (!(refs_[i] & kNotAscii)) {
            items[i] = {0, line.data(), static_cast<std::uint32_t>(line.size()) | kLower, index};
        } else {
            const std::size_t offset = folded.size();
            folded += collationKey(line);
            items[i] = {offset, nullptr, static_cast<std::uint32_t>(folded.size() - offset), index};
            foldedAt.push_back(i);
        }
    }
    for (const std::size_t i : foldedAt)
        items[i].key = folded.data() + items[i].chunk;
    foldedAt.clear();
    foldedAt.shrink_to_fit();

    const auto raw = [this](std::uint32_t i) { return stored(refs_[i]); };
    {
        const auto spare = std::make_unique_for_overwrite<Item[]>(n);
        KeySorter<decltype(raw)>(raw, spare.get()).sort(items.get(), items.get() + n, 0);
    }

    std::vector<Ref> ordered;
    ordered.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        ordered.push_back(refs_[items[i].index]);
    refs_.swap(ordered);
}

} // namespace melodex
