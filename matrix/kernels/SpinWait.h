#pragma once
// Waiting inside one job for work another thread of it has already taken
// on. The wait is mostly short: spin on the processor first. Past that the
// thread sleeps until the value changes, so that on a machine with more
// threads than cores the processor goes to the thread being waited for.

#include <atomic>

namespace kernels {

inline void PauseProcessor()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Returns once done(value) holds; whoever changes value calls Announce.
template <class Condition>
void WaitUntil(const std::atomic<long long>& value, Condition done)
{
    constexpr int kSpinsBeforeSleep = 1 << 11;  // about 50 microseconds
    for (int spins = 0; spins < kSpinsBeforeSleep; ++spins) {
        if (done(value.load(std::memory_order_acquire))) return;
        PauseProcessor();
    }
    for (;;) {
        const long long seen = value.load(std::memory_order_acquire);
        if (done(seen)) return;
        value.wait(seen, std::memory_order_acquire);
    }
}

// Wakes the threads sleeping in WaitUntil on value, after a change of it.
inline void Announce(std::atomic<long long>& value)
{
    value.notify_all();
}

}  // namespace kernels
