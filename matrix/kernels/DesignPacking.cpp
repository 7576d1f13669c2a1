#include "matrix/kernels/DesignPacking.h"

#include "matrix/kernels/Index.h"
#include "matrix/kernels/KernelSet.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kernels {

namespace {

// width columns of A from column c0 on, of the observation whose row of X is row.
inline void CopyDesign(double* dst, const double* row, int c0, int width, int columns)
{
    if (c0 > 0 && c0 + width <= columns) {
        const double* source = row + (c0 - 1);
        for (int r = 0; r < width; ++r) dst[r] = source[r];
        return;
    }
    // The strip holding the column of ones or reaching past the last
    // column: the ones, the columns of X there are, then zeros.
    int r = 0;
    if (c0 == 0) dst[r++] = 1.0;
    const int present = std::clamp(columns - c0, 0, width);
    for (; r < present; ++r) dst[r] = row[c0 + r - 1];
    for (; r < width; ++r) dst[r] = 0.0;
}

}  // namespace

namespace {

// PackDesignRows for strips Width wide (0: nr wide, known at run time
// only), so that the usual widths copy with a fixed count.
template <int Width>
void PackRows(const double* X, int n, long long o0, long long o1, long long base, int depth, double* panel, int strips,
              int nr, bool streaming)
{
    const int width = Width > 0 ? Width : nr;
    const int columns = n + 1;
    const long long stride = Times(depth, width);
    // Row by row: each observation's row of X is read once, front to back.
    for (long long o = o0; o < o1; ++o) {
        const double* row = X + o * n;
        double* out = panel + (o - base) * width;
        if (!streaming) {
            for (int t = 0, c0 = 0; t < strips; ++t, c0 += width, out += stride)
                CopyDesign(out, row, c0, width, columns);
            continue;
        }
#if defined(__SSE2__)
        // Past the cache: the lines were last read by other threads, and a
        // store that bypasses the cache need not take them back from them.
        alignas(16) double line[kMaxNR];
        for (int t = 0, c0 = 0; t < strips; ++t, c0 += width, out += stride) {
            const double* source = row + (c0 - 1);
            if (c0 == 0 || c0 + width > columns) {
                CopyDesign(line, row, c0, width, columns);
                source = line;
            }
            for (int j = 0; j < width; j += 2) _mm_stream_pd(out + j, _mm_loadu_pd(source + j));
        }
#endif
    }
#if defined(__SSE2__)
    // The streamed stores are seen before whatever this thread stores next.
    if (streaming) _mm_sfence();
#endif
}

}  // namespace

void PackDesignRows(const double* X, int n, long long o0, long long o1, long long base, int depth, double* panel,
                    int strips, int nr, bool streaming)
{
#if defined(__SSE2__)
    // A strip's row is whole lines of 64 bytes where nr is a multiple of 8.
    streaming = streaming && nr % 8 == 0;
#else
    streaming = false;
#endif
    switch (nr) {
    case 4: PackRows<4>(X, n, o0, o1, base, depth, panel, strips, nr, streaming); break;
    case 8: PackRows<8>(X, n, o0, o1, base, depth, panel, strips, nr, streaming); break;
    case 24: PackRows<24>(X, n, o0, o1, base, depth, panel, strips, nr, streaming); break;
    default: PackRows<0>(X, n, o0, o1, base, depth, panel, strips, nr, streaming); break;
    }
}

namespace {

// PackDesignObservations for strips of MR observations (0: mr, known at
// run time only). A whole strip is written front to back, its mr rows of X
// read side by side.
template <int MR>
void PackObservations(const double* X, int n, long long i0, int count, int mrAtRunTime, double* dst)
{
    const int mr = MR > 0 ? MR : mrAtRunTime;
    const int columns = n + 1;
    const int strips = CeilDiv(count, mr);
    for (int s = 0; s < strips; ++s) {
        double* strip = dst + Times(s, columns) * mr;
        const int rows = std::min(mr, count - s * mr);
        const double* source[kMaxMR] = {};
        for (int r = 0; r < rows; ++r) source[r] = X + (i0 + Times(s, mr) + r) * n;
        for (int r = 0; r < mr; ++r) strip[r] = r < rows ? 1.0 : 0.0;
        if (rows == mr) {
            for (int p = 1; p < columns; ++p) {
                double* out = strip + Times(p, mr);
                for (int r = 0; r < mr; ++r) out[r] = source[r][p - 1];
            }
            continue;
        }
        // The last strip, past count: zeros.
        for (int p = 1; p < columns; ++p) {
            double* out = strip + Times(p, mr);
            for (int r = 0; r < mr; ++r) out[r] = r < rows ? source[r][p - 1] : 0.0;
        }
    }
}

}  // namespace

void PackDesignObservations(const double* X, int n, long long i0, int count, int mr, double* dst)
{
    switch (mr) {
    case 4: PackObservations<4>(X, n, i0, count, mr, dst); break;
    case 6: PackObservations<6>(X, n, i0, count, mr, dst); break;
    case 8: PackObservations<8>(X, n, i0, count, mr, dst); break;
    default: PackObservations<0>(X, n, i0, count, mr, dst); break;
    }
}

void PackRowsAsStrips(const double* M, int size, int nr, double* dst)
{
    const int strips = CeilDiv(size, nr);
    for (int t = 0; t < strips; ++t) {
        double* strip = dst + Times(t, size) * nr;
        for (int j = 0; j < nr; ++j) {
            const int row = t * nr + j;
            if (row >= size) {
                for (int p = 0; p < size; ++p) strip[p * nr + j] = 0.0;
                continue;
            }
            const double* source = M + Times(row, size);
            for (int p = 0; p < size; ++p) strip[p * nr + j] = source[p];
        }
    }
}

}  // namespace kernels
