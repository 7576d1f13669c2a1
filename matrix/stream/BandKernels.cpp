#include "matrix/stream/BandKernels.h"

#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/DesignPacking.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/NormalEquations.h"
#include "matrix/parallel/ThreadPool.h"

#include "base/Index.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace stream {

namespace {

// Strips of the active kernel set's nr columns.
int Strips(int columns, int nr)
{
    return (columns + nr - 1) / nr;
}

}  // namespace

std::vector<int> BandBounds(int strips, int bands, bool triangle)
{
    bands = std::clamp(bands, 1, std::max(strips, 1));
    std::vector<int> bounds(static_cast<std::size_t>(bands) + 1, strips);
    bounds[0] = 0;
    for (int b = 1; b < bands; ++b) {
        // Rows up to strip s of the triangle cost about s^2.
        const double share = static_cast<double>(b) / bands;
        const double at = triangle ? strips * std::sqrt(share) : strips * share;
        bounds.data()[b] =
            std::clamp(static_cast<int>(std::lround(at)), bounds.data()[b - 1] + 1, strips - (bands - b));
    }
    return bounds;
}

void AccumulateGramBand(const double* X, long long m, int n, int s0, int s1, double* sums)
{
    // The Gram's own job, over its band's tiles, a piece of at most 2^30 observations at a time.
    constexpr long long kPiece = 1LL << 30;
    for (long long i0 = 0; i0 < m; i0 += kPiece)
        kernels::AccumulateDesignGramRows(X + i0 * n, static_cast<int>(std::min(kPiece, m - i0)), n, sums, s0, s1);
}

long ProductsStride(int n)
{
    const int nr = kernels::ActiveKernels().nr;
    return Times(Strips(n + 1, nr), nr);
}

long long ProductsRows(long long m)
{
    return m + kernels::ActiveKernels().mr;  // room for the last strip of observations
}

void ProjectionProducts(const double* Ninv, const double* X, long long m, int n, const double* Y, long ldy, double* q)
{
    const kernels::KernelSet& set = kernels::ActiveKernels();  // one set for the whole pass
    const int MR = set.mr, NR = set.nr;
    const int columns = n + 1;
    const int stripsB = Strips(columns, NR);
    const long ld = ProductsStride(n);
    const kernels::MicroKernelFn kernel = set.multiply;
    kernels::AlignedBuffer inverse(static_cast<std::size_t>(ld) * columns);
    kernels::PackRowsAsStrips(Ninv, columns, NR, inverse.data());
    constexpr int kChunk = kernels::kProjectionChunk;
    const long long chunks = (m + kChunk - 1) / kChunk;
    parallel::ParallelFor(static_cast<std::size_t>(chunks), [&](std::size_t c) {
        thread_local std::vector<double> packed;
        packed.resize(static_cast<std::size_t>(kChunk) * columns);
        const long long i0 = static_cast<long long>(c) * kChunk;
        const int count = static_cast<int>(std::min<long long>(kChunk, m - i0));
        kernels::PackDesignObservations(X, n, i0, count, MR, packed.data());
        double* rows = q + i0 * ld;
        const int strips = (count + MR - 1) / MR;
        for (int p0 = 0; p0 < columns; p0 += kernels::kProjectionDepth) {
            const int kc = std::min(kernels::kProjectionDepth, columns - p0);
            for (int t = 0; t < stripsB; ++t) {
                const double* b = inverse.data() + (Times(t, columns) + p0) * NR;
                for (int s = 0; s < strips; ++s)
                    kernel(kc, packed.data() + (Times(s, columns) + p0) * MR, b,
                           rows + Times(s, MR) * ld + Times(t, NR), ld, p0 > 0);
            }
        }
        double y[kChunk];
        for (int j = 0; j < count; ++j) y[j] = Y[(i0 + j) * ldy];
        set.scaleRows(rows, ld, y, count, static_cast<int>(ld));
    });
}

void FoldProducts(double* sums, const double* q, long long m, long ld, int r0, int r1)
{
    constexpr long long kPiece = 1 << 20;  // rows per call, within an int
    for (long long i0 = 0; i0 < m; i0 += kPiece)
        kernels::ActiveKernels().addRows(sums + r0, q + i0 * ld + r0, ld, static_cast<int>(std::min(kPiece, m - i0)),
                                         r1 - r0);
}

}  // namespace stream
