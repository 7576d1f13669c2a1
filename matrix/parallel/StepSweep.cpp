/*
 * Runs the steps in one parallel job, with no join between them. m_ready opens a step, a
 * compare-and-swap on each chunk's claim shares it out, and m_finished shows who completed it.
 * Nothing is reset afterwards, so an object serves one Run.
 */
#include "matrix/parallel/StepSweep.h"

#include "matrix/parallel/ThreadPool.h"

namespace parallel {

StepSweep::StepSweep(int first, int end, int threads, int chunksPerThread)
    : m_first(first), m_threads(threads), m_chunksPerThread(chunksPerThread), m_chunks(threads * chunksPerThread),
      m_claimed(new Counter[static_cast<std::size_t>(m_chunks)]), m_ready(first - 1), m_end(end)
{
    for (int c = 0; c < m_chunks; ++c) m_claimed[c].value.store(first - 1, std::memory_order_relaxed);
}

int StepSweep::Run(Steps& steps)
{
    if (m_first >= m_end.load()) return m_end.load();
    if (!steps.Prepare(m_first)) return m_first;
    m_ready.store(m_first, std::memory_order_release);
    if (m_threads <= 1) {
        Take(steps, 0);
    } else {
        ParallelFor(static_cast<std::size_t>(m_threads), [&](std::size_t t) { Take(steps, static_cast<int>(t)); });
    }
    return m_end.load();
}

void StepSweep::Take(Steps& steps, int thread)
{
    for (int k = m_first;; ++k) {
        // A late thread may find m_ready several steps ahead; it then fails to claim the old
        // chunks and moves on.
        SpinUntil([&] { return m_ready.load(std::memory_order_acquire) >= k; });
        if (k >= m_end.load(std::memory_order_relaxed)) return;
        int taken = 0;
        for (int c = thread * m_chunksPerThread; c < (thread + 1) * m_chunksPerThread; ++c)
            taken += TryChunk(steps, c, k);
        for (int c = 0; c < m_chunks; ++c)
            if (m_claimed[c].value.load(std::memory_order_relaxed) == k - 1) taken += TryChunk(steps, c, k);
        // One count per thread and step: whoever completes the step prepares the next.
        const long long target = static_cast<long long>(k - m_first + 1) * m_chunks;
        // The count runs on across steps: with m_first 2 and 8 chunks, step 4 completes at 24. A
        // thread that took nothing must not test it, or two could prepare the next step.
        if (taken > 0 && m_finished.fetch_add(taken, std::memory_order_acq_rel) + taken == target) {
            const int next = k + 1;
            if (next < m_end.load(std::memory_order_relaxed) && !steps.Prepare(next))
                m_end.store(next, std::memory_order_relaxed);
            // Published even when Prepare refused, since the waiting threads must wake to see the
            // lowered m_end.
            m_ready.store(next, std::memory_order_release);
        }
    }
}

// Step `step` on one chunk if no other thread has taken it; returns whether
// this one did.
int StepSweep::TryChunk(Steps& steps, int chunk, int step)
{
    long long expected = step - 1;
    // A weak exchange could fail spuriously and leave the chunk unswept, so the step would never
    // complete.
    if (!m_claimed[chunk].value.compare_exchange_strong(expected, step, std::memory_order_acq_rel)) return 0;
    steps.Sweep(step, chunk);
    return 1;
}

}  // namespace parallel
