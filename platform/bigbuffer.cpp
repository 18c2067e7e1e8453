#include "platform/bigbuffer.h"

#include <new>

#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace melodex {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
} // namespace

void FreeBigBuffer::operator()(std::byte* p) const {
    if (aligned)
        ::operator delete(p, std::align_val_t(kHugePage));
    else
        ::operator delete(p);
}

BigBuffer allocateBigBuffer(std::size_t size) {
    if (size < kHugePage) return BigBuffer(static_cast<std::byte*>(::operator new(size)), {false});
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    auto* p = static_cast<std::byte*>(::operator new(rounded, std::align_val_t(kHugePage)));
#ifdef MADV_HUGEPAGE
    (void)::madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it, normal pages
#endif
    return BigBuffer(p, {true});
}

void giveBackFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace melodex
