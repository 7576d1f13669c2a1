#include "matrix/kernels/BlockedElimination.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/Index.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/kernels/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kernels {

namespace {

constexpr int kBlock = kEliminationBlock;

bool Unusable(double pivot) { return pivot == 0.0 || std::isnan(pivot); }

// The rows [rowBegin, m) of the columns [colBegin, n) lose, step by step
// for p = 0 .. steps-1, multiplier(row, p) times row `pivotRow0 + p`.
void SubtractBlockUpdates(double* a, long lda, int rowBegin, int m, int colBegin, int n, int pivotRow0, int steps,
                          const double* multipliers, long ldm, int multiplierRow0)
{
    if (rowBegin >= m || colBegin >= n || steps <= 0) return;
    GemmOperands operands{
        [=](double* dst, int i0, int rows, int p0, int kc) {
            PackRowMajorA(multipliers + static_cast<long>(rowBegin - multiplierRow0) * ldm, ldm, dst, i0, rows, p0, kc);
        },
        [=](double* dst, int p0, int kc, int j0, int cols) {
            PackRowMajorB(a + static_cast<long>(pivotRow0) * lda + colBegin, lda, dst, p0, kc, j0, cols);
        },
        {},
    };
    GemmOptions options;
    options.subtract = true;
    options.parallel = static_cast<long long>(m - rowBegin) * (n - colBegin) * steps > kParallelUpdateFrom;
    GemmAccumulate(m - rowBegin, n - colBegin, steps, operands, a + static_cast<long>(rowBegin) * lda + colBegin, lda, options);
}

// The rows [i0 + 1, i0 + done) of the block's own steps, over the columns
// [colBegin, n): row i loses, for i' = i0 .. i-1, multiplier(i, i') times row i'.
void UpdateBlockRows(double* a, long lda, int i0, int done, int colBegin, int n, const double* multipliers, long ldm,
                     int multiplierRow0)
{
    if (done <= 1 || colBegin >= n) return;
    auto update = [=](int c0, int c1) {
        for (int i = i0 + 1; i < i0 + done; ++i)
            for (int q = i0; q < i; ++q)
                SubtractScaled(a + static_cast<long>(i) * lda + c0, a + static_cast<long>(q) * lda + c0,
                               multipliers[static_cast<long>(i - multiplierRow0) * ldm + (q - i0)], c1 - c0);
    };
    // Columns in wide chunks: the rows of a chunk are short vectors already.
    const int columns = n - colBegin;
    const long work = static_cast<long>(columns) * done * done / 2;
    const int chunks = work < kParallelBlockRowsFrom ? 1 : std::min(ThreadCount(), std::max(1, columns / kColumnsPerChunk));
    if (chunks <= 1) {
        update(colBegin, n);
        return;
    }
    ParallelFor(static_cast<std::size_t>(chunks), [&](std::size_t c) {
        update(colBegin + static_cast<int>(static_cast<long>(columns) * static_cast<long>(c) / chunks),
               colBegin + static_cast<int>(static_cast<long>(columns) * static_cast<long>(c + 1) / chunks));
    });
}

}  // namespace

bool WorthBlocking(int m, int n, int steps)
{
    return steps >= kBlockingMinSteps && static_cast<long long>(m) * n >= kBlockingMinElements;
}

int EliminateForwardBlocked(double* a, int m, int n, int firstStep, int steps, bool nanStops, double* pivots)
{
    const long lda = n;
    std::vector<double> reciprocal(kBlock);
    std::vector<double> F;  // F[(j - i0) * kBlock + (i - i0)]: the multiplier of row j in step i
    for (int i0 = firstStep; i0 < steps; i0 = BlockEnd(i0, kBlock, steps)) {
        ThrowIfCancelled();
        if (i0 >= m) return i0;  // a missing pivot row: not taken
        const int ib = std::min(kBlock, steps - i0);
        const int panelEnd = i0 + ib;
        F.assign(static_cast<std::size_t>(m - i0) * kBlock, 0.0);
        auto multiplier = [&](int j, int i) -> double& { return F[static_cast<std::size_t>(j - i0) * kBlock + (i - i0)]; };

        // The block's steps on its own rows and columns.
        const int blockRows = std::min(panelEnd, m);
        int done = 0;
        for (int i = i0; i < panelEnd; ++i) {
            if (i >= m) break;
            const double p = a[i * lda + i];
            if (p == 0.0 || (nanStops && std::isnan(p))) break;
            if (pivots) pivots[i] = p;
            const double r = 1.0 / a[i * lda + i];
            reciprocal[static_cast<std::size_t>(i - i0)] = r;
            for (int j = i + 1; j < blockRows; ++j) {
                const double f = r * a[j * lda + i];
                multiplier(j, i) = f;
                SubtractScaled(a + j * lda + i, a + i * lda + i, f, panelEnd - i);
            }
            ++done;
        }
        // The rows below the block, on the block's columns, step after step.
        ForRows(blockRows, m, static_cast<long>(ib) * ib / 2, [&](int first, int last) {
            for (int j = first; j < last; ++j)
                for (int i = i0; i < i0 + done; ++i) {
                    const double f = reciprocal[static_cast<std::size_t>(i - i0)] * a[j * lda + i];
                    multiplier(j, i) = f;
                    SubtractScaled(a + j * lda + i, a + i * lda + i, f, panelEnd - i);
                }
        });
        // The columns right of the block: its pivot rows first, then the rest.
        UpdateBlockRows(a, lda, i0, done, panelEnd, n, F.data(), kBlock, i0);
        SubtractBlockUpdates(a, lda, i0 + done, m, panelEnd, n, i0, done, F.data(), kBlock, i0);
        if (done < ib) return i0 + done;
    }
    return steps;
}

int DecomposeDoolittleBlocked(double* a, int n)
{
    const long lda = n;
    const int steps = n - 1;
    for (int i0 = 0; i0 < steps; i0 = BlockEnd(i0, kBlock, steps)) {
        ThrowIfCancelled();
        const int ib = std::min(kBlock, steps - i0);
        const int panelEnd = i0 + ib;
        int done = 0;
        for (int i = i0; i < panelEnd; ++i) {
            if (Unusable(a[i * lda + i])) break;
            for (int j = i + 1; j < panelEnd; ++j) {
                a[j * lda + i] = a[j * lda + i] / a[i * lda + i];
                SubtractScaled(a + j * lda + i + 1, a + i * lda + i + 1, a[j * lda + i], panelEnd - i - 1);
            }
            ++done;
        }
        ForRows(panelEnd, n, static_cast<long>(ib) * ib / 2, [&](int first, int last) {
            for (int j = first; j < last; ++j)
                for (int i = i0; i < i0 + done; ++i) {
                    a[j * lda + i] = a[j * lda + i] / a[i * lda + i];
                    SubtractScaled(a + j * lda + i + 1, a + i * lda + i + 1, a[j * lda + i], panelEnd - i - 1);
                }
        });
        // Multipliers stay in place: row j's for step i is a[j][i].
        UpdateBlockRows(a, lda, i0, done, panelEnd, n, a + i0, lda, 0);
        SubtractBlockUpdates(a, lda, i0 + done, n, panelEnd, n, i0, done, a + i0, lda, 0);
        if (done < ib) return i0 + done;
    }
    return steps;
}

}  // namespace kernels
