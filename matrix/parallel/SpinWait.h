#pragma once
// Waiting inside one job for work another thread of it has already taken
// on. The wait is mostly short: spin on the processor first. Past that the
// thread sleeps until a counter changes (WaitUntil), or yields (SpinUntil),
// so that on a machine with more threads than cores the processor goes to
// the thread being waited for.

#include <atomic>
#include <thread>

namespace parallel {

// Tells the processor this thread is spinning: the other thread of its
// core runs faster, and leaving the loop costs no mispredicted order.
inline void PauseProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A counter of a job, on a cache line of its own so that threads counting
// different things do not slow one another; threads may sleep on it.
struct alignas(64) Counter {
    std::atomic<long long> value{0};
    std::atomic<int> sleepers{0};  // threads asleep on value, or about to be
};

// Returns once done(value) holds; whoever changes the value calls Announce.
template <class Condition>
void WaitUntil(Counter& counter, Condition done)
{
    constexpr int kSpinsBeforeSleep = 1 << 11;  // about 50 microseconds
    for (int spins = 0; spins < kSpinsBeforeSleep; ++spins) {
        if (done(counter.value.load(std::memory_order_acquire))) return;
        PauseProcessor();
    }
    for (;;) {
        const long long seen = counter.value.load(std::memory_order_acquire);
        if (done(seen)) return;
        counter.sleepers.fetch_add(1);
        // Either Announce sees this sleeper or this thread sees the change.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (counter.value.load(std::memory_order_relaxed) == seen) counter.value.wait(seen, std::memory_order_acquire);
        counter.sleepers.fetch_sub(1);
    }
}

// After a change of the counter: wakes the threads asleep on it, if any
// (no call into the system otherwise).
inline void Announce(Counter& counter)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (counter.sleepers.load(std::memory_order_relaxed) > 0) counter.value.notify_all();
}

// Returns once ready() holds: a short spin, then yielding.
template <typename Ready>
void SpinUntil(const Ready& ready)
{
    for (int spin = 0; !ready(); ++spin) {
        if (spin < 4096) {
            PauseProcessor();
        } else {
            std::this_thread::yield();
        }
    }
}

}  // namespace parallel
