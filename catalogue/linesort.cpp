#include "catalogue/linesort.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>

#include "catalogue/collate.h"
#include "platform/bytes.h"
#include "platform/parallel.h"

namespace melodex {

namespace {

// One line being sorted: where its key is, and eight key bytes from the depth
// being sorted on, as one big-endian number (bytes past the end read as 0).
// The key of an ASCII line is the line lowered, so it is read from the line
// itself, lowered eight bytes at a time; other lines' keys are made once, when
// the sort first needs a byte past their ASCII start (which is their key's
// start, lowered): until then such a line is read as that start.
struct Item {
    std::uint64_t chunk;
    const char* key;
    std::uint32_t size;  // key bytes, and the flags below
    std::uint32_t index; // the line's number
};
constexpr std::uint32_t kLower = 0x80000000u;   // the key is ASCII line bytes, to be lowered
constexpr std::uint32_t kPartial = 0x40000000u; // only the key's ASCII start so far
constexpr std::uint32_t kSizeBits = ~(kLower | kPartial);
// A key never runs into the flags: one byte of a line folds to at most three
// key bytes (a Windows-1252 byte to a three-byte UTF-8 character).
static_assert(kMaxSortLine * 3 < kPartial);
// The chunks are read as little-endian numbers, then byte-swapped.
static_assert(std::endian::native == std::endian::little);

// How many key bytes there are from depth on, capped at 9 (the key goes on
// past these eight).
inline std::uint32_t remaining(const Item& it, std::size_t depth) {
    const std::size_t size = it.size & kSizeBits;
    return size <= depth ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(size - depth, 9));
}

// Whether the item's key must be made before it is read at depth: its ASCII
// start does not hold the nine bytes from there that tell its chunk and
// whether the key goes on past them.
inline bool needsKey(const Item& it, std::size_t depth) {
    return (it.size & kPartial) && (it.size & kSizeBits) < depth + 9;
}

inline std::uint64_t chunkAt(const Item& it, std::size_t depth) {
    const std::size_t size = it.size & kSizeBits;
    if (depth >= size) return 0;
    const std::size_t r = size - depth;
    std::uint64_t x = 0;
    if (r >= 8) // one load (a memcpy of a variable length would go through the stack)
        std::memcpy(&x, it.key + depth, 8);
    else
        for (std::size_t i = 0; i < r; ++i)
            x |= std::uint64_t(static_cast<unsigned char>(it.key[depth + i])) << (8 * i);
    if (it.size & kLower) x = lowerAsciiWord(x);
    return __builtin_bswap64(x);
}

// Lines of equal keys, as collateTie orders them: two ASCII lines by their
// bytes alone, having no accents.
inline int tieOf(const LineSource& lines, std::uint32_t a, std::uint32_t b) {
    if (lines.lineIsAscii(a) && lines.lineIsAscii(b))
        return lines.lineAt(a).compare(lines.lineAt(b));
    return collateTie(lines.lineAt(a), lines.lineAt(b));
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

// Makes an item's key in the room, from its line.
void makeKey(const LineSource& lines, SortRoom& room, Item& it) {
    const std::string_view key = room.makeKey(lines.lineAt(it.index));
    it.key = key.data();
    it.size = static_cast<std::uint32_t>(key.size());
}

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

// Orders items by key, equal keys by tieOf then by line number: eight
// key bytes at a time, one byte of them per counting pass (in place), each run
// of equal bytes ordered again on the next eight. Work waits in a list of its
// own rather than on the call stack, which keys of 12,000 bytes would overrun.
class KeySorter {
  public:
    // With `left`, a stretch that lies between leadEnd and tailStart is left
    // there instead of being ordered: the places before leadEnd and from
    // tailStart on end up final.
    // keys: where keys not yet made are made; without it, every key is made.
    KeySorter(const LineSource& lines, Shared* shared, SortRoom* keys = nullptr,
              Item* leadEnd = nullptr, Item* tailStart = nullptr, std::vector<Task>* left = nullptr)
        : lines_(lines), shared_(shared), keys_(keys), leadEnd_(leadEnd), tailStart_(tailStart),
          left_(left) {}

    void run(const Task& t) {
        stack_.push_back(t);
        drain();
    }
    // Stretches of their own, such as the ones a lead left: those of a size to
    // share go to the other thread as they would from a split.
    void runAll(const std::vector<Task>& tasks) {
        for (const Task& t : tasks)
            push(t.first, t.last, t.depth, static_cast<int>(t.below), t.fresh);
        drain();
    }

  private:
    void drain() {
        while (!stack_.empty()) {
            const Task next = stack_.back();
            stack_.pop_back();
            if (left_ && next.first >= leadEnd_ && next.last <= tailStart_)
                left_->push_back(next);
            else
                step(next);
        }
    }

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
                    if (needsKey(*it, depth)) makeKey(lines_, *keys_, *it);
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
        // Equal keys: their accents and raw bytes, then the line numbers.
        std::sort(first, last, [this](const Item& a, const Item& b) {
            if (int c = tieOf(lines_, a.index, b.index)) return c < 0;
            return a.index < b.index;
        });
    }

    const LineSource& lines_;
    Shared* shared_;
    SortRoom* keys_;
    Item* leadEnd_;
    Item* tailStart_;
    std::vector<Task>* left_;
    std::vector<Task> stack_;
};

// Whether a's key comes before b's (then their tie, then the line number):
// the order the counting passes give, one pair at a time.
bool itemBefore(const LineSource& lines, const Item& a, const Item& b) {
    for (std::size_t depth = 0;; depth += 8) {
        const std::uint64_t ca = chunkAt(a, depth), cb = chunkAt(b, depth);
        if (ca != cb) return ca < cb;
        const std::uint32_t ra = remaining(a, depth), rb = remaining(b, depth);
        if (ra != rb) return ra < rb;
        if (ra < 9) break;
    }
    if (int c = tieOf(lines, a.index, b.index)) return c < 0;
    return a.index < b.index;
}

// Orders the stretches, which hold n items in all.
void sortStretches(const LineSource& lines, const std::vector<Task>& tasks, std::uint32_t n) {
    if (n < kSharedSortLines || sharingThreads() < 2) {
        KeySorter(lines, nullptr).runAll(tasks);
        return;
    }
    // This thread splits, handing over stretches of at most a sixteenth of the
    // items; a helper takes them as they come, and this thread joins in once
    // the splitting is done. Both are done before the sort returns.
    Shared shared(std::max<std::ptrdiff_t>(n / 16, 1));
    auto takeShared = [&lines, &shared] {
        KeySorter sorter(lines, nullptr);
        Task t;
        while (shared.take(t))
            sorter.run(t);
    };
    HelperThreads helper(1, [&](unsigned) { takeShared(); });
    // The helper stops taking once the splitting is done, even when it fails.
    struct SplitDone {
        Shared& shared;
        ~SplitDone() { shared.splitDone(); }
    } splitDone{shared};
    KeySorter(lines, &shared).runAll(tasks);
    shared.splitDone();
    takeShared();
    helper.join();
}

} // namespace

