#include "matrix/kernels/LargePages.h"

#include <cstdint>
#include <sys/mman.h>

namespace kernels {

void AdviseLargePages(void* block, std::size_t bytes)
{
    constexpr std::uintptr_t kLarge = kLargePageBytes;
    if (bytes < kLargePagesFrom) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLarge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace kernels
