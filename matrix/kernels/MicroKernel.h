#pragma once
// The register-blocked core of every product: an MR x NR tile of C gets,
// for p = 0 .. kc-1 in this order, c[r][j] = c[r][j] + a[p][r] * b[p][j],
// each product rounded before its add (no fused multiply-add). a is a
// packed strip of A (kc x MR), b a packed strip of B (kc x NR).

namespace kernels {

constexpr int MR = 6;
constexpr int NR = 8;

// load false: the tile starts from +0.0 instead of C's contents.
using MicroKernelFn = void (*)(int kc, const double* a, const double* b, double* c, long ldc, bool load);

void MicroKernelPortable(int kc, const double* a, const double* b, double* c, long ldc, bool load);
void MicroKernelAvx2(int kc, const double* a, const double* b, double* c, long ldc, bool load);
// c[r][j] = c[r][j] - a[p][r] * b[p][j] for p ascending: the updates of an
// elimination's steps, one after another.
void MicroKernelSubtractPortable(int kc, const double* a, const double* b, double* c, long ldc, bool load);
void MicroKernelSubtractAvx2(int kc, const double* a, const double* b, double* c, long ldc, bool load);

// Element-wise row operations, each element in the order of the literal
// algorithm: dst[k] = dst[k] - f * src[k].
void SubtractScaledPortable(double* dst, const double* src, double f, long n);
void SubtractScaledAvx2(double* dst, const double* src, double f, long n);
// The same, and returns the largest |dst[k]| afterwards (NaN never counts;
// 0.0 when n is 0).
double SubtractScaledMaxPortable(double* dst, const double* src, double f, long n);
double SubtractScaledMaxAvx2(double* dst, const double* src, double f, long n);

}  // namespace kernels
