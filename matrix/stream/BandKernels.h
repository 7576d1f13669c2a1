#pragma once
// The fit's two big steps cut into bands of output rows, for a pipeline of
// processes that each hold a contiguous share of the observations: a band
// of N's running sums (or of the coefficients' sums) goes from the share
// before to the share after, each adding its observations in their order,
// while the next band is on its way. The sums are those of the fit in
// memory, bit for bit, however the observations are shared out.

#include "matrix/kernels/NormalEquations.h"

#include <vector>

namespace stream {

// Bounds of bands in strips of nr rows, the active kernel set's
// (kernels::ActiveKernels().nr), bands + 1 of them, from 0 to strips: of
// about equal work over N's lower triangle (triangle) or over rows of
// equal cost.
std::vector<int> BandBounds(int strips, int bands, bool triangle);

// The Gram's running sums (rows of kernels::GramSumsStride(n) doubles) of
// N's rows in strips s0 .. s1-1, on and below the diagonal, taking in the
// m observations of X (m x n, row-major) in ascending order.
void AccumulateGramBand(const double* X, long long m, int n, int s0, int s1, double* sums);

// The projection's products, formed on the pool's threads:
// q[i * ld + r] = P[r][i] * y(i), P[r][i] = sum over k ascending of
// Ninv[r][k] * A(i, k), y(i) = Y[i * ldy], for r < n + 1; ld is
// ProductsStride(n), and q holds ProductsRows(m) rows.
long ProductsStride(int n);
long long ProductsRows(long long m);
void ProjectionProducts(const double* Ninv, const double* X, long long m, int n, const double* Y, long ldy, double* q);

// sums[r] = sums[r] + q[i * ld + r] for i = 0 .. m-1 in this order, for
// r0 <= r < r1 (r0 and r1 multiples of nr, at most ld).
void FoldProducts(double* sums, const double* q, long long m, long ld, int r0, int r1);

}  // namespace stream
