// The AVX2 kernels, four doubles at a time. This file alone is compiled
// with -mavx2, and never with -mfma: every product is rounded before its add.
#include "matrix/kernels/MicroKernel.h"

#include <cmath>
#include <immintrin.h>

namespace kernels {

namespace {

// Updates a 6 x 8 tile of c with the products of two packed strips, or a row with a multiple of
// another row, four doubles per instruction. The exported tile kernels only choose add or subtract
// as a template argument, so the loop in Kernel never tests the sign at run time. Each element
// takes its products one at a time in ascending order, as a scalar loop would, so the vector width
// does not alter the rounding. No state outlives a call.
template <bool Subtract>
inline __m256d Step(__m256d c, __m256d product)
{
    return Subtract ? _mm256_sub_pd(c, product) : _mm256_add_pd(c, product);
}

// Element (r, j) takes a[p * MR + r] * b[p * NR + j] for p ascending. b must be 32-byte aligned
// for the aligned loads; a and c need not be. c must not overlap a or b, since its tile stays in
// registers until the end.
template <bool Subtract>
void Kernel(int kc, const double* a, const double* b, double* c, long ldc, bool load)
{
    if (!load) {
        // From +0.0: the first add of each chain turns a -0.0 product into +0.0.
        alignas(32) double zeros[MR * NR] = {};
        // Recurses only once, as load is now true. c is written but not read on this path, so it
        // may be uninitialised.
        Kernel<Subtract>(kc, a, b, zeros, NR, true);
        for (long r = 0; r < MR; ++r)
            for (int j = 0; j < NR; j += 4) _mm256_storeu_pd(c + r * ldc + j, _mm256_load_pd(zeros + r * NR + j));
        return;
    }
    static_assert(MR == 6 && NR == 8, "the register tile is 6 x 8");
    // Twelve sums, two halves of b and one broadcast take 15 of the 16 ymm registers, leaving one
    // for the product.
    __m256d c00 = _mm256_loadu_pd(c), c01 = _mm256_loadu_pd(c + 4);
    __m256d c10 = _mm256_loadu_pd(c + ldc), c11 = _mm256_loadu_pd(c + ldc + 4);
    __m256d c20 = _mm256_loadu_pd(c + 2 * ldc), c21 = _mm256_loadu_pd(c + 2 * ldc + 4);
    __m256d c30 = _mm256_loadu_pd(c + 3 * ldc), c31 = _mm256_loadu_pd(c + 3 * ldc + 4);
    __m256d c40 = _mm256_loadu_pd(c + 4 * ldc), c41 = _mm256_loadu_pd(c + 4 * ldc + 4);
    __m256d c50 = _mm256_loadu_pd(c + 5 * ldc), c51 = _mm256_loadu_pd(c + 5 * ldc + 4);
    for (int p = 0; p < kc; ++p) {
        const __m256d b0 = _mm256_load_pd(b);
        const __m256d b1 = _mm256_load_pd(b + 4);
        __m256d av = _mm256_broadcast_sd(a);
        c00 = Step<Subtract>(c00, _mm256_mul_pd(av, b0));
        c01 = Step<Subtract>(c01, _mm256_mul_pd(av, b1));
        av = _mm256_broadcast_sd(a + 1);
        c10 = Step<Subtract>(c10, _mm256_mul_pd(av, b0));
        c11 = Step<Subtract>(c11, _mm256_mul_pd(av, b1));
        av = _mm256_broadcast_sd(a + 2);
        c20 = Step<Subtract>(c20, _mm256_mul_pd(av, b0));
        c21 = Step<Subtract>(c21, _mm256_mul_pd(av, b1));
        av = _mm256_broadcast_sd(a + 3);
        c30 = Step<Subtract>(c30, _mm256_mul_pd(av, b0));
        c31 = Step<Subtract>(c31, _mm256_mul_pd(av, b1));
        av = _mm256_broadcast_sd(a + 4);
        c40 = Step<Subtract>(c40, _mm256_mul_pd(av, b0));
        c41 = Step<Subtract>(c41, _mm256_mul_pd(av, b1));
        av = _mm256_broadcast_sd(a + 5);
        c50 = Step<Subtract>(c50, _mm256_mul_pd(av, b0));
        c51 = Step<Subtract>(c51, _mm256_mul_pd(av, b1));
        a += MR;
        b += NR;
    }
    _mm256_storeu_pd(c, c00), _mm256_storeu_pd(c + 4, c01);
    _mm256_storeu_pd(c + ldc, c10), _mm256_storeu_pd(c + ldc + 4, c11);
    _mm256_storeu_pd(c + 2 * ldc, c20), _mm256_storeu_pd(c + 2 * ldc + 4, c21);
    _mm256_storeu_pd(c + 3 * ldc, c30), _mm256_storeu_pd(c + 3 * ldc + 4, c31);
    _mm256_storeu_pd(c + 4 * ldc, c40), _mm256_storeu_pd(c + 4 * ldc + 4, c41);
    _mm256_storeu_pd(c + 5 * ldc, c50), _mm256_storeu_pd(c + 5 * ldc + 4, c51);
}

}  // namespace

void MicroKernelAvx2(int kc, const double* a, const double* b, double* c, long ldc, bool load)
{
    Kernel<false>(kc, a, b, c, ldc, load);
}

void MicroKernelSubtractAvx2(int kc, const double* a, const double* b, double* c, long ldc, bool load)
{
    Kernel<true>(kc, a, b, c, ldc, load);
}

void SubtractScaledAvx2(double* dst, const double* src, double f, long n)
{
    const __m256d fv = _mm256_set1_pd(f);
    long k = 0;
    // With n = 10 the vectors cover 0 to 7, and the scalar loop takes 8 and 9 with the same two
    // roundings.
    for (; k + 4 <= n; k += 4)
        _mm256_storeu_pd(dst + k, _mm256_sub_pd(_mm256_loadu_pd(dst + k), _mm256_mul_pd(fv, _mm256_loadu_pd(src + k))));
    for (; k < n; ++k) dst[k] = dst[k] - f * src[k];
}

// Returns the largest magnitude in dst after the update, passing over NaNs; 0.0 when n is 0.
double SubtractScaledMaxAvx2(double* dst, const double* src, double f, long n)
{
    const __m256d fv = _mm256_set1_pd(f);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    __m256d best = _mm256_setzero_pd();
    long k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d v = _mm256_sub_pd(_mm256_loadu_pd(dst + k), _mm256_mul_pd(fv, _mm256_loadu_pd(src + k)));
        _mm256_storeu_pd(dst + k, v);
        // The operand order matters: the instruction returns its second operand when either is
        // NaN.
        best = _mm256_max_pd(_mm256_and_pd(v, absMask), best);  // a NaN in v keeps best
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, best);
    double m = 0.0;
    for (double lane : lanes)
        if (lane > m) m = lane;
    for (; k < n; ++k) {
        dst[k] = dst[k] - f * src[k];
        if (std::fabs(dst[k]) > m) m = std::fabs(dst[k]);
    }
    return m;
}

}  // namespace kernels
