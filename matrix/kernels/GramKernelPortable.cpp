// The Gram's register tile on the baseline of x86-64: SSE2, two doubles at a time.
#include "matrix/kernels/GramKernel.h"

#include <emmintrin.h>

namespace kernels {

void GramKernelPortable(int kc, const double* a, const double* b, double* c, long ldc)
{
    constexpr int kRows = kGramTileRows;
    constexpr int kPairs = NR / 2;
    // acc[r][j] holds columns 2j and 2j + 1 of row r, so acc[1][3] is c[ldc + 6] and c[ldc + 7]; C
    // is written back only after the last p.
    __m128d acc[kRows][kPairs];
    for (long r = 0; r < kRows; ++r)
        for (long j = 0; j < kPairs; ++j) acc[r][j] = _mm_loadu_pd(c + r * ldc + 2 * j);
    for (int p = 0; p < kc; ++p) {
        __m128d bv[kPairs];
        // Aligned loads, so b must sit on a 16-byte boundary; a is read one double at a time and
        // needs no such alignment.
        for (long j = 0; j < kPairs; ++j) bv[j] = _mm_load_pd(b + 2 * j);
        for (long r = 0; r < kRows; ++r) {
            const __m128d av = _mm_set1_pd(a[r]);
            for (long j = 0; j < kPairs; ++j) acc[r][j] = _mm_add_pd(acc[r][j], _mm_mul_pd(av, bv[j]));
        }
        a += NR;
        b += NR;
    }
    for (long r = 0; r < kRows; ++r)
        for (long j = 0; j < kPairs; ++j) _mm_storeu_pd(c + r * ldc + 2 * j, acc[r][j]);
}

}  // namespace kernels
