#include "catalogue/search.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "catalogue/catalogue.h"
#include "catalogue/tagfile.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace melodex {

namespace {

// A catalogue's lines walked forward by number, for lines found by their
// position: each step reads only the text between the last line asked and
// this one, so a whole walk reads the text at most once more.
class CatalogueLines {
  public:
    explicit CatalogueLines(std::string_view text)
        : end_(text.data() + text.size()), at_(text.data()) {}

    // The number of line (at or after the last line asked).
    std::size_t numberOf(std::string_view line) {
        const char* p = line.data();
        // Found lines often follow one another: the line just after the last
        // one needs no count.
        const std::ptrdiff_t gap = lineEnd_ ? p - lineEnd_ : 0;
        if (gap == 1 || (gap == 2 && lineEnd_[0] == '\r' && lineEnd_[1] == '\n'))
            ++number_;
        else
            number_ += countLines(std::string_view(at_, static_cast<std::size_t>(p - at_)));
        at_ = p;
        lineEnd_ = p + line.size();
        return number_;
    }

    // Line number n (at or after the last line asked), without its break;
    // none past the last line.
    std::optional<std::string_view> line(std::size_t n) {
        if (n == number_ + 1 && lineEnd_ && lineEnd_ < end_) {
            at_ = lineEnd_ +
                  ((*lineEnd_ == '\r' && lineEnd_ + 1 < end_ && lineEnd_[1] == '\n') ? 2 : 1);
            number_ = n;
        } else if (n > number_) {
            at_ = skipLines(at_, end_, n - number_);
            number_ = n;
        }
        lineEnd_ = nullptr;
        if (number_ != n || at_ >= end_) return std::nullopt;
        lineEnd_ = nextBreak(at_, end_);
        return std::string_view(at_, static_cast<std::size_t>(lineEnd_ - at_));
    }

  private:
    const char* end_;
    const char* at_;
    const char* lineEnd_ = nullptr; // where the line at at_ ends, when known
    std::size_t number_ = 0;
};

// The number of LF bytes in [p, end).
std::size_t countLf(const char* p, const char* end) {
    std::size_t n = 0;
#ifdef __SSE2__
    // Per-byte counters, summed before they can overflow.
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i counts = _mm_setzero_si128();
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf)); // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

// Just after the k-th LF byte of [p, end), or end when there are fewer.
const char* afterLf(const char* p, const char* end, std::size_t k) {
    if (k == 0) return p;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        for (auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))); m;
             m &= m - 1)
            if (--k == 0) return p + __builtin_ctz(m) + 1;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n' && --k == 0) return p + 1;
    return end;
}

// A tag file's lines (each ended by LF), walked forward the same way.
class TagLines {
  public:
    explicit TagLines(std::string_view body) : end_(body.data() + body.size()), at_(body.data()) {}

    // The number of line (at or after the last line asked).
    std::size_t numberOf(std::string_view line) {
        const char* p = line.data();
        if (lineEnd_ && p == lineEnd_ + 1)
            ++number_;
        else
            number_ += countLf(at_, p);
        at_ = p;
        lineEnd_ = p + line.size();
        if (lineEnd_ >= end_ || *lineEnd_ != '\n') lineEnd_ = nullptr;
        return number_;
    }

    std::optional<std::string_view> line(std::size_t n) {
        if (n == number_ + 1 && lineEnd_)
            at_ = lineEnd_ < end_ ? lineEnd_ + 1 : end_;
        else if (n > number_)
            at_ = afterLf(at_, end_, n - number_);
        number_ = n;
        lineEnd_ = nullptr;
        if (at_ >= end_) return std::nullopt;
        const void* lf = std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_));
        lineEnd_ = lf ? static_cast<const char*>(lf) : end_;
        return std::string_view(at_, static_cast<std::size_t>(lineEnd_ - at_));
    }

  private:
    const char* end_;
    const char* at_;
    const char* lineEnd_ = nullptr; // the LF (or end) of the line at at_, when known
    std::size_t number_ = 0;
};

// The places of the first `most` TABs of text, in order; returns how many
// there are (up to most).
std::size_t findTabs(std::string_view text, std::size_t* at, std::size_t most) {
    std::size_t found = 0, i = 0;
#ifdef __SSE2__
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        for (auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab))); m;
             m &= m - 1) {
            at[found++] = i + static_cast<std::size_t>(__builtin_ctz(m));
            if (found == most) return found;
        }
    }
