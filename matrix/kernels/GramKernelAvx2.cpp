// The Gram's register tile, four doubles at a time. This file alone of the
// Gram is compiled with -mavx2, and never with -mfma.
#include "matrix/kernels/GramKernel.h"

#include <immintrin.h>

namespace kernels {

// The whole tile of C stays in eight registers across the loop, so C is read once before it and
// written once after it; with kc 0 the tile is stored back unchanged.
void GramKernelAvx2(int kc, const double* a, const double* b, double* c, long ldc)
{
    static_assert(NR == 8 && kGramTileRows == 4, "the register tile is 4 x 8");
    __m256d c00 = _mm256_loadu_pd(c), c01 = _mm256_loadu_pd(c + 4);
    __m256d c10 = _mm256_loadu_pd(c + ldc), c11 = _mm256_loadu_pd(c + ldc + 4);
    __m256d c20 = _mm256_loadu_pd(c + 2 * ldc), c21 = _mm256_loadu_pd(c + 2 * ldc + 4);
    __m256d c30 = _mm256_loadu_pd(c + 3 * ldc), c31 = _mm256_loadu_pd(c + 3 * ldc + 4);
    for (int p = 0; p < kc; ++p) {
        // Aligned loads: b must lie on a 32-byte boundary, and stepping by NR doubles, 64 bytes,
        // keeps it there. a is only broadcast from, so it may point into the middle of a strip.
        const __m256d b0 = _mm256_load_pd(b);
        const __m256d b1 = _mm256_load_pd(b + 4);
        __m256d av = _mm256_broadcast_sd(a);
        c00 = _mm256_add_pd(c00, _mm256_mul_pd(av, b0));
        c01 = _mm256_add_pd(c01, _mm256_mul_pd(av, b1));
        av = _mm256_broadcast_sd(a + 1);
        c10 = _mm256_add_pd(c10, _mm256_mul_pd(av, b0));
        c11 = _mm256_add_pd(c11, _mm256_mul_pd(av, b1));
        av = _mm256_broadcast_sd(a + 2);
        c20 = _mm256_add_pd(c20, _mm256_mul_pd(av, b0));
        c21 = _mm256_add_pd(c21, _mm256_mul_pd(av, b1));
        av = _mm256_broadcast_sd(a + 3);
        c30 = _mm256_add_pd(c30, _mm256_mul_pd(av, b0));
        c31 = _mm256_add_pd(c31, _mm256_mul_pd(av, b1));
        // a steps over a full strip row although four values were used: starting at column 4, the
        // passes read entries 4 to 7, then 12 to 15.
        a += NR;
        b += NR;
    }
    _mm256_storeu_pd(c, c00), _mm256_storeu_pd(c + 4, c01);
    _mm256_storeu_pd(c + ldc, c10), _mm256_storeu_pd(c + ldc + 4, c11);
    _mm256_storeu_pd(c + 2 * ldc, c20), _mm256_storeu_pd(c + 2 * ldc + 4, c21);
    _mm256_storeu_pd(c + 3 * ldc, c30), _mm256_storeu_pd(c + 3 * ldc + 4, c31);
}

}  // namespace kernels
