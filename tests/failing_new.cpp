/*
 * Replaces the global operator new and delete with versions built on malloc and free, so that a
 * test can make memory run out at a chosen point. The forms of new go through allocate or
 * allocateAligned, which ask failsNow before touching the heap. The settings and counters are
 * atomics shared by the whole process: failAllocationsFrom sets them, stopFailingAllocations
 * disarms and reads the tally.
 */
#include "tests/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace melodex::test {

namespace {
std::atomic<bool> armed{false};
std::atomic<std::size_t> fromSize{0};
std::atomic<int> allowedLeft{0};
std::atomic<int> failed{0};

// Whether this allocation is one of those made to fail (and counted).
bool failsNow(std::size_t size) {
    // Tested in this order so that only an armed, large enough request uses up the allowance. With
    // allowed = 2, fetch_sub returns 2, 1, then 0: two requests pass and the third fails.
    if (!armed.load(std::memory_order_relaxed) || size < fromSize.load() ||
        allowedLeft.fetch_sub(1) > 0)
        return false;
    ++failed;
    return true;
}

void* allocate(std::size_t size) {
    // malloc(0) may return null, which operator new would take for exhaustion, so an empty request
    // asks for one byte.
    return failsNow(size) ? nullptr : std::malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::size_t align) {
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
    return failsNow(size) ? nullptr : std::aligned_alloc(align, (size + align - 1) / align * align);
}
} // namespace

void failAllocationsFrom(std::size_t size, int allowed) {
    fromSize = size;
    allowedLeft = allowed;
    failed = 0;
    // Armed last, once the limit and counters are set.
    armed = true;
}

int stopFailingAllocations() {
    armed = false;
    return failed.load();
}

} // namespace melodex::test

// The whole family, so that every block is made by malloc (aligned_alloc for the
// aligned forms: the big buffers of huge pages) and given back by free.
void* operator new(std::size_t size) {
    if (void* p = melodex::test::allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return melodex::test::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return melodex::test::allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = melodex::test::allocateAligned(size, static_cast<std::size_t>(align))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