#endif
    for (; i < text.size(); ++i)
        if (text[i] == '\t') {
            at[found++] = i;
            if (found == most) return found;
        }
    return found;
}

// The place of the last TAB of text, or npos.
std::size_t lastTab(std::string_view text) {
    std::size_t n = text.size();
#ifdef __SSE2__
    const __m128i tab = _mm_set1_epi8('\t');
    for (; n >= 16; n -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n - 16));
        if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab))))
            return n - 16 + static_cast<std::size_t>(31 - __builtin_clz(m));
    }
#endif
    while (n > 0)
        if (text[--n] == '\t') return n;
    return std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whether an entry as the tag file escapes it ("%" and two hex digits for a
// byte) is exactly line.
bool sameEntry(std::string_view escaped, std::string_view line) {
    if (!std::memchr(escaped.data(), '%', escaped.size())) return escaped == line;
    std::size_t j = 0;
    for (std::size_t i = 0; i < escaped.size(); ++i, ++j) {
        char c = escaped[i];
        if (c == '%') {
            if (i + 2 >= escaped.size()) return false;
            const int hi = hexValue(escaped[i + 1]), lo = hexValue(escaped[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (j >= line.size() || line[j] != c) return false;
    }
    return j == line.size();
}

// The tag fields (see appendTagFields) of a tag line whose entry is exactly
// line; false when the tag line is another entry's or has too few fields, so
// that a line never takes another song's tags. The entry holds no TAB: it
// follows the last one, and the file time the one before. The fields' own
// form is checked where they are parsed.
bool tagFieldsFor(std::string_view tagLine, std::string_view line, std::string_view& fields) {
    const std::size_t entryAt = lastTab(tagLine);
    if (entryAt == std::string_view::npos) return false;
    const std::size_t before = lastTab(tagLine.substr(0, entryAt));
    if (before == std::string_view::npos || !sameEntry(tagLine.substr(entryAt + 1), line))
        return false;
    fields = tagLine.substr(0, before);
    return true;
}

// Whether a tag file's body is complete (tagFileBody) is known once per
// state of the file: looking again at every keystroke would read each tag
// file three times more. A state is its size and modification time; a file
// changed in place within the same clock tick keeps its verdict, which can
// cost no wrong tags (each line's own entry is still compared).
class CompleteTagFiles {
  public:
    std::optional<bool> known(const std::string& path, const FileStamp& stamp) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = known_.find(path);
        if (it == known_.end() || it->second.stamp != stamp) return std::nullopt;
        return it->second.complete;
    }
    void learn(const std::string& path, const FileStamp& stamp, bool complete) {
        const std::lock_guard<std::mutex> lock(mutex_);
        known_[path] = {stamp, complete};
    }

  private:
    struct Verdict {
        FileStamp stamp;
        bool complete;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Verdict> known_;
};

CompleteTagFiles& completeTagFiles() {
    static CompleteTagFiles files;
    return files;
}

// The body of disc's tag file (its lines, read into tagText) when the file
// is complete and was made for the catalogue file as it stands; none when
// there is no such file or it does not match. The stamp is taken after the
// catalogue's text was read: a catalogue replaced in between makes the tags
// ignored. The entry count of the header is not checked against the text
// (that would read it once more): the search's walks stop at the end of
// either text, and a line takes tags only from a tag line of its own bytes.
std::optional<std::string_view> tagBody(const std::string& cheminBases, const std::string& disc,
                                        std::string& tagText) {
    FileStamp stamp, tagStamp;
    if (!fileStamp(catalogueFile(cheminBases, disc), stamp)) return std::nullopt;
    const std::string path = tagFilePath(cheminBases, disc);
    if (!fileStamp(path, tagStamp) || readWholeFile(path, tagText) != ReadStatus::Ok)
        return std::nullopt;
    const std::optional<DskStamp> header = tagFileStamp(tagText);
    if (!header || header->file != stamp || header->file.size < 0) return std::nullopt;
    // Read as stamped (else it changed meanwhile, and is looked at afresh).
    const bool asStamped = static_cast<std::int64_t>(tagText.size()) == tagStamp.size;
    const std::optional<bool> complete =
        asStamped ? completeTagFiles().known(path, tagStamp) : std::nullopt;
    if (complete) {
        if (!*complete) return std::nullopt;
        return std::string_view(tagText).substr(tagText.find('\n') + 1);
    }
    const std::optional<std::string_view> body = tagFileBody(tagText, header);
    if (asStamped) completeTagFiles().learn(path, tagStamp, body.has_value());
    return body;
}

} // namespace

void searchCatalogues(LineSink& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const std::string& query,
                      const std::function<void()>& afterEach) {
    const std::string needle = lowerAscii(query);
    // Typed text is UTF-8, but catalogues made on Windows hold Windows-1252: an
    // accented query is also looked for in that form, when it has one. Tags
    // are UTF-8: the query as typed is the one that applies to them.
    std::string other;
    if (!utf8ToCp1252(query, other) || other == query) other.clear();
    other = lowerAscii(other);
    results.clearLines();
    // Every catalogue and tag file is read into the same two buffers, which
    // stay warm in the cache.
    std::string text, tagText;
    std::vector<std::size_t> listed; // the numbers of the lines found by their line
    for (const std::string& disc : discs) {
        readCatalogueText(cheminBases, disc, text);
        const std::optional<std::string_view> body = tagBody(cheminBases, disc, tagText);
        if (!body) {
            forEachMatchingLine(text, needle, other,
                                [&results](std::string_view line) { results.addLine(line); });
            afterEach();
            continue;
        }
        // The lines that hold the query, each with its tags when it has any.
        listed.clear();
        {
            CatalogueLines lines(text);
            TagLines tagLines(*body);
            forEachMatchingLine(text, needle, other, [&](std::string_view line) {
                listed.push_back(lines.numberOf(line));
                const std::optional<std::string_view> tagLine = tagLines.line(listed.back());
                std::string_view fields;
                if (tagLine && tagFieldsFor(*tagLine, line, fields) &&
                    !tagFieldsPlainlyEmpty(fields))
                    results.addLineWithTagFields(line, fields);
                else
                    results.addLine(line);
            });
        }
        // Then those whose artist, title or album alone holds it: the first
        // three fields of a tag line, where no TAB or line break can be.
        if (needle.find_first_of("\t\r\n") == std::string::npos) {
            CatalogueLines lines(text);
            TagLines tagLines(*body);
            std::size_t next = 0;
            forEachMatchingLine(*body, needle, {}, [&](std::string_view tagLine, std::size_t at) {
                // A tag line holds its entry too: most hits are there, past
                // the third TAB, in lines listed above. The first match is
                // the leftmost: past that TAB, the three fields hold none.
                std::size_t tab[3];
                if (findTabs(tagLine.substr(0, at), tab, 3) == 3) return;
                const std::size_t n = tagLines.numberOf(tagLine);
                // Listed above by its line (the numbers come in order in both).
                while (next < listed.size() && listed[next] < n)
                    ++next;
                if (next < listed.size() && listed[next] == n) return;
                const std::optional<std::string_view> line = lines.line(n);
                std::string_view fields;
                if (line && tagFieldsFor(tagLine, *line, fields) && tagFieldsWellFormed(fields))
                    results.addLineWithTagFields(*line, fields);
            });
        }
        afterEach();
    }
}

void loadCatalogueWithTags(LineSink& target, const std::string& cheminBases,
                           const std::string& disc) {
    const std::string text = readCatalogueText(cheminBases, disc);
    std::string tagText;
    const std::optional<std::string_view> body = tagBody(cheminBases, disc, tagText);
    target.clearLines();
    if (!body) {
        forEachLine(text, [&target](std::string_view line) { target.addLine(line); });
        return;
    }
    // The tag file holds one line per entry, in the same order.
    const char* at = body->data();
    const char* const end = at + body->size();
    forEachLine(text, [&](std::string_view line) {
        const char* stop =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!stop) stop = end;
        const std::string_view tagLine(at, static_cast<std::size_t>(stop - at));
        at = stop < end ? stop + 1 : end;
        std::string_view fields;
        if (tagFieldsFor(tagLine, line, fields) && !tagFieldsPlainlyEmpty(fields))
            target.addLineWithTagFields(line, fields);
        else
            target.addLine(line);
    });
}

} // namespace melodex
