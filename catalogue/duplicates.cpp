#include "catalogue/duplicates.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

#include "catalogue/collate.h"
#include "catalogue/entry.h"
#include "catalogue/linesort.h"
#include "catalogue/tagfile.h"
#include "platform/bigbuffer.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/parallel.h"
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
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h >> 32);
}

// What follows the last "\\", "/" or ":".
std::string_view fileNameOf(std::string_view line) {
    std::size_t i = line.size();
    while (i > 0 && line[i - 1] != '\\' && line[i - 1] != '/' && line[i - 1] != ':')
        --i;
    return line.substr(i);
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
        for (std::uint32_t i = 0; i < n; ++i)
            parent[i] = i;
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

// Numbers with a hash in their top half and a line number in their bottom
// half, in order: the runs of equal hashes, each as its line numbers in
// their order, when it has two lines or more.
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

// The classes of lines of equal keys among the runs of equal hashes of
// sorted items (numbers with a hash in their top half and one of n line
// numbers in the rest), each class in its lines' order. keyOf(line) gives
// a line's key.
template <class KeyOf, class F>
void forEachEqualKeyClass(const BigVector<std::uint64_t>& items, std::uint32_t n, KeyOf&& keyOf,
                          F&& f) {
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // Each line's run, and each run's first line.
    BigVector<std::uint32_t> runOf(n, kNone);
    std::vector<std::uint32_t> first;
    forEachRun(items, [&](const std::vector<std::uint32_t>& run) {
        for (const std::uint32_t line : run)
            runOf[line] = std::uint32_t(first.size());
        first.push_back(run[0]);
    });
    // Each line against its run's first, the lines taken in their order:
    // the first line of a run comes before the others.
    std::string firstKeys;
    std::vector<std::uint32_t> firstKeyAt(first.size(), 0), firstKeyLength(first.size(), 0);
    BigVector<std::uint8_t> likeFirst(n, 0);
    for (std::uint32_t line = 0; line < n; ++line) {
        const std::uint32_t r = runOf[line];
        if (r == kNone) continue;
        const std::string& k = keyOf(line);
        if (first[r] == line) {
            firstKeyAt[r] = std::uint32_t(firstKeys.size());
            firstKeyLength[r] = std::uint32_t(k.size());
            firstKeys += k;
            likeFirst[line] = 1;
        } else {
            likeFirst[line] =
                std::string_view(firstKeys).substr(firstKeyAt[r], firstKeyLength[r]) == k;
        }
    }
    std::vector<std::uint32_t> same, rest;
    forEachRun(items, [&](const std::vector<std::uint32_t>& run) {
        same.clear();
        rest.clear();
        for (const std::uint32_t line : run)
            (likeFirst[line] ? same : rest).push_back(line);
        if (same.size() > 1) f(same);
        // The others, by the key of the first of those left, until none is left.
        while (rest.size() > 1) {
            const std::string k = keyOf(rest[0]);
            same.assign(1, rest[0]);
            std::size_t left = 0;
            for (std::size_t i = 1; i < rest.size(); ++i)
                (keyOf(rest[i]) == k ? same.push_back(rest[i]) : void(rest[left++] = rest[i]));
            rest.resize(left);
            if (same.size() > 1) f(same);
        }
    });
}

// Numbers with a hash in their top 32 bits and a line number in the rest,
// ordered by hash in counting passes of 11 bits, equal hashes in their
// lines' order.
void sortByHash(BigVector<std::uint64_t>& items) {
    BigVector<std::uint64_t> other(items.size());
    for (int shift = 32; shift < 64; shift += 11) {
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

// A line's artist and title keys, one after the other with a NUL between, into
// out; false (out as it was) when either key is empty.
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

void appendTagMatchKey(std::string& out, std::string_view text) {
    forEachShownChar(text, [&out](char32_t c) { appendKeyChar(out, c); });
}

bool songFactsOf(std::string_view tagFields, SongFacts& facts) {
    SongTags numbers;
    const std::optional<TagLineView> v = viewTagFields(tagFields, &numbers);
    if (!v) return false;
    facts.artist = v->artist;
    facts.title = v->title;
    facts.size = numbers.size;
    return true;
}

std::string nameMatchKey(std::string_view line) {
    const std::string_view name = fileNameOf(line);
    if (isAscii(name)) return lowerAscii(name);
    std::string out;
    out.reserve(name.size());
    forEachShownChar(name, [&out](char32_t c) { appendUtf8(out, lowerCase(c)); });
    return out;
}

namespace {

// What sameness needs of a line, from one look at it.
struct Look {
    std::uint32_t nameHash = 0; // of its file name's key
    std::uint32_t tagHash = 0;  // of its tag keys, when tagged
    std::int64_t size = -1;     // its file's size, -1: unknown
    bool tagged = false;        // it has an artist and a title: they decide
};

Look lookAt(const SongSource& songs, std::uint32_t i, std::string& key) {
    Look look;
    const std::string_view name = fileNameOf(songs.songLine(i));
    look.nameHash = isAscii(name) ? loweredHash(name) : loweredHash(nameMatchKey(name));
    SongFacts facts;
    if (!songs.songFacts(i, facts)) return look;
    look.size = facts.size;
    key.clear();
    look.tagged = appendTagKeys(key, facts);
    if (look.tagged) look.tagHash = loweredHash(key);
    return look;
}

// Joins the lines of one file name: two of them are the same song unless
// both are tagged (their tags decide) or their known sizes differ.
void joinByName(const std::vector<std::uint32_t>& same, const BigVector<Look>& looks, Unions& u) {
    struct Member {
        std::int64_t size;
        bool tagged;
        std::uint32_t line;
    };
    std::vector<Member> m;
    for (const std::uint32_t line : same)
        m.push_back({looks[line].size, looks[line].tagged, line});
    std::sort(m.begin(), m.end(), [](const Member& a, const Member& b) {
        return a.size < b.size || (a.size == b.size && a.line < b.line);
    });
    // Unknown sizes (-1) come first: an untagged line of unknown size is
    // one with every line, a tagged one with every untagged line.
    std::int64_t unknownUntagged = -1;
    std::vector<std::uint32_t> taggedUnknown;
    for (std::size_t i = 0; i < m.size();) {
        std::size_t j = i;
        std::int64_t untagged = -1; // the first untagged line of this size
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

} // namespace

DuplicateGroups findDuplicates(const SongSource& songs) {
    const std::uint32_t n = songs.songCount();
    // Each line looked at once, on several threads for a large shelf: the
    // hashes of its keys, and its size.
    BigVector<Look> looks(n);
    {
        constexpr std::size_t kChunk = 4096;
        const unsigned threads = n >= 16 * kChunk ? sharingThreads() : 1u;
        std::vector<std::string> keys(threads);
        runShared((n + kChunk - 1) / kChunk, threads,
                  [&](unsigned worker, std::size_t chunk) {
                      const std::uint32_t end =
                          std::uint32_t(std::min<std::size_t>(n, (chunk + 1) * kChunk));
                      for (std::uint32_t i = std::uint32_t(chunk * kChunk); i < end; ++i)
                          looks[i] = lookAt(songs, i, keys[worker]);
                  },
                  [](std::size_t) { return true; });
    }
    Unions u(n);
    // The lines whose keys are equal are found among those of equal hashes.
    // Reading them run by run would jump about the shelf for each line;
    // instead each line is compared with the first line of its run in one
    // pass over the lines in their order, as they lie in memory, and only
    // the lines unlike their first (colliding hashes) are compared run by run.
    std::string key;
    const auto tagKey = [&](std::uint32_t line) -> const std::string& {
        SongFacts facts;
        songs.songFacts(line, facts);
        key.clear();
        appendTagKeys(key, facts);
        return key;
    };
    const auto nameKey = [&](std::uint32_t line) -> const std::string& {
        key = nameMatchKey(songs.songLine(line));
        return key;
    };
    // By tags: the tagged lines of equal keys.
    {
        BigVector<std::uint64_t> byTag;
        for (std::uint32_t i = 0; i < n; ++i)
            if (looks[i].tagged) byTag.push_back((std::uint64_t(looks[i].tagHash) << 32) | i);
        sortByHash(byTag);
        forEachEqualKeyClass(byTag, n, tagKey, [&](const std::vector<std::uint32_t>& same) {
            for (std::size_t k = 1; k < same.size(); ++k)
                u.join(same[0], same[k]);
        });
    }
    // By file names: the lines of equal names, as their sizes and tags allow.
    {
        BigVector<std::uint64_t> byName(n);
        for (std::uint32_t i = 0; i < n; ++i)
            byName[i] = (std::uint64_t(looks[i].nameHash) << 32) | i;
        sortByHash(byName);
        forEachEqualKeyClass(byName, n, nameKey, [&](const std::vector<std::uint32_t>& same) {
            joinByName(same, looks, u);
        });
    }
    BigVector<Look>().swap(looks);

    // The groups, kept when their lines stand on two discs or more.
    DiscNumbers discs;
    BigVector<std::uint64_t> byGroup;
    for (std::uint32_t line = 0; line < n; ++line)
        if (u.joined[line]) byGroup.push_back((std::uint64_t(u.find(line)) << 32) | line);
    sortByHash(byGroup);
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> groupOf; // per kept line, its group's number
    std::uint32_t groups = 0;
    for (std::size_t i = 0; i < byGroup.size();) {
        std::size_t j = i + 1;
        while (j < byGroup.size() && (byGroup[j] >> 32) == (byGroup[i] >> 32))
            ++j;
        const auto discOf = [&](std::size_t k) {
            return discs.of(entryDisc(songs.songLine(std::uint32_t(byGroup[k]))));
        };
        const std::uint32_t disc = discOf(i);
        bool acrossDiscs = false;
        for (std::size_t k = i + 1; k < j && !acrossDiscs; ++k)
            acrossDiscs = discOf(k) != disc;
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
