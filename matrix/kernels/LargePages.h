#pragma once
// Large arrays on the processor's large pages: far fewer page faults when
// a big matrix is first touched, and those taken by many threads at once.

#include <cstddef>

namespace kernels {

// The processor's large page, and the smallest block worth the advice.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
constexpr std::size_t kLargePagesFrom = 4 * kLargePageBytes;

// Asks for large pages over the 2 MiB-aligned interior of [block, block + bytes);
// a mere hint, ignored where the system has none.
void AdviseLargePages(void* block, std::size_t bytes);

// Takes the page faults of the whole large pages inside [block, block +
// bytes) now, a page per task on every thread: where a block would else be
// first touched by one thread (a string's zero fill), the system zeroes its
// pages in parallel. A hint too: nothing happens where the system cannot.
// Throws COperationCancelled as ParallelFor does.
void FaultInOnAllThreads(void* block, std::size_t bytes);

}  // namespace kernels
