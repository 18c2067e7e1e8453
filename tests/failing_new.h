#pragma once
// Memory that runs out on demand: this test program replaces the global
// operator new, and while failures are armed, allocations of at least a given
// size throw std::bad_alloc once a number of them have been allowed through.
#include <cstddef>

namespace melodex::test {

// From now on, the first `allowed` allocations of at least `size` bytes
// succeed and every later one fails.
void failAllocationsFrom(std::size_t size, int allowed);
// Back to normal; returns how many allocations failed since arming.
int stopFailingAllocations();

} // namespace melodex::test
