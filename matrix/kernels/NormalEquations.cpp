#include "matrix/kernels/NormalEquations.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/Index.h"
#include "matrix/kernels/MicroKernel.h"
#include "matrix/kernels/ThreadPool.h"

#include <algorithm>
#include <cstring>

namespace kernels {

namespace {

// A(i, c) of the design matrix: 1.0 in column 0, X's column c-1 after it.
inline double Design(const double* xRow, int c) { return c == 0 ? 1.0 : xRow[c - 1]; }

// dst[(s * kc + p) * width + r] = A(p0 + p, c0 + s * width + r): the design
// matrix's columns c0 .. c0+count as strips across a block of observations.
void PackDesignColumns(const double* X, int n, double* dst, int c0, int count, int p0, int kc, int width)
{
    // Row by row: each observation's row is read once, front to back.
    const int strips = (count + width - 1) / width;
    for (int p = 0; p < kc; ++p) {
        const double* row = X + static_cast<long>(p0 + p) * n;
        for (int s = 0; s < strips; ++s) {
            double* out = dst + (static_cast<std::size_t>(s) * kc + p) * width;
            const int valid = std::min(width, count - s * width);
            int r = 0;
            for (; r < valid; ++r) out[r] = Design(row, c0 + s * width + r);
            for (; r < width; ++r) out[r] = 0.0;
        }
    }
}

// Both panels of the columns c0 .. c0+count: strips of MR for A, of NR
// for B, each element of X read once.
void PackDesignColumnsBoth(const double* X, int n, double* dstA, double* dstB, int c0, int count, int p0, int kc)
{
    const int widthA = (count + MR - 1) / MR * MR;
    const int widthB = (count + NR - 1) / NR * NR;
    for (int p = 0; p < kc; ++p) {
        const double* row = X + static_cast<long>(p0 + p) * n;
        for (int c = 0; c < std::max(widthA, widthB); ++c) {
            const double v = c < count ? Design(row, c0 + c) : 0.0;
            if (c < widthA) dstA[(static_cast<std::size_t>(c / MR) * kc + p) * MR + c % MR] = v;
            if (c < widthB) dstB[(static_cast<std::size_t>(c / NR) * kc + p) * NR + c % NR] = v;
        }
    }
}

}  // namespace

void DesignGram(const double* X, int m, int n, double* N)
{
    const int nn = n + 1;
    std::memset(N, 0, sizeof(double) * static_cast<std::size_t>(nn) * nn);
    GemmOperands operands{
        // A^T's rows are the design matrix's columns; k runs over the observations.
        [X, n](double* dst, int i0, int rows, int p0, int kc) { PackDesignColumns(X, n, dst, i0, rows, p0, kc, MR); },
        [X, n](double* dst, int p0, int kc, int j0, int cols) { PackDesignColumns(X, n, dst, j0, cols, p0, kc, NR); },
        [X, n](double* dstA, double* dstB, int c0, int count, int p0, int kc) {
            PackDesignColumnsBoth(X, n, dstA, dstB, c0, count, p0, kc);
        },
    };
    GemmOptions options;
    options.lowerOnly = true;
    options.kc = 512;
    options.parallel = static_cast<long long>(m) * nn * nn > kParallelDesignFrom;
    GemmAccumulate(nn, nn, m, operands, N, nn, options);
    for (int a = 0; a < nn; ++a)
        for (int b = a + 1; b < nn; ++b) N[static_cast<long>(a) * nn + b] = N[static_cast<long>(b) * nn + a];
}

void DesignProjection(const double* Ninv, const double* X, int m, int n, const double* Y, long ldy, double* result)
{
    const int nn = n + 1;
    std::fill(result, result + nn, 0.0);
    const int block = std::min(kObservationBlock, std::max(m, 1));
    AlignedBuffer P(static_cast<std::size_t>(nn) * block);
    const bool parallel = static_cast<long long>(m) * nn * nn > kParallelDesignFrom;
    for (int i0 = 0; i0 < m; i0 = BlockEnd(i0, block, m)) {
        ThrowIfCancelled();
        const int count = std::min(block, m - i0);
        GemmOperands operands{
            [Ninv, nn](double* dst, int r0, int rows, int p0, int kc) { PackRowMajorA(Ninv, nn, dst, r0, rows, p0, kc); },
            // B = A^T's block: B(k, j) = A(i0 + j, k).
            [X, n, i0](double* dst, int p0, int kc, int j0, int cols) {
                for (int t = 0; t * NR < cols; ++t) {
                    double* strip = dst + static_cast<std::size_t>(t) * kc * NR;
                    const int valid = std::min(NR, cols - t * NR);
                    for (int j = 0; j < NR; ++j) {
                        if (j >= valid) {
                            for (int p = 0; p < kc; ++p) strip[p * NR + j] = 0.0;
                            continue;
                        }
                        const double* row = X + static_cast<long>(i0 + j0 + t * NR + j) * n;
                        for (int p = 0; p < kc; ++p) strip[p * NR + j] = Design(row, p0 + p);
                    }
                }
            },
            {},
        };
        GemmOptions options;
        options.parallel = parallel;
        options.startFromZero = true;  // P's block is formed afresh, each sum from +0.0
        GemmAccumulate(nn, count, nn, operands, P.data(), count, options);
        // The block's products with y join the running sums in observation order.
        const std::size_t groups = static_cast<std::size_t>((nn + 15) / 16);
        auto reduce = [&](std::size_t g) {
            const int rEnd = std::min(nn, static_cast<int>(g + 1) * 16);
            for (int r = static_cast<int>(g) * 16; r < rEnd; ++r) {
                const double* pRow = P.data() + static_cast<std::size_t>(r) * count;
                double sum = result[r];
                for (int j = 0; j < count; ++j) sum = sum + pRow[j] * Y[static_cast<long>(i0 + j) * ldy];
                result[r] = sum;
            }
        };
        if (parallel) {
            ParallelFor(groups, reduce);
        } else {
            for (std::size_t g = 0; g < groups; ++g) reduce(g);
        }
    }
}

}  // namespace kernels
