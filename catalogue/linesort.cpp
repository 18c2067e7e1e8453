#include "catalogue/linesort.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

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

// A stretch of items to order. Fresh: ordered by their keys from depth on, their
// chunks not yet read. Otherwise their chunks (at depth) are read and agree on
// every byte above `below`: ordered by the bytes under it, then deeper.
struct Task {
    Item* first;
    Item* last;
    std::uint32_t depth;
    std::uint32_t below; // 64: fresh or no byte known to agree
    bool fresh;
};

constexpr std::ptrdiff_t kFew = 32;   // ordered by insertion up to this many
constexpr std::ptrdiff_t kAhead = 24; // key bytes asked for this many items ahead

// The tasks two threads share: one thread splits the items and hands over the
// stretches that are neither too large nor too small; both then take them.
class Shared {
  public:
    explicit Shared(std::ptrdiff_t most) : most_(most) {}
    // Whether a stretch of n items goes to the shared list.
    bool wants(std::ptrdiff_t n) const { return n >= kLeast && n <= most_; }
    void put(const Task& t) {
        {
            std::lock_guard<std::mutex> lock(m_);
            tasks_.push_back(t);
        }
        cv_.notify_one();
    }
    // The next shared task; false once splitting has ended and none is left.
    bool take(Task& t) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return !tasks_.empty() || done_; });
        if (tasks_.empty()) return false;
        t = tasks_.back();
        tasks_.pop_back();
        return true;
    }
    void splitDone() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
    }

  private:
    static constexpr std::ptrdiff_t kLeast = 512;
    const std::ptrdiff_t most_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Task> tasks_;
    bool done_ = false;
};

// Orders items by key, equal keys by raw line bytes then by line number: eight
// key bytes at a time, one byte of them per counting pass (in place), each run
// of equal bytes ordered again on the next eight. Work waits in a list of its
// own rather than on the call stack, which keys of 12,000 bytes would overrun.
class KeySorter {
  public:
    KeySorter(const LineSource& lines, Shared* shared) : lines_(lines), shared_(shared) {}

    void run(const Task& t) {
        stack_.push_back(t);
        while (!stack_.empty()) {
            const Task next = stack_.back();
            stack_.pop_back();
            step(next);
        }
    }

  private:
    void push(Item* first, Item* last, std::size_t depth, int below, bool fresh) {
        const Task t{first, last, static_cast<std::uint32_t>(depth),
                     static_cast<std::uint32_t>(below), fresh};
        if (shared_ && shared_->wants(last - first))
            shared_->put(t);
        else
            stack_.push_back(t);
    }

    void step(Task t) {
        Item* const first = t.first;
        Item* const last = t.last;
        const std::ptrdiff_t n = last - first;
        if (n < 2) return;
        std::size_t depth = t.depth;
        std::uint64_t any = 0, all = ~std::uint64_t(0);
        if (t.fresh) {
            for (;;) {
                any = 0, all = ~std::uint64_t(0);
                for (Item* it = first; it != last; ++it) {
                    if (last - it > kAhead) __builtin_prefetch(it[kAhead].key + depth);
                    it->chunk = chunkAt(*it, depth);
                    any |= it->chunk;
                    all &= it->chunk;
                }
                if (any != all) break;
                bool full = true; // every key goes on past these eight bytes
                for (Item* it = first; it != last && full; ++it)
                    full = remaining(*it, depth) == 9;
                if (!full) break;
                depth += 8; // a stretch shared by all: straight on
            }
        } else {
            for (Item* it = first; it != last; ++it) {
                any |= it->chunk;
                all &= it->chunk;
            }
        }
        if (n <= kFew) return byInsertion(first, last, depth);
        const std::uint64_t below =
            t.below >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << t.below) - 1;
        const std::uint64_t differs = (any ^ all) & below;
        if (differs == 0) return equalChunks(first, last, depth);
        byByte(first, last, 56 - (std::countl_zero(differs) & ~7), depth);
    }

    // One counting pass on the chunk byte at shift, in place (American flag
    // order); each bucket goes on to the bytes under it.
    void byByte(Item* first, Item* last, int shift, std::size_t depth) {
        std::uint32_t count[256] = {};
        for (Item* it = first; it != last; ++it)
            ++count[(it->chunk >> shift) & 0xFF];
        Item* next[256];
        Item* end[256];
        Item* at = first;
        for (int k = 0; k < 256; ++k) {
            next[k] = at;
            at += count[k];
            end[k] = at;
        }
        for (unsigned k = 0; k < 256; ++k) {
            while (next[k] != end[k]) {
                Item v = *next[k];
                unsigned b = (v.chunk >> shift) & 0xFF;
                while (b != k) {
                    std::swap(v, *next[b]++);
                    b = (v.chunk >> shift) & 0xFF;
                }
                *next[k]++ = v;
            }
        }
        Item* from = first;
        for (int k = 0; k < 256; ++k) {
            Item* to = from + count[k];
            if (to - from > 1) push(from, to, depth, shift, false);
            from = to;
        }
    }

    // Few items: insertion by chunk, then by where the key ends.
    void byInsertion(Item* first, Item* last, std::size_t depth) {
        for (Item* it = first + 1; it != last; ++it) {
            const Item x = *it;
            const std::uint32_t rx = remaining(x, depth);
            Item* j = it;
            for (; j != first && (j[-1].chunk > x.chunk ||
                                  (j[-1].chunk == x.chunk && remaining(j[-1], depth) > rx));
                 --j)
                *j = j[-1];
            *j = x;
        }
        for (Item* run = first; run != last;) {
            Item* end = run + 1;
            const std::uint32_t r = remaining(*run, depth);
            while (end != last && end->chunk == run->chunk && remaining(*end, depth) == r)
                ++end;
            sameEight(run, end, r, depth);
            run = end;
        }
    }

    // Equal chunks: the shorter key first, then on to the next eight bytes.
    void equalChunks(Item* first, Item* last, std::size_t depth) {
        const std::uint32_t r0 = remaining(*first, depth);
        bool same = true;
        for (Item* it = first + 1; it != last && same; ++it)
            same = remaining(*it, depth) == r0;
        if (!same)
            std::sort(first, last, [depth](const Item& a, const Item& b) {
                return remaining(a, depth) < remaining(b, depth);
            });
        for (Item* run = first; run != last;) {
            Item* end = run + 1;
            const std::uint32_t r = remaining(*run, depth);
            while (end != last && remaining(*end, depth) == r)
                ++end;
            sameEight(run, end, r, depth);
            run = end;
        }
    }

    // Items whose keys agree up to depth + 8 and have r bytes from depth on.
    void sameEight(Item* first, Item* last, std::uint32_t r, std::size_t depth) {
        if (last - first < 2) return;
        if (r == 9) {
            push(first, last, depth + 8, 64, true);
            return;
        }
        // Equal keys: the raw bytes, then the line numbers.
        std::sort(first, last, [this](const Item& a, const Item& b) {
            if (int c = lines_.lineAt(a.index).compare(lines_.lineAt(b.index))) return c < 0;
            return a.index < b.index;
        });
    }

    const LineSource& lines_;
    Shared* shared_;
    std::vector<Task> stack_;
};

