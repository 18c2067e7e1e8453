#pragma once
// Orders lines alphabetically, by collate.h's order (equal keys by their raw
// bytes, then by their place), without a comparison per pair: eight key bytes
// at a time, each run of equal bytes ordered again on the next eight.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace melodex {

// The longest line the sort takes: the sorted lists keep lines of at most this
// many bytes (longer ones are cut when added).
inline constexpr std::size_t kMaxSortLine = 4095;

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

// order receives the line numbers 0..lineCount()-1 in alphabetical order.
// Throws std::bad_alloc when memory runs out.
void orderLines(const LineSource& lines, std::vector<std::uint32_t>& order);

} // namespace melodex
