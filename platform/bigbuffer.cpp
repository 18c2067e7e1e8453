#include "platform/bigbuffer.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace melodex {

namespace {

// The bytes to skip from p for the next piece to be aligned to align.
std::size_t paddingFor(const std::byte* p, std::size_t align) {
    return (align - reinterpret_cast<std::uintptr_t>(p) % align) % align;
}

} // namespace

void FreeBigBuffer::operator()(std::byte* p) const {
    if (aligned)
        ::operator delete(p, std::align_val_t(kHugePageBytes));
    else
        ::operator delete(p);
}

BigBuffer allocateBigBuffer(std::size_t size) {
    return BigBuffer(static_cast<std::byte*>(allocateBig(size)), {size >= kHugePageBytes});
}

void* allocateBig(std::size_t bytes) {
    if (bytes < kHugePageBytes) return ::operator new(bytes);
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* p = ::operator new(rounded, std::align_val_t(kHugePageBytes));
#ifdef MADV_HUGEPAGE
    (void)::madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it, normal pages
#endif
    return p;
}

void freeBig(void* p, std::size_t bytes) noexcept {
    if (bytes < kHugePageBytes)
        ::operator delete(p);
    else
        ::operator delete(p, std::align_val_t(kHugePageBytes));
}

void* Arena::take(std::size_t bytes, std::size_t align) {
    std::size_t skip = paddingFor(at_, align);
    if (left_ < skip || left_ - skip < bytes) {
        // A piece larger than a quarter of a chunk gets a buffer of its own;
        // the rest of the present chunk stays for the next pieces.
        if (bytes > chunk_ / 4) {
            buffers_.push_back(allocateBigBuffer(bytes + align - 1));
            std::byte* const own = buffers_.back().get();
            return own + paddingFor(own, align);
        }
        buffers_.push_back(allocateBigBuffer(chunk_));
        at_ = buffers_.back().get();
        left_ = chunk_;
        // A chunk below the huge-page size is only as aligned as operator new makes it.
        skip = paddingFor(at_, align);
    }
    std::byte* const piece = at_ + skip;
    at_ = piece + bytes;
    left_ -= skip + bytes;
    return piece;
}

} // namespace melodex
