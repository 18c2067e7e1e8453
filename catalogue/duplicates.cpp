#include "catalogue/duplicates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "catalogue/collate.h"
#include "catalogue/entry.h"
#include "catalogue/linesort.h"
#include "catalogue/tagfile.h"
#include "platform/bigbuffer.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/pathtext.h"

namespace melodex {

namespace {

bool isPunctuation(char32_t c) {
    return (c >= 0x80 && c < 0xC0) || c == 0xD7 || c == 0xF7 ||
           (c >= 0x300 && c < 0x370) ||   // combining accents (a decomposed "é")
           (c >= 0x2000 && c < 0x2070) || // general punctuation
           (c >= 0x2E00 && c < 0x2E80) || (c >= 0x3000 && c < 0x3040) ||
           (c >= 0xFE30 && c < 0xFE70) || (c >= 0xFF00 && c < 0xFF10) || c == 0xFEFF;
}

inline std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

// A hash of the bytes with ASCII letters lowered: a lowered text hashes as
// its original.
std::uint32_t loweredHash(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ lowerAsciiWord(w)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    if (i < s.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        h = (h ^ lowerAsciiWord(w)) * 0x9E3779B97F4A7C15ull;
    }
    return static_cast<std::uint32_t>(mix(h) >> 32);
}

// What follows the last "\\", "/" or ":" (names are short: looked for from the end).
std::string_view fileNameOf(std::string_view line) {
    std::size_t i = line.size();
#ifdef __SSE2__
    const __m128i back = _mm_set1_epi8('\\'), slash = _mm_set1_epi8('/'),
                  colon = _mm_set1_epi8(':');
    for (; i >= 16; i -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i - 16));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, back), _mm_cmpeq_epi8(v, slash)),
                         _mm_cmpeq_epi8(v, colon));
        if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(hit)))
            return line.substr(i - 16 + static_cast<std::size_t>(31 - __builtin_clz(m)) + 1);
    }
#endif
    for (; i > 0; --i) {
        const char c = line[i - 1];
        if (c == '\\' || c == '/' || c == ':') return line.substr(i);
    }
    return line;
}

bool sameName(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return equalsIgnoringAsciiCase(a, b);
    return nameMatchKey(a) == nameMatchKey(b);
}

// Numbers with line numbers in their bottom half: ordered by their top half,
// whose values take `bits` bits at most, in stable counting passes of 11 bits,
// so equal keys come side by side in the order they were given.
void sortByHash(BigVector<std::uint64_t>& items, int bits = 32) {
    BigVector<std::uint64_t> other(items.size());
    for (int shift = 32; shift < 32 + bits; shift += 11) {
        std::vector<std::uint32_t> counts(2049, 0);
        for (const std::uint64_t v : items)
            ++counts[((v >> shift) & 0x7FF) + 1];
        for (std::size_t k = 1; k < counts.size(); ++k)
            counts[k] += counts[k - 1];
        for (const std::uint64_t v : items)
            other[counts[(v >> shift) & 0x7FF]++] = v;
        items.swap(other);
    }
}

