#include "matrix/kernels/LargePages.h"

#include "matrix/parallel/ThreadPool.h"

#include <cstdint>
#include <sys/mman.h>

namespace kernels {

namespace {

struct WholeLargePages {
    char* first = nullptr;
    std::size_t count = 0;
};

// The whole large pages inside the block, found by offsets from it; none
// for a block below kLargePagesFrom.
WholeLargePages Inside(void* block, std::size_t bytes)
{
    constexpr std::uintptr_t kLarge = kLargePageBytes;
    if (bytes < kLargePagesFrom) return {};
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::size_t head = static_cast<std::size_t>((kLarge - begin % kLarge) % kLarge);
    if (bytes <= head) return {};
    return {static_cast<char*>(block) + head, (bytes - head) / kLarge};
}

}  // namespace

void AdviseLargePages(void* block, std::size_t bytes)
{
    const WholeLargePages pages = Inside(block, bytes);
    if (pages.count > 0) madvise(pages.first, pages.count * kLargePageBytes, MADV_HUGEPAGE);
}

void FaultInOnAllThreads(void* block, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const WholeLargePages pages = Inside(block, bytes);
    if (pages.count == 0) return;
    parallel::ParallelFor(pages.count, [&](std::size_t page) {
        // EINVAL on kernels before 5.14: the first write faults them in.
        madvise(pages.first + page * kLargePageBytes, kLargePageBytes, MADV_POPULATE_WRITE);
    });
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace kernels
