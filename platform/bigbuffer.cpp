#include "platform/bigbuffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace melodex {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
} // namespace

void FreeBigBuffer::operator()(std::byte* p) const {
    std::free(p);
}

BigBuffer allocateBigBuffer(std::size_t size) {
    if (size < kHugePage) {
        auto* p = static_cast<std::byte*>(std::malloc(size == 0 ? 1 : size));
        if (!p) throw std::bad_alloc();
        return BigBuffer(p);
    }
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    auto* p = static_cast<std::byte*>(std::aligned_alloc(kHugePage, rounded));
    if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    (void)::madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it, normal pages
#endif
    return BigBuffer(p);
}

} // namespace melodex
