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

} // namespace melodex