SortRoom::SortRoom() = default;
SortRoom::~SortRoom() = default;

std::size_t SortRoom::bytes() const {
    return lines_ * sizeof(Item) + keysRoom_ + key_.capacity() + left_.capacity() * sizeof(Stretch);
}

std::string_view SortRoom::makeKey(std::string_view line) {
    key_.clear();
    appendCollationKey(key_, line);
    // The room was sized for every key when the order began: nothing moves.
    char* const at = reinterpret_cast<char*>(keys_.get()) + keysUsed_;
    std::memcpy(at, key_.data(), key_.size());
    keysUsed_ += key_.size();
    return {at, key_.size()};
}

void SortRoom::release() {
    items_.reset();
    lines_ = 0;
    std::vector<Stretch>().swap(left_);
    keys_.reset();
    keysUsed_ = keysRoom_ = 0;
    std::string().swap(key_);
}

std::uint32_t SortRoom::placed(std::uint32_t i) const {
    return reinterpret_cast<const Item*>(items_.get())[i].index;
}

std::uint32_t beginOrder(const LineSource& lines, SortRoom& room, std::uint32_t lead,
                         std::uint32_t tail) {
    room.left_.clear();
    const std::uint32_t n = lines.lineCount();
    if (n == 0) return 0;
    // Items not cleared first: every one is written before use.
    if (room.lines_ < n) {
        room.items_.reset();
        room.lines_ = 0;
        room.items_ = allocateBigBuffer(std::size_t(n) * sizeof(Item));
        room.lines_ = n;
    }
    Item* const items = reinterpret_cast<Item*>(room.items_.get());
    // An ASCII line is its own key, lowered as it is read; another is read as
    // its ASCII start until the sort needs more of its key.
    std::size_t otherBytes = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string_view line = lines.lineAt(i);
        if (lines.lineIsAscii(i)) {
            items[i] = {0, line.data(), static_cast<std::uint32_t>(line.size()) | kLower, i};
        } else {
            items[i] = {0, line.data(),
                        static_cast<std::uint32_t>(asciiPrefix(line)) | kLower | kPartial, i};
            otherBytes += line.size();
        }
    }
    // Room for all the keys still to be made, asked for now: they are made
    // while the sort runs, and must neither move nor fail for want of memory.
    room.keysUsed_ = 0;
    if (room.keysRoom_ < 3 * otherBytes) {
        room.keys_.reset();
        room.keysRoom_ = 0;
        room.keys_ = allocateBigBuffer(3 * otherBytes);
        room.keysRoom_ = 3 * otherBytes;
    }
    room.key_.reserve(3 * kMaxSortLine);
    // The stretches that hold a leading or trailing place are ordered down to
    // their last byte; the others are left as they are split off. This is done
    // on this thread alone: its first passes go over every item, which a
    // second thread could not share.
    std::vector<Task> left;
    KeySorter(lines, nullptr, &room, items + std::min(lead, n), items + (n - std::min(tail, n)),
              &left)
        .run({items, items + n, 0, 64, true});
    room.left_.reserve(left.size());
    std::uint32_t ready = n;
    for (const Task& t : left) {
        const auto first = static_cast<std::uint32_t>(t.first - items);
        room.left_.push_back(
            {first, static_cast<std::uint32_t>(t.last - items), t.depth, t.below, t.fresh});
        ready = std::min(ready, first);
    }
    return ready;
}

