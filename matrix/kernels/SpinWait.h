#pragma once
// Waiting inside one job for work another thread of it has already taken
// on, so the wait is short: spin on the processor first, then give it up
// between looks, so that a machine with more threads than cores still moves.

#include <thread>

namespace kernels {

template <class Condition>
void SpinUntil(Condition done)
{
    constexpr int kSpinsBeforeYield = 1 << 11;
    for (int spins = 0; !done(); ++spins) {
        if (spins < kSpinsBeforeYield) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

}  // namespace kernels
