#pragma once
// The register tile of the Gram A^T A, where both operands come from one
// packed panel: strips of NR columns, NR values per observation. A 4 x NR
// tile of C takes rows r0 .. r0+3 of a strip against all NR columns of
// another: for p = 0 .. kc-1 in this order,
//   c[r][j] = c[r][j] + a[p * NR + r] * b[p * NR + j],
// each product rounded before its add (no fused multiply-add).

#include "matrix/kernels/MicroKernel.h"

namespace kernels {

constexpr int kGramTileRows = 4;
static_assert(NR % kGramTileRows == 0, "a strip splits into whole register tiles");

using GramKernelFn = void (*)(int kc, const double* a, const double* b, double* c, long ldc);

void GramKernelPortable(int kc, const double* a, const double* b, double* c, long ldc);
void GramKernelAvx2(int kc, const double* a, const double* b, double* c, long ldc);

}  // namespace kernels
