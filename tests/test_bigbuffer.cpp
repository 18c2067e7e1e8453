#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bigbuffer.h"

namespace melodex::test {
namespace {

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
