#pragma once
// The design matrix A = [1 | X] packed for the micro-kernel straight from
// X, without a division or a remainder per element. Column 0 of A is 1.0,
// column c > 0 is X's column c - 1; positions beyond A are 0.0.

namespace kernels {

// Observations o0 .. o1-1 of the design matrix at rows o - base of an
// epoch's panel, in strips of nr columns:
// panel[(t * depth + p) * nr + j] = A(base + p, t * nr + j), for each of
// strips strips; depth is the panel's height in observations. streaming:
// the panel (aligned to 64 bytes) is written past the cache, for panels
// that other threads read; the stores are complete, to this thread's
// later stores, when it returns.
void PackDesignRows(const double* X, int n, long long o0, long long o1, long long base, int depth, double* panel,
                    int strips, int nr, bool streaming);

// Observations i0 .. i0+count-1 as strips of mr across all n+1 columns:
// dst[(s * (n+1) + p) * mr + r] = A(i0 + s * mr + r, p), 0.0 for the
// observations past count in the last of the strips.
void PackDesignObservations(const double* X, int n, long long i0, int count, int mr, double* dst);

// The rows of the square M (size x size) as strips of nr across all its
// columns: dst[(t * size + p) * nr + j] = M[t * nr + j][p], 0.0 past the last row.
void PackRowsAsStrips(const double* M, int size, int nr, double* dst);

}  // namespace kernels
