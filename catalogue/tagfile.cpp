/*
 * Writes, checks and reads the text file that keeps the song tags of one catalogue: a header line
 * with a stamp of the catalogue's state, then one line per entry, its fields separated by TABs.
 * The writing side keeps TAB and LF out of the fields themselves, so the reading side can split on
 * those bytes without any quoting. A reader takes the stamp, compares it through stampFits, gets
 * the lines from tagFileBody and then splits or matches them one by one. Most of the reading
 * returns views into the caller's text, which must outlive them.
 */
#include "catalogue/tagfile.h"

#include <charconv>
#include <cstring>

#include "catalogue/textrules.h"
#include "platform/bytes.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace melodex {

namespace {

constexpr std::string_view kMagic = "melodex-tags ";
// Nine tag fields as appendFields writes them, then the mtime, then the escaped entry.
constexpr std::size_t kFields = 11;

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// A tag's text as a field: controls become spaces, invalid UTF-8 U+FFFD.
void appendTagText(std::string& out, std::string_view text) {
    // A TAB or LF left in a title would shift the fields after it or split the line, so the change
    // to a space is needed, though it can't be undone on reading.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(isControl(c) ? ' ' : text[i]);
            ++i;
        } else if (const std::size_t n = utf8SequenceAt(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // Only one byte is skipped, so a valid sequence that starts right after a bad byte is
            // still kept.
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
}

void appendHexByte(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// Unlike tag text, the entry must come back byte for byte, so nothing is replaced: controls, "%"
// and bytes that are not valid UTF-8 become "%" and two hex digits. "50%" is written "50%25", and
// a lone byte E9 "%E9". Escaping "%" itself is what keeps the reading unambiguous.
void appendEscapedEntry(std::string& out, std::string_view entry) {
    for (std::size_t i = 0; i < entry.size();) {
        // A run of plain ASCII, appended at once.
        std::size_t plain = i;
        while (plain < entry.size()) {
            const auto p = static_cast<unsigned char>(entry[plain]);
            if (p >= 0x80 || isControl(p) || p == '%') break;
            ++plain;
        }
        if (plain > i) {
            out.append(entry.data() + i, plain - i);
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(entry[i]);
        if (c < 0x80) {
            if (isControl(c) || c == '%')
                appendHexByte(out, c);
            else
                out.push_back(entry[i]);
            ++i;
        } else if (const std::size_t n = utf8SequenceAt(entry, i)) {
            out.append(entry.substr(i, n));
            i += n;
        } else {
            appendHexByte(out, c);
            ++i;
        }
    }
}

template <class T> void appendNumber(std::string& out, T value) {
    // A 64-bit integer takes at most 20 characters, sign included, so to_chars has room and its
    // error code needs no test.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// A whole field as a decimal number of type T ("-" only where T is signed);
// false for anything else, an empty field or a value out of T's range.
template <class T> bool parseNumber(std::string_view field, T& value) {
    if (field.empty() || field[0] == '+') return false;
    const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
    // The end pointer must reach the end of the field, or "12a" would pass as 12.
    return r.ec == std::errc() && r.ptr == field.data() + field.size();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The order here is the one viewTagFields and viewTagLine read back by position; a change to it
// must be made in all three, and in tagFieldsPlainlyEmpty.
void appendFields(std::string& out, const SongTags& t) {
    appendTagText(out, t.artist);
    out.push_back('\t');
    appendTagText(out, t.title);
    out.push_back('\t');
    appendTagText(out, t.album);
    out.push_back('\t');
    appendTagText(out, t.genre);
    out.push_back('\t');
    appendNumber(out, t.year);
    out.push_back('\t');
    appendNumber(out, t.track);
    out.push_back('\t');
    appendNumber(out, t.seconds);
    out.push_back('\t');
    appendNumber(out, t.bitrate);
    out.push_back('\t');
    appendNumber(out, t.size);
}

void appendLineText(std::string& out, const TagLine& line) {
    appendFields(out, line.tags);
    out.push_back('\t');
    appendNumber(out, line.tags.mtime);
    out.push_back('\t');
    appendEscapedEntry(out, line.entry);
    out.push_back('\n');
}

} // namespace

// The parts are simply joined, so cheminBases must already end with its separator.
std::string tagFilePath(const std::string& cheminBases, const std::string& disc) {
    return cheminBases + disc + ".tags";
}

// The result is saved in the tag file's header, so any change to the constants or steps makes the
// stamps already written in form 2 stop matching.
std::uint64_t contentHash(std::string_view bytes) {
    constexpr std::uint64_t m = 0xC6A4A7935BD1E995ull;
    constexpr int r = 47;
    const auto at = [&bytes](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
    };
    // Starting from the length tells apart texts that differ only by zero bytes at the end: "a"
    // and "a" followed by NUL give the same tail value below.
    std::uint64_t h = bytes.size() * m;
    const std::size_t words = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < words; i += 8) {
        // Bytes are put together lowest first by shifts, which gives the same hash whatever the
        // machine's byte order, and needs no alignment.
        std::uint64_t k = at(i) | at(i + 1) << 8 | at(i + 2) << 16 | at(i + 3) << 24 |
                          at(i + 4) << 32 | at(i + 5) << 40 | at(i + 6) << 48 | at(i + 7) << 56;
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    if (words < bytes.size()) {
        std::uint64_t tail = 0;
        // Runs from the last byte down to words, so the first leftover byte ends in the lowest
        // bits. With 21 bytes, words is 16 and bytes 20 to 16 are taken.
        for (std::size_t i = bytes.size(); i-- > words;)
            tail = tail << 8 | at(i);
        h ^= tail;
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

DskStamp catalogueStamp(std::string_view dskText) {
    DskStamp out;
    out.size = static_cast<std::int64_t>(dskText.size());
    out.hash = contentHash(dskText);
    out.entries = countLines(dskText);
    return out;
}

// Sets the entry count alone; size and hash keep the defaults of DskStamp.
DskStamp pendingStamp(std::size_t entries) {
    DskStamp out;
    out.entries = entries;
    return out;
}

bool stampFits(const DskStamp& header, std::string_view dskText, const FileStamp& dskNow) {
    // A negative size, which tagFileStamp accepts as -1, marks a stamp that fits no catalogue,
    // whatever its other fields.
    if (header.size < 0) return false;
    // Form 1 is judged by the file's size and modification time, without looking at dskText; the
    // other form is judged by the text alone and ignores dskNow.
    if (header.form == 1) return header.size == dskNow.size && header.mtimeNs == dskNow.mtimeNs;
    // The size first: most texts that are not the one saved differ in it.
    return header.size == static_cast<std::int64_t>(dskText.size()) &&
           header.hash == contentHash(dskText);
}

std::string tagFileHeader(const DskStamp& dsk) {
    std::string out(kMagic);
    appendNumber(out, dsk.form);
    out.push_back('\t');
    appendNumber(out, dsk.size);
    out.push_back('\t');
    if (dsk.form == 1) {
        appendNumber(out, dsk.mtimeNs);
    } else {
        char hex[16];
        // The highest four bits come first (shift 60 down to 0) and leading zeros are kept, since
        // tagFileStamp demands exactly 16 digits.
        for (int i = 0; i < 16; ++i)
            hex[i] = "0123456789abcdef"[(dsk.hash >> (60 - 4 * i)) & 15];
        out.append(hex, sizeof hex);
    }
    out.push_back('\t');
    appendNumber(out, dsk.entries);
    out.push_back('\n');
    return out;
}

std::optional<DskStamp> tagFileStamp(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view header = text.substr(0, end);
    if (header.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    header.remove_prefix(kMagic.size());
    DskStamp stamp;
    // One character gives the form. A header starting "12" gets past this test but is refused
    // below, where a TAB must come next.
    if (header.substr(0, 1) == "1")
        stamp.form = 1;
    else if (header.substr(0, 1) != "2")
        return std::nullopt;
    header.remove_prefix(1);
    std::string_view fields[3];
    // Each turn takes a TAB and the text up to the next one; with no further TAB, the field is all
    // that remains. Whatever is left after three turns means a field too many.
    for (std::string_view& f : fields) {
        if (header.empty() || header[0] != '\t') return std::nullopt;
        header.remove_prefix(1);
        const std::size_t tab = header.find('\t');
        f = header.substr(0, tab);
        header.remove_prefix(f.size());
    }
    if (!header.empty()) return std::nullopt;
    if (!parseNumber(fields[0], stamp.size) || !parseNumber(fields[2], stamp.entries))
        return std::nullopt;
    if (stamp.size < -1) return std::nullopt;
    if (stamp.form == 1) {
        if (!parseNumber(fields[1], stamp.mtimeNs)) return std::nullopt;
        return stamp;
    }
    // Exactly 16 digits fill the 64 bits, so the shifts below push none out.
    if (fields[1].size() != 16) return std::nullopt;
    for (const char c : fields[1]) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        stamp.hash = stamp.hash << 4 | static_cast<unsigned>(digit);
    }
    return stamp;
}

// Reads just enough for the header, going on after short reads until a LF, the end of the source
// or a full buffer. A first line that does not end within kTagHeaderMost bytes gives no stamp, as
// tagFileStamp finds no LF.
std::optional<DskStamp> readTagFileStamp(ByteSource& source) {
    char start[kTagHeaderMost];
    std::size_t got = 0;
    while (got < sizeof start) {
        const std::ptrdiff_t n = source.read(start + got, sizeof start - got);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // Only the bytes just read are searched; the earlier ones held no LF, or the loop would
        // have ended.
        const bool ends = std::memchr(start + got, '\n', static_cast<std::size_t>(n)) != nullptr;
        got += static_cast<std::size_t>(n);
        if (ends) break;
    }
    return tagFileStamp(std::string_view(start, got));
}

std::optional<std::string_view> tagFileBody(std::string_view text) {
    const std::optional<DskStamp> stamp = tagFileStamp(text);
    if (!stamp) return std::nullopt;
    // The writing side lets neither CR nor NUL through, in tags or in entries, so one of them
    // anywhere means the text is not as it was written.
    if (std::memchr(text.data(), '\r', text.size()) || std::memchr(text.data(), 0, text.size()))
        return std::nullopt;
    const std::string_view body = text.substr(text.find('\n') + 1);
    // With the last line closed by a LF, counting LFs counts lines. A file cut in mid-line fails
    // here, and one cut between two lines fails on the count. An empty body is accepted when the
    // header says 0 entries.
    if (!body.empty() && body.back() != '\n') return std::nullopt;
    std::size_t lines = 0;
    for (const char* p = body.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', body.size() - (p - body.data())))) !=
         nullptr;
         ++p)
        ++lines;
    if (lines != stamp->entries) return std::nullopt;
    return body;
}

// Accepts a line, given without its LF, only with exactly ten TABs. Numbers and escapes are not
// checked here; tagLineWellFormed does that on the result.
std::optional<TagLineView> viewTagLine(std::string_view line) {
    std::string_view f[kFields];
    std::size_t n = 0;
    for (;;) {
        const std::size_t tab = line.find('\t');
        if (n == kFields - 1) {
            if (tab != std::string_view::npos) return std::nullopt;
            f[n++] = line;
            break;
        }
        if (tab == std::string_view::npos) return std::nullopt;
        f[n++] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    return TagLineView{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
}

std::string escapeEntry(std::string_view entry) {
    std::string out;
    out.reserve(entry.size());
    appendEscapedEntry(out, entry);
    return out;
}

// Compares without building the unescaped text: each run up to a "%" is compared at once, then one
// escape against one byte. For "50%25" and "50%", the run "50" matches, "%25" equals "%", and the
// empty run left over ends with entry used up, so the result is true.
bool escapedEntryIs(std::string_view escaped, std::string_view entry) {
    for (;;) {
        const void* pct = std::memchr(escaped.data(), '%', escaped.size());
        const std::size_t run =
            pct ? static_cast<std::size_t>(static_cast<const char*>(pct) - escaped.data())
                : escaped.size();
        if (entry.size() < run || std::memcmp(escaped.data(), entry.data(), run) != 0) return false;
        escaped.remove_prefix(run);
        entry.remove_prefix(run);
        if (!pct) return entry.empty();
        if (escaped.size() < 3 || entry.empty()) return false;
        const int hi = hexDigit(escaped[1]), lo = hexDigit(escaped[2]);
        if (hi < 0 || lo < 0 || entry[0] != static_cast<char>(hi * 16 + lo)) return false;
        escaped.remove_prefix(3);
        entry.remove_prefix(1);
    }
}

namespace {

// The place of the last TAB of text, or npos.
std::size_t lastTab(std::string_view text) {
    std::size_t n = text.size();
#ifdef __SSE2__
    const __m128i tab = _mm_set1_epi8('\t');
    // Walks back in blocks of 16 bytes ending at n. The mask has one bit per byte, so its highest
    // set bit is the block's last TAB: with n at 40 and bit 5 highest, the place is 24 + 5 = 29.
    for (; n >= 16; n -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n - 16));
        if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab))))
            return n - 16 + static_cast<std::size_t>(31 - __builtin_clz(m));
    }
#endif
    // Takes the fewer than 16 bytes left at the front, or the whole text where SSE2 is not there.
    while (n > 0)
        if (text[--n] == '\t') return n;
    return std::string_view::npos;
}

} // namespace

std::string_view tagLineEntry(std::string_view line) {
    const std::size_t tab = lastTab(line);
    return tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
}

// Works from the end of the line: the last TAB comes before the entry, the one before it precedes
// the mtime, and what stands ahead of that is the tag fields. They are not checked here, which is
// left to viewTagFields, and the caller's fields is set only when the result is true.
bool tagLineFieldsFor(std::string_view tagLine, std::string_view line, std::string_view& fields) {
    const std::size_t entryAt = lastTab(tagLine);
    if (entryAt == std::string_view::npos) return false;
    const std::size_t before = lastTab(tagLine.substr(0, entryAt));
    if (before == std::string_view::npos || !escapedEntryIs(tagLine.substr(entryAt + 1), line))
        return false;
    fields = tagLine.substr(0, before);
    return true;
}

std::optional<std::string> unescapeEntry(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            out.push_back(escaped[i]);
            continue;
        }
        // Both digits must lie inside the text, so an escape cut short, such as "%4" at the end,
        // refuses the whole entry.
        if (i + 2 >= escaped.size()) return std::nullopt;
        const int hi = hexDigit(escaped[i + 1]);
        const int lo = hexDigit(escaped[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

void appendTagLine(std::string& out, const TagLine& line) {
    appendLineText(out, line);
}

// Leaves out the mtime, the entry and the LF, giving the form parseTagFields reads.
void appendTagFields(std::string& out, const SongTags& tags) {
    appendFields(out, tags);
}

namespace {

// The numbers of a line's tags (year, track, seconds, bitrate, size) into t;
// false when one is malformed.
bool parseTagNumbers(std::string_view year, std::string_view track, std::string_view seconds,
                     std::string_view bitrate, std::string_view size, SongTags& t) {
    // Stops at the first bad number, so t may be partly filled when this returns false. A size of
    // -1 is accepted, nothing lower.
    return parseNumber(year, t.year) && parseNumber(track, t.track) &&
           parseNumber(seconds, t.seconds) && parseNumber(bitrate, t.bitrate) &&
           parseNumber(size, t.size) && t.size >= -1;
}

// The places of the first `most` TABs of text, in order; returns how many
// there are (up to most).
std::size_t findTabs(std::string_view text, std::size_t* at, std::size_t most) {
    std::size_t found = 0, i = 0;
#ifdef __SSE2__
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        // Bits are taken lowest first, which gives the TABs in text order; m &= m - 1 clears the
        // one just used.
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
            // Stopping at most keeps the writes inside the caller's array.
            if (found == most) return found;
        }
    return found;
}

} // namespace

std::optional<TagLineView> viewTagFields(std::string_view fields, SongTags* numbers) {
    std::size_t tabs[9];
    // Nine are asked for though eight are needed, so that a TAB too many is noticed: a count of 8
    // means exactly nine fields.
    if (findTabs(fields, tabs, 9) != 8) return std::nullopt;
    std::string_view f[9];
    std::size_t start = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        f[i] = fields.substr(start, tabs[i] - start);
        start = tabs[i] + 1;
    }
    f[8] = fields.substr(start);
    SongTags t;
    // The numbers go straight to the caller's tags when given, and may be partly written there
    // even when the result is empty; parseTagFields passes a local copy for that reason.
    if (!parseTagNumbers(f[4], f[5], f[6], f[7], f[8], numbers ? *numbers : t)) return std::nullopt;
    return TagLineView{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], {}, {}};
}

// Counts the TABs ahead of at: fewer than three means artist, title or album. In "a", "b", "c",
// "d" joined by TABs, place 4 has two before it and is in the album, while place 6 has three and
// is in the genre.
bool inSearchedFields(std::string_view tagLine, std::size_t at) {
    std::size_t tab[3];
    return findTabs(tagLine.substr(0, at), tab, 3) < 3;
}

std::optional<std::array<std::string_view, 3>> searchedFields(std::string_view tagLine) {
    std::size_t tab[3];
    if (findTabs(tagLine, tab, 3) < 3) return std::nullopt;
    // Each length leaves out the TAB that ends the field: with TABs at 1, 3 and 5, the title
    // starts at 2 and is 3 - 1 - 1 = 1 byte long.
    return std::array<std::string_view, 3>{tagLine.substr(0, tab[0]),
                                           tagLine.substr(tab[0] + 1, tab[1] - tab[0] - 1),
                                           tagLine.substr(tab[1] + 1, tab[2] - tab[1] - 1)};
}

bool parseTagFields(std::string_view fields, SongTags& tags) {
    SongTags t;
    const std::optional<TagLineView> v = viewTagFields(fields, &t);
    if (!v) return false;
    t.artist = v->artist;
    t.title = v->title;
    t.album = v->album;
    t.genre = v->genre;
    // The fields carry no mtime, so the caller's is kept. Filling t first leaves tags untouched
    // when the fields are malformed.
    t.mtime = tags.mtime;
    tags = std::move(t);
    return true;
}

bool tagFieldsWellFormed(std::string_view fields) {
    return viewTagFields(fields).has_value();
}

bool tagFieldsPlainlyEmpty(std::string_view fields) {
    // Four empty texts give four TABs, and four zero numbers with their TABs eight more bytes,
    // hence 12. The size after them is not looked at, and false does not mean there are tags, only
    // that the fields must be parsed to know.
    return fields.substr(0, 12) == "\t\t\t\t0\t0\t0\t0\t";
}

namespace {

// Applies the same test to each "%" as unescapeEntry, without building the text.
bool entryWellEscaped(std::string_view escaped) {
    for (std::size_t i = escaped.find('%'); i != std::string_view::npos;
         i = escaped.find('%', i + 1))
        if (i + 2 >= escaped.size() || hexDigit(escaped[i + 1]) < 0 || hexDigit(escaped[i + 2]) < 0)
            return false;
    return true;
}

} // namespace

bool tagLineWellFormed(const TagLineView& fields) {
    // The fields already split: their numbers checked as viewTagFields does.
    SongTags t;
    // Parsed only to check that it is a number; the value is dropped.
    std::int64_t mtime;
    return parseTagNumbers(fields.year, fields.track, fields.seconds, fields.bitrate, fields.size,
                           t) &&
           parseNumber(fields.mtime, mtime) && entryWellEscaped(fields.entry);
}

} // namespace melodex