void finishOrder(const LineSource& lines, SortRoom& room) noexcept {
    if (room.left_.empty()) return;
    Item* const items = reinterpret_cast<Item*>(room.items_.get());
    // The keys still to be made, here on this thread: the sort that follows
    // may share its work.
    for (const SortRoom::Stretch& s : room.left_)
        for (Item* it = items + s.first; it != items + s.last; ++it)
            if (it->size & kPartial) makeKey(lines, room, *it);
    try {
        std::vector<Task> tasks;
        tasks.reserve(room.left_.size());
        std::uint32_t n = 0;
        for (const SortRoom::Stretch& s : room.left_) {
            tasks.push_back({items + s.first, items + s.last, s.depth, s.below, s.fresh});
            n += s.last - s.first;
        }
        sortStretches(lines, tasks, n);
    } catch (...) {
        // No memory for the work lists (or no thread): each stretch, whatever
        // the passes did to it, still holds its own items; comparisons need no
        // memory.
        for (const SortRoom::Stretch& s : room.left_)
            std::sort(items + s.first, items + s.last,
                      [&lines](const Item& a, const Item& b) { return itemBefore(lines, a, b); });
    }
    room.left_.clear();
}

void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order, SortRoom& room) {
    const std::uint32_t n = lines.lineCount();
    order.resize(n);
    // No lead: every stretch goes to the finish, which shares the work.
    beginOrder(lines, room, 0, 0);
    finishOrder(lines, room);
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = room.placed(i);
}

void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order) {
    SortRoom room;
    orderLines(lines, order, room);
}

} // namespace melodex
