#pragma once
// Orders lines alphabetically, by collate.h's order (equal keys by their raw
// bytes, then by their place), without a comparison per pair: eight key bytes
// at a time, one byte of them per counting pass, each run of equal bytes
// ordered again on the next eight.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bigbuffer.h"

namespace melodex {

// The longest line the sort takes: the sorted lists keep lines of at most this
// many bytes (longer ones are cut when added).
inline constexpr std::size_t kMaxSortLine = 4095;

// From this many lines on, the sort shares its work with a second thread (and
// waits for it): the order is the same either way.
inline constexpr std::uint32_t kSharedSortLines = 65536;

// The lines to order, by number.
class LineSource {
  public:
    virtual ~LineSource() = default;
    virtual std::uint32_t lineCount() const = 0;
    virtual std::string_view lineAt(std::uint32_t i) const = 0;
    // An ASCII line is its own key, lowered as it is read; the others get a key
    // made once.
    virtual bool lineIsAscii(std::uint32_t i) const = 0;
};

// The memory a sort works in. A caller that sorts often keeps one, so that the
// next sort finds its pages already there.
class SortRoom {
  public:
    SortRoom();
    ~SortRoom();
    SortRoom(const SortRoom&) = delete;
    SortRoom& operator=(const SortRoom&) = delete;
    // Room for this many lines (0 when nothing is kept).
    std::size_t lines() const { return lines_; }
    std::size_t bytes() const;
    void release();

  private:
    friend void orderLines(const LineSource&, std::vector<std::uint32_t>&, SortRoom&);
    void appendKey(std::string_view key);
    BigBuffer items_;
    std::size_t lines_ = 0;
    // The made keys, one after another: keysUsed_ of keysRoom_ bytes.
    BigBuffer keys_;
    std::size_t keysUsed_ = 0;
    std::size_t keysRoom_ = 0;
    std::string key_;                 // one key being made
    std::vector<std::uint32_t> made_; // the lines with a made key
};

// order receives the line numbers 0..lineCount()-1 in alphabetical order.
// Throws std::bad_alloc when memory runs out.
void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order, SortRoom& room);
void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order);

} // namespace melodex
