#pragma once
// A pool of worker threads for the large operations. Work is split into
// tasks taken one at a time from a shared counter (the cores of these
// machines run unevenly, so a static split would wait for the slowest).
// The calling thread works too; ParallelFor returns when every task is done.

#include <cstddef>
#include <functional>

namespace kernels {

// Threads a parallel operation may use: VELTRANE_THREADS when set, else
// the hardware's count.
int ThreadCount();
// For tests and benchmarks; 0 restores the default.
void SetThreadCount(int threads);

// Runs task(0) ... task(count - 1), each exactly once, on up to
// ThreadCount() threads. Tasks must not depend on one another's order.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task);

// The same with a fixed share per thread: task i always runs on the same
// thread of the pool, so a thread finds its rows in its own cache on every
// step of an elimination.
void ParallelForStatic(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace kernels
