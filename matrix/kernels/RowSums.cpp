/*
 * Works two columns at a time with SSE2 on rows ld doubles apart: ScaleRows multiplies each row in
 * place by its y, AddRows then folds the rows into running sums.
 */
#include "matrix/kernels/RowSums.h"

#include <emmintrin.h>

namespace kernels {

void ScaleRows(double* rows, long ld, const double* y, int count, int width)
{
    for (int j = 0; j < count; ++j) {
        const __m128d yj = _mm_set1_pd(y[j]);
        double* row = rows + j * ld;
        // No scalar tail follows, so an odd width would touch one double beyond it.
        for (int r = 0; r < width; r += 2) _mm_storeu_pd(row + r, _mm_mul_pd(_mm_loadu_pd(row + r), yj));
    }
}

void AddRows(double* sums, const double* rows, long ld, int count, int width)
{
    // Four rows per pass over the sums, each sum still taking its terms one
    // after another in row order.
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        const double* r0 = rows + j * ld;
        const double* r1 = r0 + ld;
        const double* r2 = r1 + ld;
        const double* r3 = r2 + ld;
        for (int r = 0; r < width; r += 2) {
            __m128d s = _mm_loadu_pd(sums + r);
            // Adding r0 to r3 together first would round differently from one row after another.
            s = _mm_add_pd(s, _mm_loadu_pd(r0 + r));
            s = _mm_add_pd(s, _mm_loadu_pd(r1 + r));
            s = _mm_add_pd(s, _mm_loadu_pd(r2 + r));
            s = _mm_add_pd(s, _mm_loadu_pd(r3 + r));
            _mm_storeu_pd(sums + r, s);
        }
    }
    // The last count % 4 rows: for count 7, rows 4 to 6.
    for (; j < count; ++j) {
        const double* row = rows + j * ld;
        for (int r = 0; r < width; r += 2)
            _mm_storeu_pd(sums + r, _mm_add_pd(_mm_loadu_pd(sums + r), _mm_loadu_pd(row + r)));
    }
}

}  // namespace kernels
