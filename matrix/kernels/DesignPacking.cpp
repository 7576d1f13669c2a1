#include "matrix/kernels/DesignPacking.h"

#include "matrix/kernels/Index.h"
#include "matrix/kernels/MicroKernel.h"

#include <algorithm>
#include <emmintrin.h>

namespace kernels {

namespace {

// Width columns of A from column c0 on, of the observation whose row of X is row.
template <int Width>
inline void CopyDesign(double* dst, const double* row, int c0, int columns)
{
    if (c0 > 0 && c0 + Width <= columns) {
        const double* source = row + (c0 - 1);
        for (int r = 0; r < Width; ++r) dst[r] = source[r];
        return;
    }
    // The strip holding the column of ones or reaching past the last column.
    for (int r = 0; r < Width; ++r) {
        const int c = c0 + r;
        dst[r] = c == 0 ? 1.0 : (c < columns ? row[c - 1] : 0.0);
    }
}

}  // namespace

void PackDesignRows(const double* X, int n, long long o0, long long o1, long long base, int depth, double* panel,
                    int strips, bool streaming)
{
    const int columns = n + 1;
    const long long stride = static_cast<long long>(depth) * NR;
    // Row by row: each observation's row of X is read once, front to back.
    for (long long o = o0; o < o1; ++o) {
        const double* row = X + o * n;
        double* out = panel + (o - base) * NR;
        if (!streaming) {
            for (int t = 0, c0 = 0; t < strips; ++t, c0 += NR, out += stride) CopyDesign<NR>(out, row, c0, columns);
            continue;
        }
        // Past the cache: the lines were last read by other threads, and a
        // store that bypasses the cache need not take them back from them.
        static_assert(NR == 8, "a strip's row is one line of 64 bytes");
        alignas(16) double line[NR];
        for (int t = 0, c0 = 0; t < strips; ++t, c0 += NR, out += stride) {
            const double* source = row + (c0 - 1);
            if (c0 == 0 || c0 + NR > columns) {
                CopyDesign<NR>(line, row, c0, columns);
                source = line;
            }
            for (int j = 0; j < NR; j += 2) _mm_stream_pd(out + j, _mm_loadu_pd(source + j));
        }
    }
    // The streamed stores are seen before whatever this thread stores next.
    if (streaming) _mm_sfence();
}

void PackDesignObservations(const double* X, int n, long long i0, int count, double* dst)
{
    const int columns = n + 1;
    const int strips = CeilDiv(count, MR);
    for (int s = 0; s < strips; ++s) {
        double* strip = dst + static_cast<long long>(s) * columns * MR;
        for (int r = 0; r < MR; ++r) {
            const int i = s * MR + r;
            if (i >= count) {
                for (int p = 0; p < columns; ++p) strip[p * MR + r] = 0.0;
                continue;
            }
            const double* row = X + (i0 + i) * n;
            strip[r] = 1.0;
            for (int p = 1; p < columns; ++p) strip[p * MR + r] = row[p - 1];
        }
    }
}

void PackRowsAsStrips(const double* M, int size, double* dst)
{
    const int strips = CeilDiv(size, NR);
    for (int t = 0; t < strips; ++t) {
        double* strip = dst + static_cast<long long>(t) * size * NR;
        for (int j = 0; j < NR; ++j) {
            const int row = t * NR + j;
            if (row >= size) {
                for (int p = 0; p < size; ++p) strip[p * NR + j] = 0.0;
                continue;
            }
            const double* source = M + static_cast<long long>(row) * size;
            for (int p = 0; p < size; ++p) strip[p * NR + j] = source[p];
        }
    }
}

}  // namespace kernels
