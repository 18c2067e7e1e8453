#include "catalogue/search.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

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

// Whether text holds either needle by the search's rule (text is one line or
// one field: it holds no line break).
bool holds(std::string_view text, std::string_view needle, std::string_view other = {}) {
    bool found = false;
    forEachMatchingLine(text, needle, other, [&found](std::string_view) { found = true; });
    return found;
}

// The start of the line n lines after the one that starts at p, in text whose
// lines each end with LF (a tag file's body); end when there are fewer.
const char* skipLines(const char* p, const char* end, std::size_t n) {
    if (n == 0) return p;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const auto breaks = static_cast<std::size_t>(__builtin_popcount(m));
        if (breaks >= n) {
            while (--n)
                m &= m - 1;
            return p + __builtin_ctz(m) + 1;
        }
        n -= breaks;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n' && --n == 0) return p + 1;
    return end;
}

// A catalogue's lines walked forward by number, for lines found by their
// position: each step reads only the text between the last line asked and
// this one, so a whole walk reads the text at most once more.
class CatalogueLines {
  public:
    explicit CatalogueLines(std::string_view text)
        : end_(text.data() + text.size()), at_(text.data()) {}

    // The number of the line that starts at p (at or after the last line asked).
    std::size_t numberAt(const char* p) {
        number_ += countLines(std::string_view(at_, static_cast<std::size_t>(p - at_)));
        at_ = p;
        return number_;
    }

    // Line number n (at or after the last line asked), without its break;
    // none past the last line.
    std::optional<std::string_view> line(std::size_t n) {
        for (; number_ < n && at_ < end_; ++number_) {
            const char* q = nextBreak(at_, end_);
            at_ = q == end_ ? q : (*q == '\r' && q + 1 < end_ && q[1] == '\n') ? q + 2 : q + 1;
        }
        if (number_ != n || at_ >= end_) return std::nullopt;
        return std::string_view(at_, static_cast<std::size_t>(nextBreak(at_, end_) - at_));
    }

  private:
    const char* end_;
    const char* at_;
    std::size_t number_ = 0;
};

// A tag file's lines (each ended by LF), walked forward the same way.
class TagLines {
  public:
    explicit TagLines(std::string_view body) : end_(body.data() + body.size()), at_(body.data()) {}

    std::size_t numberAt(const char* p) {
        number_ += static_cast<std::size_t>(std::count(at_, p, '\n'));
        at_ = p;
        return number_;
    }

    std::optional<std::string_view> line(std::size_t n) {
        at_ = skipLines(at_, end_, n - number_);
        number_ = n;
        if (at_ >= end_) return std::nullopt;
        const void* lf = std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_));
        return std::string_view(
            at_, static_cast<std::size_t>((lf ? static_cast<const char*>(lf) : end_) - at_));
    }

  private:
    const char* end_;
    const char* at_;
    std::size_t number_ = 0;
};

// A whole field as a decimal number, as the tag file writes it.
template <class T> bool number(std::string_view field, T& value) {
    if (field.empty() || field[0] == '+') return false;
    const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
    return r.ec == std::errc() && r.ptr == field.data() + field.size();
}

// The tags of a tag line whose entry is exactly line, into tags (whose storage
// is reused from line to line); false when the tag line is another entry's or
// malformed, so that a line never shows another song's tags.
bool tagsFor(const TagLineView& v, std::string_view line, SongTags& tags) {
    if (std::memchr(v.entry.data(), '%', v.entry.size())) {
        // Escaped bytes: compare the entry as it was.
        const std::optional<std::string> entry = unescapeEntry(v.entry);
        if (!entry || *entry != line) return false;
    } else if (v.entry != line) {
        return false;
    }
    if (!number(v.year, tags.year) || !number(v.track, tags.track) ||
        !number(v.seconds, tags.seconds) || !number(v.bitrate, tags.bitrate) ||
        !number(v.size, tags.size) || !number(v.mtime, tags.mtime) || tags.size < -1)
        return false;
    tags.artist.assign(v.artist);
    tags.title.assign(v.title);
    tags.album.assign(v.album);
    tags.genre.assign(v.genre);
    return true;
}

// The body of disc's tag file (its lines, read into tagText) when the file
// was made for the catalogue as it stands, whose text dskText was just read;
// none when there is no such file or it does not match. The stamp is taken
// after the read: a catalogue replaced in between makes the tags ignored.
std::optional<std::string_view> tagBody(const std::string& cheminBases, const std::string& disc,
                                        std::string_view dskText, std::string& tagText) {
    FileStamp stamp;
    if (!fileStamp(catalogueFile(cheminBases, disc), stamp)) return std::nullopt;
    if (readWholeFile(tagFilePath(cheminBases, disc), tagText) != ReadStatus::Ok)
        return std::nullopt;
    return tagFileBody(tagText, DskStamp{stamp, countLines(dskText)});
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
    SongTags tags;
    for (const std::string& disc : discs) {
        readCatalogueText(cheminBases, disc, text);
        const std::optional<std::string_view> body = tagBody(cheminBases, disc, text, tagText);
        if (!body) {
            forEachMatchingLine(text, needle, other,
                                [&results](std::string_view line) { results.addLine(line); });
            afterEach();
            continue;
        }
        // The lines that hold the query, each with its tags when it has any.
        {
            CatalogueLines lines(text);
            TagLines tagLines(*body);
            forEachMatchingLine(text, needle, other, [&](std::string_view line) {
                const std::optional<std::string_view> tagLine =
                    tagLines.line(lines.numberAt(line.data()));
                const std::optional<TagLineView> v = tagLine ? viewTagLine(*tagLine) : std::nullopt;
                if (v && tagsFor(*v, line, tags) && tags.hasTags())
                    results.addTaggedLine(line, tags);
                else
                    results.addLine(line);
            });
        }
        // Then those whose artist, title or album alone holds it. A tag line
        // holds its entry too: a hit there is a line listed above, or no hit.
        {
            CatalogueLines lines(text);
            TagLines tagLines(*body);
            forEachMatchingLine(*body, needle, {}, [&](std::string_view tagLine) {
                const std::optional<TagLineView> v = viewTagLine(tagLine);
                if (!v || !(holds(v->artist, needle) || holds(v->title, needle) ||
                            holds(v->album, needle)))
                    return;
                const std::optional<std::string_view> line =
                    lines.line(tagLines.numberAt(tagLine.data()));
                if (!line || holds(*line, needle, other)) return;
                if (tagsFor(*v, *line, tags)) results.addTaggedLine(*line, tags);
            });
        }
        afterEach();
    }
}

void loadCatalogueWithTags(LineSink& target, const std::string& cheminBases,
                           const std::string& disc) {
    const std::string text = readCatalogueText(cheminBases, disc);
    std::string tagText;
    const std::optional<std::string_view> body = tagBody(cheminBases, disc, text, tagText);
    target.clearLines();
    if (!body) {
        forEachLine(text, [&target](std::string_view line) { target.addLine(line); });
        return;
    }
    // The tag file holds one line per entry, in the same order.
    const char* at = body->data();
    const char* const end = at + body->size();
    SongTags tags;
    forEachLine(text, [&](std::string_view line) {
        const char* stop =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!stop) stop = end;
        const std::optional<TagLineView> v =
            viewTagLine(std::string_view(at, static_cast<std::size_t>(stop - at)));
        at = stop < end ? stop + 1 : end;
        if (v && tagsFor(*v, line, tags) && tags.hasTags())
            target.addTaggedLine(line, tags);
        else
            target.addLine(line);
    });
}

} // namespace melodex
