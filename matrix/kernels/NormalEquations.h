#pragma once
// The two big steps of the least-squares fit without its design matrix
// A = [1 | X], its transpose or P = N^-1 A^T in memory. Both give bit for
// bit what the literal products give.

namespace kernels {

// Observations per block of the projection: P's block is (n+1) x this.
constexpr int kObservationBlock = 2048;  // P's block (8 MB) stays in the shared cache for the sums
// Both steps share their products out over threads above this many
// multiply-adds (observations times (n+1) squared).
constexpr long long kParallelDesignFrom = 1LL << 21;

// N = A^T A ((n+1) x (n+1), row-major) straight from X (m x n, row-major):
// N[a][b] = sum over i ascending of A(i, a) * A(i, b), from +0.0. One
// triangle is computed and mirrored: A(i, a) * A(i, b) = A(i, b) * A(i, a).
void DesignGram(const double* X, int m, int n, double* N);

// result[r] = sum over i ascending of P[r][i] * y(i), from +0.0, where
// P[r][i] = sum over k ascending of Ninv[r][k] * A(i, k) and y(i) = Y[i * ldy].
// P is formed a block of observations at a time and discarded.
void DesignProjection(const double* Ninv, const double* X, int m, int n, const double* Y, long ldy, double* result);

}  // namespace kernels
