#pragma once
// Waiting for another thread of the same job: a short spin with the
// processor's pause hint, then yielding, so that a waiting thread gives up
// its processor when the machine has more threads than processors.

#include <thread>

namespace kernels {

template <typename Ready>
void SpinUntil(const Ready& ready)
{
    for (int spin = 0; !ready(); ++spin) {
        if (spin < 4096) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

}  // namespace kernels
