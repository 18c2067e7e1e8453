#pragma once
// The reading rules for catalogue and notice text:
//  1. the text ends at the end of the data or at the first NUL byte;
//  2. it is split into lines at the breaks of platform/lines.h (CR LF, CR or LF);
//  3. each line, without its break, is one entry, in order.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/lines.h"
#include "platform/readfile.h"

namespace melodex {

// The data up to its first NUL byte.
inline std::string_view cutAtNul(std::string_view data) {
    const void* nul = std::memchr(data.data(), 0, data.size());
    return nul ? data.substr(0,
                             static_cast<std::size_t>(static_cast<const char*>(nul) - data.data()))
               : data;
}

// Calls f(std::string_view line) for every line that contains loweredNeedle when
// lowered ("A".."Z" only), or otherNeedle (lowered too) when one is given: each
// matching line once, in text order. An empty needle matches nothing. Finds
// candidates by testing two of the needles' bytes (both letter cases) sixteen
// positions at a time and only looks for line bounds around a hit, so it never
// splits or lowers the lines that do not match.
// f may also take, after the line, where in it the first match starts.
using LineCallback = void (*)(void* ctx, std::string_view line, std::size_t at);
void forEachMatchingLineRaw(std::string_view text, std::string_view loweredNeedle,
                            std::string_view otherNeedle, LineCallback cb, void* ctx);
template <class F>
void forEachMatchingLine(std::string_view text, std::string_view loweredNeedle,
                         std::string_view otherNeedle, F&& f) {
    using Fn = std::remove_reference_t<F>;
    forEachMatchingLineRaw(
        text, loweredNeedle, otherNeedle,
        [](void* c, std::string_view l, std::size_t at) {
            if constexpr (std::is_invocable_v<Fn&, std::string_view, std::size_t>)
                (*static_cast<Fn*>(c))(l, at);
            else
                (*static_cast<Fn*>(c))(l);
        },
        const_cast<void*>(static_cast<const void*>(&f)));
}
template <class F>
void forEachMatchingLine(std::string_view text, std::string_view loweredNeedle, F&& f) {
    forEachMatchingLine(text, loweredNeedle, std::string_view(), std::forward<F>(f));
}

// The size of the pieces a text read from a ByteSource is read in.
inline constexpr std::size_t kTextPiece = 128 * 1024;

// The rules applied to a text read a piece at a time, so that a file of any
// size costs one buffer of at most longest + piece bytes: the lines that
// forEachLine gives of cutAtNul of the whole text, in order, no byte past
// the NUL read. A line of more than longest bytes comes cut to its first
// longest bytes, and what follows it up to its break is passed over.
class TextLines {
  public:
    TextLines(ByteSource& source, std::size_t longest, std::size_t piece = kTextPiece);
    // The next line, valid until the next call, and whether it was cut;
    // false at the end of the text, or when a read failed (see failed).
    bool next(std::string_view& line, bool& cut);
    // A read failed: the lines given were not the whole text.
    bool failed() const { return failed_; }

  private:
    void fill();

    ByteSource& source_;
    std::size_t longest_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0; // the bytes read and not yet given
    std::size_t scanned_ = 0;         // up to where [begin_, end_) holds no break
    bool afterCr_ = false;            // the last line ended at a CR: an LF next is its break's
    bool skipping_ = false;           // in the rest of a line given cut
    bool ended_ = false, failed_ = false;
};

// Whether the text read from source (cutAtNul) holds needle, without
// splitting it into lines: read a piece at a time into a buffer of piece +
// needle's size bytes, and no further than the first piece that holds it.
// None when a read failed before it was found.
std::optional<bool> textHolds(ByteSource& source, std::string_view needle,
                              std::size_t piece = kTextPiece);

} // namespace melodex
