/*
 * Picks the instruction set anew on each call: a forced Portable wins, otherwise the processor's
 * AVX2 support, asked once and kept, decides, so forcing Avx2 acts like no forcing.
 */
#include "matrix/kernels/Isa.h"

#include <atomic>

namespace kernels {

namespace {

std::atomic<int> g_forced{-1};

}  // namespace

bool ProcessorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

Isa ActiveIsa()
{
    const int forced = g_forced.load(std::memory_order_relaxed);
    if (forced == static_cast<int>(Isa::Portable)) return Isa::Portable;
    return ProcessorHasAvx2() ? Isa::Avx2 : Isa::Portable;
}

void ForceIsa(Isa isa)
{
    g_forced.store(static_cast<int>(isa));
}

void ResetIsa()
{
    g_forced.store(-1);
}

}  // namespace kernels
