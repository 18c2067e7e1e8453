#pragma once
// Working memory of megabytes that a command fills at once: asked for in huge
// pages where the system gives them on request, so that filling it takes a few
// page faults instead of thousands (each of which is slow on a virtual machine).
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace melodex {

struct FreeBigBuffer {
    bool aligned = false; // made in huge-page alignment
    void operator()(std::byte* p) const;
};
using BigBuffer = std::unique_ptr<std::byte[], FreeBigBuffer>;

// size bytes, not cleared, from operator new. Throws std::bad_alloc when memory
// runs out.
BigBuffer allocateBigBuffer(std::size_t size);

// Huge pages come in this size (2 MiB on x86-64 and most others).
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// An allocator for lists that may grow to megabytes: those of kHugePageBytes
// or more come as big buffers do, the others from operator new.
template <class T> struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U> BigAllocator(const BigAllocator<U>&) noexcept {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t n) noexcept;
    template <class U> bool operator==(const BigAllocator<U>&) const noexcept { return true; }
};
template <class T> using BigVector = std::vector<T, BigAllocator<T>>;

// BigAllocator's room: in huge pages from kHugePageBytes on, from operator new
// below; freed with the size it was asked for.
void* allocateBig(std::size_t bytes);
void freeBig(void* p, std::size_t bytes) noexcept;

template <class T> T* BigAllocator<T>::allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocateBig(n * sizeof(T)));
}
template <class T> void BigAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
    freeBig(p, n * sizeof(T));
}

} // namespace melodex
