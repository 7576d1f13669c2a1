#pragma once
// A pool of worker threads for the large operations. Work is split into
// tasks taken one at a time from a shared counter (the cores of these
// machines run unevenly, so a static split would wait for the slowest).
// The calling thread works too; ParallelFor returns when every task taken
// is done.
//
// A job costs a few microseconds: idle workers wait awake for a while
// before they sleep, and no lock is taken on the way. Workers that cannot
// be created (no memory, a process limit) are done without: the job runs on
// those there are, at the least on the calling thread.

#include "matrix/parallel/CpuBudget.h"

#include <cstddef>
#include <functional>

namespace parallel {

// Threads a parallel operation may use: VELTRANE_THREADS when set, else one
// per processor of the CPU mask, lowered by a cgroup CPU quota; never more
// than kMaxThreads, nor more than the pool could start.
int ThreadCount();
// For tests and benchmarks; 0 restores the default.
void SetThreadCount(int threads);

// The stack each worker reserves. The deepest tasks of the engine (a text
// field being formatted, the random digits' jump-ahead matrices, an
// exception on its way out) stay within 32 KiB: every test passes on
// workers of 32 KiB stacks. This leaves sixteen times that, and the 255
// workers of kMaxThreads reserve 129 MiB of address space in all (with
// their guard pages) instead of the 2 GiB of default 8 MiB stacks.
constexpr std::size_t kWorkerStackBytes = std::size_t{512} << 10;

// Runs task(0) ... task(count - 1), each at most once, on up to
// ThreadCount() threads. Tasks must not depend on one another's order.
// A task that itself calls ParallelFor runs that inner loop on its own
// thread.
//
// The job stops as a JobStop does: once the calling thread's cancel flag is
// raised, no thread takes a further task, and after those taken are done
// the call throws COperationCancelled (also when the flag went up during
// the last tasks: the caller discards what a cancelled job made).
// Otherwise every task runs; an exception of a task (the first, if several
// throw) is thrown again once the others are done.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task);
// The same on at most maxThreads threads (the calling thread included).
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task, int maxThreads);

}  // namespace parallel
