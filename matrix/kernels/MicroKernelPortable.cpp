// The baseline kernels: SSE2, two doubles at a time, on every x86-64.
#include "matrix/kernels/MicroKernel.h"

#include <cmath>
#include <emmintrin.h>

namespace kernels {

namespace {

// Does the tile and row updates two doubles per instruction. Kernel gathers the MR x NR tile in a
// local array and writes it back once after the last step; the exported pair fixes its sign at
// compile time. Each element still takes its products one by one in ascending order, each rounded
// before the add or subtract, so working in pairs does not alter the rounding.
template <bool Subtract>
void Kernel(int kc, const double* a, const double* b, double* c, long ldc, bool load)
{
    __m128d acc[MR][NR / 2];
    // Without load the sums start at +0.0 and c is not read, so it may be uninitialised; kc = 0
    // then stores zeros.
    for (long r = 0; r < MR; ++r)
        for (long j = 0; j < NR / 2; ++j) acc[r][j] = load ? _mm_loadu_pd(c + r * ldc + 2 * j) : _mm_setzero_pd();
    for (int p = 0; p < kc; ++p) {
        __m128d bv[NR / 2];
        // b must be 16-byte aligned for this load; a and c need not be.
        for (long j = 0; j < NR / 2; ++j) bv[j] = _mm_load_pd(b + 2 * j);
        for (long r = 0; r < MR; ++r) {
            const __m128d av = _mm_set1_pd(a[r]);
            for (long j = 0; j < NR / 2; ++j)
                acc[r][j] = Subtract ? _mm_sub_pd(acc[r][j], _mm_mul_pd(av, bv[j]))
                                     : _mm_add_pd(acc[r][j], _mm_mul_pd(av, bv[j]));
        }
        a += MR;
        b += NR;
    }
    for (long r = 0; r < MR; ++r)
        for (long j = 0; j < NR / 2; ++j) _mm_storeu_pd(c + r * ldc + 2 * j, acc[r][j]);
}

}  // namespace

void MicroKernelPortable(int kc, const double* a, const double* b, double* c, long ldc, bool load)
{
    Kernel<false>(kc, a, b, c, ldc, load);
}

void MicroKernelSubtractPortable(int kc, const double* a, const double* b, double* c, long ldc, bool load)
{
    Kernel<true>(kc, a, b, c, ldc, load);
}

void SubtractScaledPortable(double* dst, const double* src, double f, long n)
{
    const __m128d fv = _mm_set1_pd(f);
    long k = 0;
    for (; k + 2 <= n; k += 2)
        _mm_storeu_pd(dst + k, _mm_sub_pd(_mm_loadu_pd(dst + k), _mm_mul_pd(fv, _mm_loadu_pd(src + k))));
    for (; k < n; ++k) dst[k] = dst[k] - f * src[k];
}

double SubtractScaledMaxPortable(double* dst, const double* src, double f, long n)
{
    const __m128d fv = _mm_set1_pd(f);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    __m128d best = _mm_setzero_pd();
    long k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m128d v = _mm_sub_pd(_mm_loadu_pd(dst + k), _mm_mul_pd(fv, _mm_loadu_pd(src + k)));
        _mm_storeu_pd(dst + k, v);
        // best has to be the second operand, the one returned on a NaN.
        best = _mm_max_pd(_mm_and_pd(v, absMask), best);  // a NaN in v keeps best
    }
    double lanes[2];
    _mm_storeu_pd(lanes, best);
    // best starts at zero and never takes a NaN, so a plain comparison of its lanes is enough.
    double m = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    for (; k < n; ++k) {
        dst[k] = dst[k] - f * src[k];
        if (std::fabs(dst[k]) > m) m = std::fabs(dst[k]);
    }
    return m;
}

}  // namespace kernels