void sortItems(const LineSource& lines, Item* items, std::uint32_t n) {
    const Task all{items, items + n, 0, 64, true};
    if (n < kSharedSortLines || std::thread::hardware_concurrency() < 2) {
        KeySorter(lines, nullptr).run(all);
        return;
    }
    // This thread splits, handing over stretches of at most a sixteenth of the
    // items; a helper takes them as they come, and this thread joins in once
    // the splitting is done. Both are done before the sort returns.
    Shared shared(std::max<std::ptrdiff_t>(n / 16, 1));
    std::exception_ptr helperError;
    auto takeShared = [&lines, &shared] {
        KeySorter sorter(lines, nullptr);
        Task t;
        while (shared.take(t))
            sorter.run(t);
    };
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                takeShared();
            } catch (...) {
                helperError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: this one does it all.
    }
    struct Join {
        Shared& shared;
        std::thread& helper;
        ~Join() {
            shared.splitDone();
            if (helper.joinable()) helper.join();
        }
    } join{shared, helper};
    KeySorter(lines, &shared).run(all);
    shared.splitDone();
    takeShared();
    if (helper.joinable()) helper.join();
    if (helperError) std::rethrow_exception(helperError);
}

} // namespace

SortRoom::SortRoom() = default;
SortRoom::~SortRoom() = default;

std::size_t SortRoom::bytes() const {
    return lines_ * sizeof(Item) + keysRoom_ + key_.capacity() +
           made_.capacity() * sizeof(std::uint32_t);
}

void SortRoom::appendKey(std::string_view key) {
    if (keysRoom_ - keysUsed_ < key.size()) {
        // Grown by doubling, in a big buffer: few page faults however large.
        const std::size_t room =
            std::max({keysRoom_ * 2, keysUsed_ + key.size(), std::size_t(1) << 16});
        BigBuffer grown = allocateBigBuffer(room);
        if (keysUsed_) std::memcpy(grown.get(), keys_.get(), keysUsed_);
        keys_ = std::move(grown);
        keysRoom_ = room;
    }
    std::memcpy(keys_.get() + keysUsed_, key.data(), key.size());
    keysUsed_ += key.size();
}

void SortRoom::release() {
    items_.reset();
    lines_ = 0;
    keys_.reset();
    keysUsed_ = keysRoom_ = 0;
    std::string().swap(key_);
    std::vector<std::uint32_t>().swap(made_);
}

void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order, SortRoom& room) {
    const std::uint32_t n = lines.lineCount();
    order.resize(n);
    if (n < 2) {
        if (n == 1) order[0] = 0;
        return;
    }
    // Items not cleared first: every one is written before use.
    if (room.lines_ < n) {
        room.items_.reset();
        room.lines_ = 0;
        room.items_ = allocateBigBuffer(std::size_t(n) * sizeof(Item));
        room.lines_ = n;
    }
    Item* const items = reinterpret_cast<Item*>(room.items_.get());
    // Keys made once: an ASCII line is its own key (lowered as it is read); the
    // others get theirs from the collation, one after another in one string.
    std::vector<std::uint32_t>& made = room.made_;
    room.keysUsed_ = 0;
    made.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string_view line = lines.lineAt(i);
        if (lines.lineIsAscii(i)) {
            items[i] = {0, line.data(), static_cast<std::uint32_t>(line.size()) | kLower, i};
        } else {
            // The offset waits in chunk until the keys stop moving.
            room.key_.clear();
            appendCollationKey(room.key_, line);
            const std::size_t offset = room.keysUsed_;
            room.appendKey(room.key_);
            items[i] = {offset, nullptr, static_cast<std::uint32_t>(room.key_.size()), i};
            made.push_back(i);
        }
    }
    for (const std::uint32_t i : made)
        items[i].key = reinterpret_cast<const char*>(room.keys_.get()) + items[i].chunk;
    sortItems(lines, items, n);
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = items[i].index;
}

void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order) {
    SortRoom room;
    orderLines(lines, order, room);
}

} // namespace melodex
