#pragma once
// The one way a job shared out over threads stops: the flag of the thread
// that starts the job (see matrix/Cancellation.h) is looked at by every
// thread of it before each task it takes. A task once taken is always
// finished, so no thread is left waiting for one; the starting thread then
// reports the stop. ParallelFor, OrderedPipeline and the jobs of their own
// loops all stop this way.

#include "matrix/Cancellation.h"

#include <atomic>

namespace parallel {

class JobStop {
public:
    JobStop() : m_flag(CurrentCancelFlag()) {}

    // True once the flag is raised: take no further task.
    bool Requested()
    {
        if (m_stopped.load(std::memory_order_relaxed)) return true;
        if (m_flag == nullptr || !m_flag->IsRaised()) return false;
        m_stopped.store(true, std::memory_order_relaxed);
        return true;
    }

    // After the job, on the starting thread: throws COperationCancelled if
    // the job stopped early (its results are incomplete).
    void ThrowIfStopped() const
    {
        if (m_stopped.load(std::memory_order_relaxed)) throw COperationCancelled{};
    }

private:
    const CCancelFlag* const m_flag;
    alignas(64) std::atomic<bool> m_stopped{false};
};

}  // namespace parallel