// Runs a on this thread and b beside it on a second one when worth it and a
// core is there for it (else after a), both to their end; a failure of
// either is rethrown, a's first.
template <class A, class B> void sideBySide(bool worthIt, A&& a, B&& b) {
    std::exception_ptr bFailed;
    std::thread other;
    if (worthIt && std::thread::hardware_concurrency() > 1) {
        try {
            other = std::thread([&b, &bFailed] {
                try {
                    b();
                } catch (...) {
                    bFailed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: b runs after a.
        }
    }
    try {
        a();
    } catch (...) {
        if (other.joinable()) other.join();
        throw;
    }
    if (other.joinable())
        other.join();
    else
        b();
    if (bFailed) std::rethrow_exception(bFailed);
}

// Each disc met, numbered in the order met; its name is a view into the
// lines, which outlive it. Lines come disc by disc: the last one is asked
// again most.
class DiscNumbers {
  public:
    std::uint32_t of(std::string_view disc) {
        if (known_ && disc == last_) return lastNumber_;
        const auto [at, added] = numbers_.try_emplace(disc, std::uint32_t(numbers_.size()));
        known_ = true;
        last_ = disc;
        lastNumber_ = at->second;
        return lastNumber_;
    }

  private:
    std::unordered_map<std::string_view, std::uint32_t> numbers_;
    bool known_ = false;
    std::string_view last_;
    std::uint32_t lastNumber_ = 0;
};

struct Unions {
    BigVector<std::uint32_t> parent;
    BigVector<std::uint8_t> joined; // 1 for a line joined to another
    explicit Unions(std::uint32_t n) : parent(n), joined(n, 0) {
        std::iota(parent.begin(), parent.end(), 0u);
    }
    std::uint32_t find(std::uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    void join(std::uint32_t a, std::uint32_t b) {
        if (a == b) return;
        joined[a] = joined[b] = 1;
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

// The runs of equal hashes, each as its line numbers.
template <class F> void forEachRun(const BigVector<std::uint64_t>& items, F&& f) {
    std::vector<std::uint32_t> run;
    for (std::size_t i = 0; i < items.size();) {
        std::size_t j = i + 1;
        while (j < items.size() && (items[j] >> 32) == (items[i] >> 32))
            ++j;
        if (j - i > 1) {
            run.clear();
            for (std::size_t k = i; k < j; ++k)
                run.push_back(static_cast<std::uint32_t>(items[k]));
            f(run);
        }
        i = j;
    }
}

// Each line's name hash and, when tagged(run, j), its tag hash, each with the
// line's number (run after run, from 0), then both lists ordered by hash
// (stably; the two side by side when there is a core for each).
template <class Runs, class Tagged>
void orderedHashes(const Runs& runs, Tagged&& tagged, BigVector<std::uint64_t>& names,
                   BigVector<std::uint64_t>& tags) {
    std::size_t n = 0, withTags = 0;
    for (const auto& r : runs) {
        n += r.lines();
        for (std::uint32_t j = 0; j < r.lines(); ++j)
            withTags += tagged(r, j);
    }
    if (n > 0xFFFFFFFFu) throw std::bad_alloc(); // lines are numbered in 32 bits
    names.reserve(n);
    tags.reserve(withTags);
    std::uint64_t line = 0;
    for (const auto& r : runs)
        for (std::uint32_t j = 0; j < r.lines(); ++j, ++line) {
            names.push_back((std::uint64_t(r.nameHash[j]) << 32) | line);
            if (tagged(r, j)) tags.push_back((std::uint64_t(r.tagHash[j]) << 32) | line);
        }
    sideBySide(
        tags.size() >= (1u << 14), [&names] { sortByHash(names); }, [&tags] { sortByHash(tags); });
}

// The room forEachEqualKey works in, kept from one run to the next.
struct EqualKeyRoom {
    struct Keyed {
        std::string_view key;
        std::uint32_t line;
    };
    std::vector<Keyed> keyed;
    std::vector<std::uint32_t> same;
};

// The run's lines in groups of equal exact keys (hashes may collide).
template <class KeyOf, class F>
void forEachEqualKey(const std::vector<std::uint32_t>& run, EqualKeyRoom& room, KeyOf&& keyOf,
                     F&& f) {
    using Keyed = EqualKeyRoom::Keyed;
    std::vector<std::uint32_t>& same = room.same;
    if (run.size() == 2) { // the usual run: two copies, or a collision
        if (keyOf(run[0]) == keyOf(run[1])) f(run);
        return;
    }
    std::vector<Keyed>& keyed = room.keyed;
    keyed.clear();
    for (const std::uint32_t line : run)
        keyed.push_back({keyOf(line), line});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int c = a.key.compare(b.key);
        return c < 0 || (c == 0 && a.line < b.line);
    });
    for (std::size_t i = 0; i < keyed.size();) {
        std::size_t j = i + 1;
        while (j < keyed.size() && keyed[j].key == keyed[i].key)
            ++j;
        if (j - i > 1) {
            same.clear();
            for (std::size_t k = i; k < j; ++k)
                same.push_back(keyed[k].line);
            f(same);
        }
        i = j;
    }
}

// A line's artist and title keys, one after the other with a NUL between, into
// out; false (out as it was) when it has no facts or either key is empty.
bool appendTagKeys(std::string& out, const SongFacts& facts) {
    const std::size_t was = out.size();
    appendTagMatchKey(out, facts.artist);
    const std::size_t title = out.size() + 1;
    out += '\0';
    appendTagMatchKey(out, facts.title);
    if (title == was + 1 || out.size() == title) {
        out.resize(was);
        return false;
    }
    return true;
}

} // namespace

bool songFactsOf(std::string_view tagFields, SongFacts& facts) {
    std::string_view f[9];
    SongTags numbers;
    if (!splitTagFields(tagFields, f, numbers)) return false;
    facts.artist = f[0];
    facts.title = f[1];
    facts.size = numbers.size;
    return true;
}

namespace {

// An ASCII byte as a tag key keeps it: letters lowered, digits as they are,
// anything else 0 (left out).
constexpr std::array<char, 128> kAsciiKey = [] {
    std::array<char, 128> t{};
    for (char c = '0'; c <= '9'; ++c)
        t[static_cast<unsigned char>(c)] = c;
    for (char c = 'a'; c <= 'z'; ++c) {
        t[static_cast<unsigned char>(c)] = c;
        t[static_cast<unsigned char>(c - 'a' + 'A')] = c;
    }
    return t;
}();

// The collation's fold, without punctuation.
void appendKeyChar(std::string& out, char32_t c) {
    if (c < 0x80) {
        if (const char k = kAsciiKey[c]) out += k;
    } else if (!isPunctuation(c)) {
        appendFolded(out, c);
    }
}

} // namespace

void appendTagMatchKey(std::string& out, std::string_view text) {
    // Read as the list reads it: UTF-8 when it is, else Windows-1252.
    if (!isUtf8(text)) {
        for (const char b : text)
            appendKeyChar(out, cp1252ToUnicode(static_cast<unsigned char>(b)));
        return;
    }
    // UTF-8: the key is never longer than the text by more than half (see
    // foldChar), so it is written into room made once; what is not used is
    // cut off at the end.
    const std::size_t was = out.size();
    out.resize(was + text.size() + text.size() / 2);
    char* const begin = out.data() + was;
    char* p = begin;
    for (std::size_t k = 0; k < text.size();) {
        const auto b = static_cast<unsigned char>(text[k]);
        if (b < 0x80) {
            *p = kAsciiKey[b];
            p += *p != 0;
            ++k;
            continue;
        }
        const std::size_t n = utf8Length(b);
        const char32_t c = utf8CodePoint(text.data() + k, n);
        k += n;
        if (!isPunctuation(c)) p += foldChar(c, p);
    }
    out.resize(was + std::size_t(p - begin));
}

std::string tagMatchKey(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendTagMatchKey(out, text);
    return out;
}

std::string nameMatchKey(std::string_view line) {
    const std::string_view name = fileNameOf(line);
    std::string out;
    out.reserve(name.size());
    forEachShownChar(name, [&out](char32_t c) { appendUtf8(out, lowerCase(c)); });
    return out;
}

namespace {
constexpr std::uint8_t kKnown = 1;  // the line has facts
constexpr std::uint8_t kTagged = 2; // and an artist and a title that decide its sameness
} // namespace

namespace {

std::uint32_t nameHashOf(std::string_view line) {
    const std::string_view name = fileNameOf(line);
    return isAscii(name) ? loweredHash(name) : loweredHash(nameMatchKey(name));
}

} // namespace

void LineHashes::look(std::string_view line, const SongFacts* facts) {
    nameHash_.push_back(nameHashOf(line));
    key_.clear();
    const bool tagged = facts && appendTagKeys(key_, *facts);
    tagHash_.push_back(tagged ? loweredHash(key_) : 0);
    tagged_.push_back(tagged ? 1 : 0);
    sizes_.push_back(facts ? facts->size : -1);
}

HashedLines LineHashes::keep(Arena& arena) {
    HashedLines kept;
    kept.nameHash = arena.copy(std::span<const std::uint32_t>(nameHash_));
    kept.tagHash = arena.copy(std::span<const std::uint32_t>(tagHash_));
    kept.tagged = arena.copy(std::span<const std::uint8_t>(tagged_));
    kept.sizes = arena.copy(std::span<const std::int64_t>(sizes_));
    clear();
    return kept;
}

void LineHashes::clear() {
    nameHash_.clear();
    tagHash_.clear();
    tagged_.clear();
    sizes_.clear();
}

BigVector<std::uint8_t> sharedHashes(const std::vector<HashedLines>& runs) {
    BigVector<std::uint64_t> names, tags;
    orderedHashes(
        runs, [](const HashedLines& r, std::uint32_t j) { return r.tagged[j] != 0; }, names, tags);
    const std::size_t n = names.size();
    // Each line's size and whether it is tagged, by its number.
    BigVector<std::int64_t> sizes;
    BigVector<std::uint8_t> tagged;
    sizes.reserve(n);
    tagged.reserve(n);
    for (const HashedLines& r : runs) {
        sizes.insert(sizes.end(), r.sizes.begin(), r.sizes.end());
        tagged.insert(tagged.end(), r.tagged.begin(), r.tagged.end());
    }
    BigVector<std::uint8_t> shared(n, 0);
    // Equal tags: every line of a run of equal tag hashes.
    forEachRun(tags, [&](const std::vector<std::uint32_t>& lines) {
        for (const std::uint32_t line : lines)
            shared[line] = 1;
    });
    BigVector<std::uint64_t>().swap(tags);
    // Equal names: the lines of a run that their name makes one with another.
    struct Member {
        std::int64_t size;
        bool tagged;
        std::uint32_t line;
    };
    std::vector<Member> run;
    forEachRun(names, [&](const std::vector<std::uint32_t>& lines) {
        run.clear();
        for (const std::uint32_t line : lines)
            run.push_back({sizes[line], tagged[line] != 0, line});
        // Sizes in classes, unknown (-1) first: what each class holds,
        // tagged or not, and what the unknown sizes hold.
        std::sort(run.begin(), run.end(),
                  [](const Member& a, const Member& b) { return a.size < b.size; });
        std::size_t unknown = 0, unknownUntagged = 0, untagged = 0;
        for (const Member& m : run) {
            untagged += !m.tagged;
            if (m.size < 0) {
                ++unknown;
                unknownUntagged += !m.tagged;
            }
        }
        for (std::size_t a = 0; a < run.size();) {
            std::size_t b = a + 1;
            while (b < run.size() && run[b].size == run[a].size)
                ++b;
            std::size_t classUntagged = 0;
            for (std::size_t k = a; k < b; ++k)
                classUntagged += !run[k].tagged;
            for (std::size_t k = a; k < b; ++k) {
                const Member& m = run[k];
                bool fellow;
                if (m.size < 0)
                    fellow = !m.tagged || untagged > 0;
                else if (!m.tagged)
                    fellow = b - a > 1 || unknown > 0;
                else
                    fellow = classUntagged + unknownUntagged > 0;
                if (fellow) shared[m.line] = 1;
            }
            a = b;
        }
    });
    return shared;
}

void SongLooks::look(std::string_view line, const SongFacts* facts) {
    nameHash_.push_back(nameHashOf(line));
    sizes_.push_back(facts ? facts->size : -1);
    facts_.push_back(facts ? kKnown : 0);
    tagHash_.push_back(0);
    keyAt_.push_back(0);
    if (!facts) return;
    const std::size_t at = keys_.size();
    // Offsets are kept in 32 bits: far more than a catalogue's tags take.
    if (at > 0xFFFFFFFFu - 0x10000u) throw std::bad_alloc();
    if (!appendTagKeys(keys_, *facts)) return;
    tagHash_.back() = loweredHash(std::string_view(keys_).substr(at));
    keys_ += '\x01';
    facts_.back() |= kTagged;
    keyAt_.back() = std::uint32_t(at);
}

LookedLines SongLooks::keep(Arena& arena, Arena& keyArena) {
    LookedLines kept;
    kept.nameHash = arena.copy(std::span<const std::uint32_t>(nameHash_));
    kept.tagHash = arena.copy(std::span<const std::uint32_t>(tagHash_));
    kept.keyAt = keyArena.copy(std::span<const std::uint32_t>(keyAt_));
    kept.sizes = arena.copy(std::span<const std::int64_t>(sizes_));
    kept.facts = arena.copy(std::span<const std::uint8_t>(facts_));
    const std::span<const char> keys = keyArena.copy(std::span<const char>(keys_));
    kept.keys = std::string_view(keys.data(), keys.size());
    clear();
    return kept;
}

void SongLooks::clear() {
    for (auto* v : {&nameHash_, &tagHash_, &keyAt_})
        v->clear();
    sizes_.clear();
    facts_.clear();
    keys_.clear();
}

DuplicateFinder::DuplicateFinder(const SongSource& songs, std::vector<LookedLines> runs,
                                 std::vector<Arena> rooms, std::vector<Arena> keyRooms)
    : songs_(songs), runs_(std::move(runs)), rooms_(std::move(rooms)),
      keyRooms_(std::move(keyRooms)) {
    std::size_t n = 0;
    for (const LookedLines& r : runs_) {
        runStart_.push_back(std::uint32_t(n));
        n += r.lines();
    }
    if (n != songs.songCount()) throw std::logic_error("the looks do not cover the lines");
}

std::string_view DuplicateFinder::tagKeys(std::uint32_t line) const {
    const std::size_t r = std::size_t(std::upper_bound(runStart_.begin(), runStart_.end(), line) -
                                      runStart_.begin()) -
                          1;
    const LookedLines& run = runs_[r];
    const std::string_view rest = run.keys.substr(run.keyAt[line - runStart_[r]]);
    return rest.substr(0, rest.find('\x01'));
}

DuplicateGroups findDuplicates(const SongSource& songs) {
    SongLooks looks;
    SongFacts facts;
    for (std::uint32_t i = 0; i < songs.songCount(); ++i)
        looks.look(songs.songLine(i), songs.songFacts(i, facts) ? &facts : nullptr);
    std::vector<Arena> rooms(1), keyRooms(1);
    std::vector<LookedLines> runs{looks.keep(rooms[0], keyRooms[0])};
    DuplicateFinder finder(songs, std::move(runs), std::move(rooms), std::move(keyRooms));
    return finder.finish();
}

DuplicateGroups DuplicateFinder::finish() {
    const SongSource& songs = songs_;
    const std::uint32_t n = songs.songCount();
    // Hashes with line numbers, sorted stably by hash: equal hashes keep the
    // lines' order.
    BigVector<std::uint64_t> names, tags;
    orderedHashes(
        runs_, [](const LookedLines& r, std::uint32_t j) { return (r.facts[j] & kTagged) != 0; },
        names, tags);
    sizes_.reserve(n);
    facts_.reserve(n);
    for (const LookedLines& r : runs_) {
        sizes_.insert(sizes_.end(), r.sizes.begin(), r.sizes.end());
        facts_.insert(facts_.end(), r.facts.begin(), r.facts.end());
    }
    // What is left of the runs: their tags' keys, until they are compared.
    for (LookedLines& r : runs_)
        r.nameHash = r.tagHash = {}, r.sizes = {}, r.facts = {};
    rooms_.clear();

    // Which run of equal name hashes each line is in; its first line is its head.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    BigVector<std::uint32_t> runOf(n, kNone);
    // Runs lie side by side in names: each is where it starts, up to the next.
    std::vector<std::uint32_t> runStart;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t j = i + 1;
        while (j < names.size() && (names[j] >> 32) == (names[i] >> 32))
            ++j;
        if (j - i > 1) {
            for (std::size_t k = i; k < j; ++k)
                runOf[std::uint32_t(names[k])] = std::uint32_t(runStart.size());
            runStart.push_back(std::uint32_t(i));
        }
        i = j;
    }
    const auto head = [&](std::uint32_t r) { return std::uint32_t(names[runStart[r]]); };
    const auto runEnd = [&](std::uint32_t r) {
        std::size_t end = runStart[r] + 1;
        while (end < names.size() && (names[end] >> 32) == (names[runStart[r]] >> 32))
            ++end;
        return end;
    };
    // One pass over the lines in their order, the text read from the front as
    // it lies in memory: each line's name against its head's, and its disc.
    // The heads' names lowered, one after another.
    std::string headKeys;
    std::vector<std::uint32_t> headKeyAt(runStart.size(), 0), headKeyLength(runStart.size(), 0);
    const auto headKey = [&](std::uint32_t r) {
        return std::string_view(headKeys).substr(headKeyAt[r], headKeyLength[r]);
    };
    BigVector<std::uint8_t> likeHead(n, 0);
    BigVector<std::uint32_t> discNo(n, 0);
    DiscNumbers discs;
    const auto lookAtNames = [&] {
        for (std::uint32_t line = 0; line < n; ++line) {
            const std::uint32_t r = runOf[line];
            if (r == kNone) continue;
            const std::string_view text = songs.songLine(line);
            const std::string_view name = fileNameOf(text);
            if (head(r) == line) {
                const std::string key = nameMatchKey(name);
                headKeyAt[r] = std::uint32_t(headKeys.size());
                headKeyLength[r] = std::uint32_t(key.size());
                headKeys += key;
                likeHead[line] = 1;
            } else {
                likeHead[line] = isAscii(name) ? equalsIgnoringAsciiCase(name, headKey(r))
                                               : nameMatchKey(name) == headKey(r);
            }
            discNo[line] = discs.of(entryDisc(text));
        }
    };
    Unions u(n);
    // The names against their heads on a second thread while this one joins
    // the songs by their tags: the two touch nothing in common.
    sideBySide(
        n >= (1u << 14),
        [&] {
            EqualKeyRoom room;
            forEachRun(tags, [&](const std::vector<std::uint32_t>& run) {
                forEachEqualKey(
                    run, room, [&](std::uint32_t line) { return tagKeys(line); },
                    [&](const std::vector<std::uint32_t>& same) {
                        for (std::size_t k = 1; k < same.size(); ++k)
                            u.join(same[0], same[k]);
                    });
            });
            // The tags' keys have done their part: their room goes to what follows.
            runs_.clear();
            keyRooms_.clear();
            BigVector<std::uint64_t>().swap(tags);
        },
        lookAtNames);
    std::vector<std::uint32_t> same, rest;
    std::vector<std::uint32_t> run;
    // Two lines of one name are the same song unless both have tags (then
    // their tags decide) or their known sizes differ.
    struct Member {
        std::int64_t size;
        bool tagged;
        std::uint32_t line;
    };
    std::vector<Member> m;
    std::vector<std::uint32_t> taggedUnknown;
    for (std::uint32_t r = 0; r < runStart.size(); ++r) {
        run.clear();
        for (std::size_t k = runStart[r]; k < runEnd(r); ++k)
            run.push_back(std::uint32_t(names[k]));
        // The lines with the head's name first; the others (when hashes
        // collide) by the name of the first of them, until none is left.
        bool headPass = true;
        while (run.size() > 1) {
            same.clear();
            rest.clear();
            const std::string_view first = fileNameOf(songs.songLine(run[0]));
            for (const std::uint32_t line : run) {
                const bool like = headPass ? likeHead[line] != 0
                                           : sameName(fileNameOf(songs.songLine(line)), first);
                (like ? same : rest).push_back(line);
            }
            headPass = false;
            run.swap(rest);
            if (same.size() < 2) continue;
            bool anyFacts = false;
            for (const std::uint32_t line : same)
                anyFacts = anyFacts || (facts_[line] & kKnown);
            if (!anyFacts) { // nothing but names: one song
                for (std::size_t k = 1; k < same.size(); ++k)
                    u.join(same[0], same[k]);
                continue;
            }
            {
                m.clear();
                taggedUnknown.clear();
                for (const std::uint32_t line : same)
                    m.push_back({sizes_[line], (facts_[line] & kTagged) != 0, line});
                std::sort(m.begin(), m.end(), [](const Member& a, const Member& b) {
                    return a.size < b.size || (a.size == b.size && a.line < b.line);
                });
                // Unknown sizes (-1) come first: an untagged line of unknown
                // size matches every line, a tagged one every untagged line.
                std::int64_t unknownUntagged = -1;
                for (std::size_t i = 0; i < m.size();) {
                    std::size_t j = i;
                    std::int64_t untagged = -1;
                    for (; j < m.size() && m[j].size == m[i].size; ++j)
                        if (!m[j].tagged && untagged < 0) untagged = m[j].line;
                    const bool unknown = m[i].size < 0;
                    if (unknown) unknownUntagged = untagged;
                    for (std::size_t k = i; k < j; ++k) {
                        const std::uint32_t line = m[k].line;
                        if (untagged >= 0) u.join(std::uint32_t(untagged), line);
                        if (unknownUntagged >= 0) u.join(std::uint32_t(unknownUntagged), line);
                        if (unknown && m[k].tagged) taggedUnknown.push_back(line);
                    }
                    if (!unknown && untagged >= 0)
                        for (const std::uint32_t t : taggedUnknown)
                            u.join(t, std::uint32_t(untagged));
                    i = j;
                }
            }
        }
    }

    BigVector<std::int64_t>().swap(sizes_);
    BigVector<std::uint8_t>().swap(facts_);
    // The groups, kept when their lines stand on two discs or more. A line
    // joined by its tags alone has not had its disc read yet.
    const auto discNumber = [&](std::uint32_t line) {
        if (runOf[line] != kNone) return discNo[line];
        return discs.of(entryDisc(songs.songLine(line)));
    };
    BigVector<std::uint64_t> byGroup;
    for (std::uint32_t line = 0; line < n; ++line)
        if (u.joined[line]) byGroup.push_back((std::uint64_t(u.find(line)) << 32) | line);
    // By group (a line number), each group's lines staying in their order.
    sortByHash(byGroup, std::bit_width(n));
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> groupOf; // per kept line, its group's number
    std::uint32_t groups = 0;
    for (std::size_t i = 0; i < byGroup.size();) {
        std::size_t j = i + 1;
        while (j < byGroup.size() && (byGroup[j] >> 32) == (byGroup[i] >> 32))
            ++j;
        const std::uint32_t disc = discNumber(std::uint32_t(byGroup[i]));
        bool acrossDiscs = false;
        for (std::size_t k = i + 1; k < j && !acrossDiscs; ++k)
            acrossDiscs = discNumber(std::uint32_t(byGroup[k])) != disc;
        if (acrossDiscs) {
            for (std::size_t k = i; k < j; ++k) {
                kept.push_back(std::uint32_t(byGroup[k]));
                groupOf.push_back(groups);
            }
            ++groups;
        }
        i = j;
    }

    // In the list's order: each group where its first line would stand.
    // Each kept line looked up once: the sort reads them again and again.
    struct Kept final : LineSource {
        std::vector<std::string_view> text;
        std::uint32_t lineCount() const override { return std::uint32_t(text.size()); }
        std::string_view lineAt(std::uint32_t i) const override { return text[i]; }
        bool lineIsAscii(std::uint32_t i) const override { return isAscii(text[i]); }
    } keptLines;
    keptLines.text.reserve(kept.size());
    for (const std::uint32_t line : kept) {
        const std::string_view s = songs.songLine(line);
        keptLines.text.push_back(s.substr(0, std::min(s.size(), kMaxSortLine)));
    }
    std::vector<std::uint32_t> order;
    orderLines(keptLines, order);
    std::vector<std::uint32_t> groupStart(groups + 1, 0);
    for (const std::uint32_t g : groupOf)
        ++groupStart[g + 1];
    for (std::uint32_t g = 0; g < groups; ++g)
        groupStart[g + 1] += groupStart[g];
    std::vector<std::uint32_t> members(kept.size());
    std::vector<std::uint32_t> fill(groupStart.begin(), groupStart.end() - 1);
    for (const std::uint32_t k : order)
        members[fill[groupOf[k]]++] = k;
    DuplicateGroups out;
    out.lines.reserve(kept.size());
    out.starts.reserve(groups);
    std::vector<bool> shown(groups, false);
    for (const std::uint32_t k : order) {
        const std::uint32_t g = groupOf[k];
        if (shown[g]) continue;
        shown[g] = true;
        out.starts.push_back(std::uint32_t(out.lines.size()));
        for (std::uint32_t m = groupStart[g]; m < groupStart[g + 1]; ++m)
            out.lines.push_back(kept[members[m]]);
    }
    return out;
}

} // namespace melodex
