#include "platform/bigbuffer.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace melodex {

namespace {
constexpr std::size_t kHugePage = kHugePageBytes;

std::byte* hugePages(std::size_t rounded) {
    auto* p = static_cast<std::byte*>(::operator new(rounded, std::align_val_t(kHugePage)));
#ifdef MADV_HUGEPAGE
    (void)::madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it, normal pages
#endif
    return p;
}
} // namespace

void FreeBigBuffer::operator()(std::byte* p) const {
    if (aligned)
        ::operator delete(p, std::align_val_t(kHugePage));
    else
        ::operator delete(p);
}

BigBuffer allocateBigBuffer(std::size_t size) {
    return BigBuffer(static_cast<std::byte*>(allocateBig(size)), {size >= kHugePage});
}

void* allocateBig(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    return hugePages((bytes + kHugePage - 1) / kHugePage * kHugePage);
}

void freeBig(void* p, std::size_t bytes) noexcept {
    if (bytes < kHugePage)
        ::operator delete(p);
    else
        ::operator delete(p, std::align_val_t(kHugePage));
}

void* Arena::take(std::size_t bytes, std::size_t align) {
    std::size_t skip = (align - reinterpret_cast<std::uintptr_t>(at_) % align) % align;
    if (left_ < skip || left_ - skip < bytes) {
        // A piece larger than a quarter of a chunk gets a buffer of its own;
        // the rest of the present chunk stays for the next pieces.
        if (bytes > chunk_ / 4) {
            buffers_.push_back(allocateBigBuffer(bytes + align - 1));
            std::byte* const own = buffers_.back().get();
            return own + (align - reinterpret_cast<std::uintptr_t>(own) % align) % align;
        }
        buffers_.push_back(allocateBigBuffer(chunk_));
        at_ = buffers_.back().get();
        left_ = chunk_;
        // A chunk below the huge-page size is only as aligned as operator new makes it.
        skip = (align - reinterpret_cast<std::uintptr_t>(at_) % align) % align;
    }
    std::byte* const piece = at_ + skip;
    at_ = piece + bytes;
    left_ -= skip + bytes;
    return piece;
}

} // namespace melodex
