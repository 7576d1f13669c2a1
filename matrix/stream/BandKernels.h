#pragma once
// The fit's two big steps cut into bands of output rows, for a pipeline of
// processes that each hold a contiguous share of the observations: a band
// of N's running sums (or of the coefficients' sums) goes from the share
// before to the share after, each adding its observations in their order,
// while the next band is on its way. The sums are those of the fit in
// memory, bit for bit, however the observations are shared out.

#include "matrix/kernels/NormalEquations.h"
#include "matrix/stream/PackedShare.h"

#include <vector>

namespace stream {

// Bounds of bands in strips of nr rows, the active kernel set's
// (kernels::ActiveKernels().nr), bands + 1 of them, from 0 to strips: of
// about equal work over N's lower triangle (triangle) or over rows of
// equal cost.
std::vector<int> BandBounds(int strips, int bands, bool triangle);

// The Gram's running sums (rows of X.Stride() doubles) of N's rows in
// strips s0 .. s1-1, on and below the diagonal, taking in the share's
// observations in ascending order. The band's register tiles are shared
// out among the threads once; each thread takes its tiles through every
// observation, a kernels::kGramDepth at a time, reading the packed strips
// they need.
void AccumulateGramBand(const PackedShare& X, int s0, int s1, double* sums);

// The projection's products, formed on the pool's threads in the share's
// place: afterwards X.Data() holds q, X.Rows() rows of ProductsStride(n)
// doubles (X.Stride()), q[i * ld + r] = P[r][i] * y(i), P[r][i] = sum over
// k ascending of Ninv[r][k] * A(i, k), y(i) = Y[i * ldy], for r < n + 1.
long ProductsStride(int n);
void ProjectionProducts(const double* Ninv, PackedShare& X, const double* Y, long ldy);

// sums[r] = sums[r] + q[i * ld + r] for i = 0 .. m-1 in this order, for
// r0 <= r < r1 (r0 and r1 multiples of nr, at most ld); the rows are
// shared out among the pool's threads, each sum on one of them.
void FoldProducts(double* sums, const double* q, long long m, long ld, int r0, int r1);

}  // namespace stream
