#include "app/resultmodel.h"

#include <algorithm>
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
    const auto block = static_cast<std::size_t>(r >> 32);
    const auto offset = static_cast<std::size_t>((r >> 12) & 0xFFFFF);
    const auto length = static_cast<std::size_t>(r & 0xFFF);
    // An empty line may have been added before any block existed.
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

void ResultModel::add(std::string_view text) {
    if (text.size() > kMaxLine) text = text.substr(0, kMaxLine);
    changing();
    try {
        if (used_ + text.size() > kBlockSize) {
            blocks_.push_back(std::make_unique<char[]>(kBlockSize));
            used_ = 0;
        }
        const Ref ref = (Ref(blocks_.size() - 1) << 32) | (Ref(used_) << 12) | Ref(text.size());
        if (!batch_ && !sorted_) beginInsertRows(QModelIndex(), count(), count());
        refs_.push_back(ref);
        if (!text.empty()) std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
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
    std::memcpy(&x, it.key + depth, r >= 8 ? 8 : r);
    if (it.size & kLower) {
        // Every byte is below 0x80: adding without carries flags "A".."Z".
        const std::uint64_t ones = 0x0101010101010101ull;
        const std::uint64_t upper =
            (x + ones * (0x80 - 'A')) & ~(x + ones * (0x80 - 'Z' - 1)) & (ones * 0x80);
        x |= upper >> 2;
    }
    return __builtin_bswap64(x);
}

bool isAscii(std::string_view s) {
    std::size_t i = 0;
    std::uint64_t any = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, s.data() + i, 8);
        any |= x;
    }
    for (; i < s.size(); ++i)
        any |= static_cast<unsigned char>(s[i]);
    return (any & 0x8080808080808080ull) == 0;
}

// Sorts items by key, equal keys by raw line bytes then by index: eight key
// bytes at a time, each run of equal bytes sorted again on the next eight.
template <class Raw> class KeySorter {
  public:
    explicit KeySorter(const Raw& raw) : raw_(raw) {}

    void sort(Item* first, Item* last, std::size_t depth) {
        for (;;) {
            const std::size_t n = static_cast<std::size_t>(last - first);
            if (n < 2) return;
            bool same = true;
            for (Item* it = first; it != last; ++it) {
                if (last - it > 8) __builtin_prefetch(it[8].key + depth);
                it->chunk = chunkAt(*it, depth);
                same = same && it->chunk == first->chunk;
            }
            const std::uint32_t rem0 = remaining(*first, depth);
            if (same) {
                for (Item* it = first; it != last && same; ++it)
                    same = remaining(*it, depth) == rem0;
            }
            if (same && rem0 == 9) { // a stretch shared by all: straight on
                depth += 8;
                continue;
            }
            if (!same)
                std::sort(first, last, [depth](const Item& a, const Item& b) {
                    return a.chunk != b.chunk ? a.chunk < b.chunk
                                              : remaining(a, depth) < remaining(b, depth);
                });
            for (Item* run = first; run != last;) {
                const std::uint32_t rem = remaining(*run, depth);
                Item* end = run + 1;
                while (end != last && end->chunk == run->chunk && remaining(*end, depth) == rem)
                    ++end;
                if (end - run > 1) {
                    if (rem == 9)
                        sort(run, end, depth + 8);
                    else // equal keys
                        std::sort(run, end, [this](const Item& a, const Item& b) {
                            if (int c = raw_(a.index).compare(raw_(b.index))) return c < 0;
                            return a.index < b.index;
                        });
                }
                run = end;
            }
            return;
        }
    }

  private:
    const Raw& raw_;
};

} // namespace

void ResultModel::sortLines() {
    dirty_ = false;
    const std::size_t n = refs_.size();
    if (n < 2) return;
    // Keys made once: an ASCII line is its own key (lowered as it is read); the
    // others get theirs from collationKey, kept in one string.
    std::vector<Item> items(n);
    std::string folded;
    std::vector<std::size_t> foldedAt; // the items with a made key, then their offsets
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view line = stored(refs_[i]);
        const auto index = static_cast<std::uint32_t>(i);
        if (isAscii(line)) {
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
    KeySorter<decltype(raw)>(raw).sort(items.data(), items.data() + n, 0);

    std::vector<Ref> ordered(n);
    for (std::size_t i = 0; i < n; ++i)
        ordered[i] = refs_[items[i].index];
    refs_.swap(ordered);
}

} // namespace melodex
