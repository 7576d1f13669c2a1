#pragma once
// Steps over the same chunks of work, one sweep over all of them per step,
// where each step needs a decision taken from the whole of the step before
// (the next pivot of an elimination). In each sweep every thread takes
// chunks, its own first (so its rows stay in its cache from step to step),
// then any left; the thread that finishes the sweep's last chunk prepares
// the next step while the others wait for it. A chunk is taken by whoever
// comes first, so the sweeps go on whatever number of the job's threads
// actually run.
//
// This is not an OrderedPipeline: there the stages are known before the
// job and a task waits only for counts; here the work of a step is known
// only once the step before it is complete, the preparing is done by the
// thread that completes it (no thread sits waiting to take that task), and
// the chunks keep to their threads, which a shared list of tasks would not.

#include "matrix/parallel/SpinWait.h"

#include <atomic>
#include <memory>

namespace parallel {

class StepSweep {
public:
    class Steps {
    public:
        // Step `step` on chunk `chunk`; each chunk once per step.
        virtual void Sweep(int step, int chunk) = 0;
        // Every chunk has had the steps before `step`: prepares it; false
        // ends the run at `step`. Never called by two threads at a time.
        virtual bool Prepare(int step) = 0;

    protected:
        ~Steps() = default;
    };

    // Steps first .. end-1 over threads * chunksPerThread chunks.
    StepSweep(int first, int end, int threads, int chunksPerThread);

    int Chunks() const { return m_chunks; }

    // Prepares the first step on the calling thread, then sweeps step by
    // step on up to `threads` threads. Returns the step that Prepare
    // refused, or end; every step before it has swept every chunk.
    int Run(Steps& steps);

private:
    void Take(Steps& steps, int thread);
    int TryChunk(Steps& steps, int chunk, int step);

    const int m_first;
    const int m_threads;
    const int m_chunksPerThread;
    const int m_chunks;
    std::unique_ptr<Counter[]> m_claimed;  // the last step each chunk was taken for
    alignas(64) std::atomic<long long> m_finished{0};
    alignas(64) std::atomic<int> m_ready;  // the step prepared last
    std::atomic<int> m_end;                // lowered by the preparing thread before it publishes the step
};

}  // namespace parallel
