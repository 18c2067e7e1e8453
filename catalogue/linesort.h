#pragma once
// Orders lines alphabetically, by collate.h's order (equal keys as collateTie
// has them, then by their place), without a comparison per pair: eight key
// bytes at a time, one byte of them per counting pass, each run of equal bytes
// ordered again on the next eight. The order can be made in two steps: the
// leading places first (what a list shows from its top), the rest after.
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

    // The line at place i of an order begun in this room: final for the
    // places beginOrder made final, and for all once finishOrder is done.
    std::uint32_t placed(std::uint32_t i) const;

    // The key of one of the lines of the order begun, made in the room, where
    // it stays until the next order begins (for the sort's own use).
    std::string_view makeKey(std::string_view line);

  private:
    friend std::uint32_t beginOrder(const LineSource&, SortRoom&, std::uint32_t, std::uint32_t);
    friend void finishOrder(const LineSource&, SortRoom&) noexcept;
    BigBuffer items_;
    std::size_t lines_ = 0;
    // The stretches of items left for finishOrder, in item numbers.
    struct Stretch {
        std::uint32_t first, last, depth, below;
        bool fresh;
    };
    std::vector<Stretch> left_;
    // The made keys, one after another: keysUsed_ of keysRoom_ bytes, room
    // enough for every key of the order begun.
    BigBuffer keys_;
    std::size_t keysUsed_ = 0;
    std::size_t keysRoom_ = 0;
    std::string key_; // one key being made
};

// Begins an order of lines in room: the first `lead` places and the last
// `tail` places (all of them when there are fewer lines) are final when it
// returns, and often more; returns how many leading places are final. Throws
// std::bad_alloc when memory runs out.
std::uint32_t beginOrder(const LineSource& lines, SortRoom& room, std::uint32_t lead,
                         std::uint32_t tail);
// Orders the places beginOrder left. lines must be the lines it was given,
// unchanged. Asks for no memory it cannot do without: when none is to be had,
// it finishes by comparisons.
void finishOrder(const LineSource& lines, SortRoom& room) noexcept;

// order receives the line numbers 0..lineCount()-1 in alphabetical order.
// Throws std::bad_alloc when memory runs out.
void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order, SortRoom& room);
void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order);

} // namespace melodex
