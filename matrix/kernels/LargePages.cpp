#include "matrix/kernels/LargePages.h"

#include <cstdint>
#include <sys/mman.h>

namespace kernels {

void AdviseLargePages(void* block, std::size_t bytes)
{
    constexpr std::uintptr_t kLarge = kLargePageBytes;
    if (bytes < kLargePagesFrom) return;
    // The whole large pages inside the block, found by offsets from it.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::size_t head = static_cast<std::size_t>((kLarge - begin % kLarge) % kLarge);
    if (bytes <= head) return;
    const std::size_t whole = (bytes - head) / kLarge * kLarge;
    if (whole > 0) madvise(static_cast<char*>(block) + head, whole, MADV_HUGEPAGE);
}

}  // namespace kernels
