#pragma once
// The instruction set the kernels use: AVX2 where the processor has it,
// else the baseline of x86-64 (SSE2). Chosen at run time, so the default
// build stays portable; tests force each path in turn.

namespace kernels {

enum class Isa { Portable, Avx2 };

Isa ActiveIsa();
bool ProcessorHasAvx2();
// For tests and benchmarks: Portable forces the baseline; Avx2 is taken
// only where the processor has it.
void ForceIsa(Isa isa);
void ResetIsa();

}  // namespace kernels
