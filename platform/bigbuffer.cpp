/*
 * Takes memory from operator new, aligned and hinted for huge pages from kHugePageBytes on.
 * Freeing must use the form of operator delete that matches the allocation: FreeBigBuffer tells by
 * its flag, freeBig by the size, which must be the one first asked for.
 */
#include "platform/bigbuffer.h"

#include <new>

#include <sys/mman.h>

namespace melodex {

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
    // Rounded up to whole huge pages: 3 MiB becomes 4 MiB.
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

} // namespace melodex
