#pragma once
// Working memory of megabytes that a command fills at once: asked for in huge
// pages where the system gives them on request, so that filling it takes a few
// page faults instead of thousands (each of which is slow on a virtual machine).
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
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

// Room cut from big buffers, one piece after another, and let go all at
// once: for the thousands of small lists a command keeps (one per catalogue),
// which would otherwise each fill pages of their own one fault at a time.
// Not shared between threads: one per thread.
class Arena {
  public:
    // chunk: the bytes of each big buffer (256 at least).
    explicit Arena(std::size_t chunk = std::size_t(16) << 20)
        : chunk_(std::max(chunk, std::size_t(256))) {}
    // bytes of room aligned to align (a power of two, at most 64). Throws
    // std::bad_alloc when memory runs out.
    void* take(std::size_t bytes, std::size_t align);
    // A copy of a list of plain values in this arena's room.
    template <class T> std::span<const T> copy(std::span<const T> from) {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 64);
        if (from.empty()) return {};
        T* to = static_cast<T*>(take(from.size_bytes(), alignof(T)));
        std::copy(from.begin(), from.end(), to);
        return {to, from.size()};
    }

  private:
    std::size_t chunk_;
    std::vector<BigBuffer> buffers_;
    std::byte* at_ = nullptr;
    std::size_t left_ = 0;
};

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
