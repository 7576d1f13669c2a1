#pragma once
// A pool of worker threads for the large operations. Work is split into
// tasks taken one at a time from a shared counter (the cores of these
// machines run unevenly, so a static split would wait for the slowest).
// The calling thread works too; ParallelFor returns when every task is done.
//
// A job costs a few microseconds: idle workers wait awake for a while
// before they sleep, and no lock is taken on the way. Workers that cannot
// be created (no memory, a process limit) are done without: the job runs on
// those there are, at the least on the calling thread.

#include "matrix/kernels/CpuBudget.h"

#include <cstddef>
#include <functional>

namespace kernels {

// Threads a parallel operation may use: VELTRANE_THREADS when set, else one
// per processor of the CPU mask, lowered by a cgroup CPU quota; never more
// than kMaxThreads, nor more than the pool could start.
int ThreadCount();
// For tests and benchmarks; 0 restores the default.
void SetThreadCount(int threads);

// The threads worth using for about `operations` elementary steps (a
// multiply-add, an element moved): one per kOperationsPerThread, at least 1,
// at most ThreadCount(). Small problems then run on one thread, or few.
constexpr double kOperationsPerThread = 1 << 17;
int ThreadsForWork(double operations);

// Runs task(0) ... task(count - 1), each exactly once, on up to
// ThreadCount() threads. Tasks must not depend on one another's order.
// A task that itself calls ParallelFor runs that inner loop on its own thread.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task);
// The same on at most maxThreads threads (the calling thread included).
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task, int maxThreads);

// The same with a fixed share per thread: task i runs on the same thread of
// the pool from job to job, so a thread finds its rows in its own cache on
// every step of an elimination; the tasks of one share (i, i + P, i + 2P ...
// for P threads) always run on one thread. A share whose thread is late
// (asleep, or without a processor) is run by the calling thread instead of
// being waited for.
void ParallelForStatic(std::size_t count, const std::function<void(std::size_t)>& task);
void ParallelForStatic(std::size_t count, const std::function<void(std::size_t)>& task, int maxThreads);

}  // namespace kernels
