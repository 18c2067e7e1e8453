#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/bigbuffer.h"

namespace melodex::test {
namespace {

// Pieces of every size and alignment, some larger than what a chunk gives out,
// cut from a small arena: each is aligned, and none overlaps another (each is
// filled with its own byte, and all are checked at the end).
TEST(Arena, PiecesAreAlignedAndApart) {
    Arena arena(4096);
    struct Piece {
        std::byte* at;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Piece> pieces;
    const std::size_t sizes[] = {1, 7, 64, 1000, 1024, 3000, 5000, 4096, 0, 100000, 13};
    const std::size_t aligns[] = {1, 4, 8, 16, 64};
    unsigned char fill = 1;
    for (int round = 0; round < 20; ++round)
        for (const std::size_t size : sizes) {
            const std::size_t align = aligns[(round + size) % 5];
            auto* at = static_cast<std::byte*>(arena.take(size, align));
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % align, 0u) << size << " " << align;
            std::memset(at, fill, size);
            pieces.push_back({at, size, fill});
            fill = static_cast<unsigned char>(fill % 250 + 1);
        }
    for (const Piece& p : pieces)
        for (std::size_t i = 0; i < p.size; ++i)
            ASSERT_EQ(static_cast<unsigned char>(p.at[i]), p.fill) << p.size;
    const std::vector<std::uint64_t> values{1, 2, 3};
    const std::span<const std::uint64_t> copy = arena.copy(std::span<const std::uint64_t>(values));
    EXPECT_EQ(std::vector<std::uint64_t>(copy.begin(), copy.end()), values);
    EXPECT_TRUE(arena.copy(std::span<const std::uint64_t>()).empty());
}

// A list that grows past a huge page, and shrinks back below it, keeps what it
// holds whichever way its room was asked for.
TEST(BigVector, GrowsAndShrinksAcrossTheHugePageSize) {
    BigVector<std::uint32_t> v;
    const std::uint32_t n = kHugePageBytes; // four times past the huge page in bytes
    for (std::uint32_t i = 0; i < n; ++i)
        v.push_back(i * 2654435761u);
    for (std::uint32_t i = 0; i < n; i += 997)
        ASSERT_EQ(v[i], i * 2654435761u);
    v.resize(1000);
    v.shrink_to_fit();
    for (std::uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(v[i], i * 2654435761u);
    BigVector<std::uint32_t>().swap(v);
    EXPECT_TRUE(v.empty());
}

} // namespace
} // namespace melodex::test
