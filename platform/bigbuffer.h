#pragma once
// Working memory of megabytes that a command fills at once: asked for in huge
// pages where the system gives them on request, so that filling it takes a few
// page faults instead of thousands (each of which is slow on a virtual machine).
#include <cstddef>
#include <memory>

namespace melodex {

struct FreeBigBuffer {
    bool aligned = false; // made in huge-page alignment
    void operator()(std::byte* p) const;
};
using BigBuffer = std::unique_ptr<std::byte[], FreeBigBuffer>;

// size bytes, not cleared, from operator new. Throws std::bad_alloc when memory
// runs out.
BigBuffer allocateBigBuffer(std::size_t size);

// Gives the memory that the allocator holds free back to the system where it
// can (glibc's allocator keeps what was let go, most of all in the pools of
// other threads): for a command that lets go of much before it needs more.
void giveBackFreedMemory();

} // namespace melodex
