#include "matrix/kernels/GaussJordan.h"

#include "matrix/Cancellation.h"

#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/Index.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/kernels/SwapRows.h"
#include "matrix/parallel/StepSweep.h"
#include "matrix/parallel/ThreadPool.h"

#include "base/Index.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace kernels {

namespace {

// Elements of the current rows per thread below which a group's steps
// take fewer threads: the threads meet once per step.
constexpr long long kElementsPerThread = 1LL << 14;
// Row chunks per thread: each takes its own first, then any left over.
constexpr int kChunksPerThread = 4;
// Below this many multiply-adds a product of held steps stays on one thread.
constexpr long long kParallelProduct = 1LL << 18;

double LargestMagnitude(const double* values, int count)
{
    double m = 0.0;
    for (int J = 0; J < count; ++J)
        if (std::fabs(values[J]) > m) m = std::fabs(values[J]);
    return m;
}

// The n x n array a, the pivots of every step, and the group of steps
// k0 .. k0+held-1 whose updates outside the rows and columns from k0 on
// are held back.
struct State {
    double* a = nullptr;
    int n = 0;
    int* pivotRow = nullptr;
    int* pivotCol = nullptr;
    // rowMax[I]: the largest |a[I][J]| of the block's row I, J >= k; found
    // for step k + 1 while step k updates the row.
    std::vector<double> rowMax;
    int k0 = 0;
    int held = 0;
    // multipliers[(s - k0) * n + I]: row I's entry in the pivot column of
    // step s, before the step replaces it; pivotRows[(s - k0) * n + J]: the
    // scaled pivot row of step s, its entries moved along with every later
    // column exchange; reciprocal[s - k0]: the step's 1 / pivot.
    std::vector<double> multipliers, pivotRows, reciprocal;
    const KernelSet& kernelSet = ActiveKernels();  // taken once for the whole inversion

    double* Row(Index r) const { return a + r * n; }
    double* Multipliers(Index s) { return multipliers.data() + (s - k0) * n; }
    double* PivotRow(Index s) { return pivotRows.data() + (s - k0) * n; }
    double& RowMax(Index r) { return rowMax.data()[r]; }
    double& Reciprocal(Index s) { return reciprocal.data()[s - k0]; }
};

// The largest magnitude in the remaining block of step k; the first in
// row-major order wins ties, and a not-a-number entry is never chosen.
// False when nothing nonzero is left.
//
// FindPivotIn takes the largest magnitude d and the first row R that has it,
// found already; FindPivot finds them first.
bool FindPivotIn(State& g, int k, double d, int R)
{
    if (d == 0.0) return false;
    const double* row = g.Row(R);
    int C = k;
    while (std::fabs(row[C]) != d) ++C;
    g.pivotRow[k] = R;
    g.pivotCol[k] = C;
    return true;
}

bool FindPivot(State& g, int k)
{
    double d = 0.0;
    int R = k;
    for (int I = k; I < g.n; ++I)
        if (g.RowMax(I) > d) {
            d = g.RowMax(I);
            R = I;
        }
    return FindPivotIn(g, k, d, R);
}

// Step k up to its pivot row, once the pivot is known: the exchanges, the
// reciprocal, the scaled pivot row, which is also kept for the held part.
void PreparePivot(State& g, int k)
{
    const int n = g.n;
    const int R = g.pivotRow[k];
    const int C = g.pivotCol[k];
    if (R != k) {
        // Whole rows, with the held parts and the multipliers they wait for.
        SwapRows(g.a, n, k, R);
        for (int s = g.k0; s < k; ++s) std::swap(g.Multipliers(s)[k], g.Multipliers(s)[R]);
    }
    // The exchange of columns k and C: in the kept pivot rows here, in the
    // other rows from k0 on where each is updated, in the rows above k0 when
    // their held steps are applied.
    if (C != k)
        for (int s = g.k0; s < k; ++s) std::swap(g.PivotRow(s)[k], g.PivotRow(s)[C]);
    double* pivot = g.Row(k);
    if (C != k) std::swap(pivot[k], pivot[C]);
    pivot[k] = 1.0 / pivot[k];
    const double r = pivot[k];
    g.Reciprocal(k) = r;
    double* kept = g.PivotRow(k);
    for (int J = g.k0; J < n; ++J)
        if (J != k) kept[J] = pivot[J] = r * pivot[J];
}

// Step k on row I (I >= k0, I != k), on the columns from k0 on:
// a[I][J] -= a[k][J] * a[I][k] for J != k, then a[I][k] = -(r * a[I][k])
// from its value before.
inline void StepOnRow(State& g, int k, int I)
{
    const int n = g.n;
    const int C = g.pivotCol[k];
    double* target = g.Row(I);
    const double* pivot = g.PivotRow(k);
    if (C != k) std::swap(target[k], target[C]);
    const double aIk = target[k];
    g.Multipliers(k)[I] = aIk;
    g.kernelSet.subtractScaled(target + g.k0, pivot + g.k0, aIk, k - g.k0);
    const double after = g.kernelSet.subtractScaledMax(target + k + 1, pivot + k + 1, aIk, n - k - 1);
    if (I > k) g.RowMax(I) = after;
    target[k] = -(g.Reciprocal(k) * aIk);
}

// A group's steps k0 .. k1-1 on the rows from k0 on, one sweep over them
// per step (matrix/parallel/StepSweep.h): each chunk of rows takes the
// step and offers its candidate for the next pivot; the thread that
// completes the sweep chooses the pivot among the candidates and prepares
// its row.
class GroupSteps final : public parallel::StepSweep::Steps {
public:
    GroupSteps(State& g, int chunks) : m_g(g), m_best(new Best[static_cast<std::size_t>(chunks)]), m_chunks(chunks)
    {
        const int rows = g.n - g.k0;
        for (int c = 0; c <= chunks; ++c) m_bounds.push_back(g.k0 + static_cast<int>(Times(rows, c) / chunks));
    }

    void Sweep(int k, int c) override
    {
        const int begin = m_bounds.data()[c];
        const int end = m_bounds.data()[c + 1];
        for (int I = begin; I < end; ++I)
            if (I != k) StepOnRow(m_g, k, I);
        // The chunk's candidate for the next pivot: its largest magnitude
        // below the step, in its first row.
        Best best{0.0, -1};
        for (int I = std::max(k + 1, begin); I < end; ++I)
            if (m_g.RowMax(I) > best.value) best = {m_g.RowMax(I), I};
        m_best.get()[c] = best;
    }

    // The pivot of step k, if any: for the group's first step from the
    // rows' maxima, later from the chunks' candidates in row order.
    bool Prepare(int k) override
    {
        bool found;
        if (k == m_g.k0) {
            found = FindPivot(m_g, k);
        } else {
            Best best{0.0, k};
            for (int c = 0; c < m_chunks; ++c)
                if (m_best.get()[c].value > best.value) best = m_best.get()[c];
            found = FindPivotIn(m_g, k, best.value, best.row);
        }
        if (found) PreparePivot(m_g, k);
        return found;
    }

private:
    // A chunk's candidate pivot, one cache line each.
    struct alignas(64) Best {
        double value;
        int row;
    };

    State& m_g;
    std::vector<int> m_bounds;
    std::unique_ptr<Best[]> m_best;
    const int m_chunks;
};

// The group's steps k0 .. k1-1 on the rows and columns from k0 on; returns
// the step that found no pivot, or k1. g.held counts the steps taken.
int RunGroup(State& g, int k1)
{
    const long long elements = static_cast<long long>(g.n - g.k0) * (g.n - g.k0);
    const int threads =
        static_cast<int>(std::clamp<long long>(elements / kElementsPerThread, 1, parallel::ThreadCount()));
    parallel::StepSweep sweep(g.k0, k1, threads, kChunksPerThread);
    GroupSteps steps(g, sweep.Chunks());
    const int end = sweep.Run(steps);
    g.held = end - g.k0;
    return end;
}

// Rows [rowBegin, rowEnd) on columns [colBegin, colEnd) lose, for every
// held step s in order, the step's multiplier of the row times its kept
// pivot row: a[I][J] -= a[s][J] * a[I][s], each product rounded first.
void HeldProduct(State& g, int rowBegin, int rowEnd, int colBegin, int colEnd)
{
    if (rowBegin >= rowEnd || colBegin >= colEnd) return;
    const long n = g.n;
    const double* multipliers = g.multipliers.data() + rowBegin;
    const double* pivotRows = g.pivotRows.data() + colBegin;
    GemmOperands operands{
        [=](double* dst, int i0, int rows, int p0, int kc, int mr) {
            PackColumnMajorA(multipliers, n, dst, i0, rows, p0, kc, mr);
        },
        [=](double* dst, int p0, int kc, int j0, int cols, int nr) {
            PackRowMajorB(pivotRows, n, dst, p0, kc, j0, cols, nr);
        },
        {},
    };
    GemmOptions options;
    options.kernels = &g.kernelSet;
    options.subtract = true;
    options.parallel = static_cast<long long>(rowEnd - rowBegin) * (colEnd - colBegin) * g.held > kParallelProduct;
    GemmAccumulate(rowEnd - rowBegin, colEnd - colBegin, g.held, operands, g.Row(rowBegin) + colBegin, n, options);
}

// The rows above k0 on the group's own columns, step by step, which also
// forms their multipliers; first the group's column exchanges, which
// commute with the updates since each kept pivot row moved along.
void HeldStepsOnUpperRow(State& g, int I, int k1)
{
    double* target = g.Row(I);
    for (int s = g.k0; s < k1; ++s)
        if (g.pivotCol[s] != s) std::swap(target[s], target[g.pivotCol[s]]);
    for (int s = g.k0; s < k1; ++s) {
        const double* pivot = g.PivotRow(s);
        const double aIs = target[s];
        g.Multipliers(s)[I] = aIs;
        // One pass over the group's columns: the step's own column gets
        // its value right after, from aIs.
        g.kernelSet.subtractScaled(target + g.k0, pivot + g.k0, aIs, k1 - g.k0);
        target[s] = -(g.Reciprocal(s) * aIs);
    }
}

// The group's pivot rows on the columns [c0, c1) left of k0, step by step:
// each is scaled at its own step, which completes its kept pivot row, and
// loses the other steps' updates before and after.
void HeldStepsOnGroupRows(State& g, int c0, int c1, int k1)
{
    for (int s = g.k0; s < k1; ++s) {
        double* pivot = g.Row(s);
        double* kept = g.PivotRow(s);
        const double r = g.Reciprocal(s);
        for (int J = c0; J < c1; ++J) kept[J] = pivot[J] = r * pivot[J];
        const double* multipliers = g.Multipliers(s);
        for (int I = g.k0; I < k1; ++I)
            if (I != s) g.kernelSet.subtractScaled(g.Row(I) + c0, kept + c0, multipliers[I], c1 - c0);
    }
}

// The held steps applied where they wait: the rows above k0 (every column
// but the group's trailing ones) and the columns left of k0 (every row).
// Afterwards every element has had every step so far.
void ApplyHeldSteps(State& g)
{
    const int n = g.n;
    const int k0 = g.k0;
    const int k1 = k0 + g.held;
    if (g.held > 0 && k0 > 0) {
        // The two small parts touch different elements: one job, the
        // columns left of k0 in narrow chunks, each the group's rows on
        // columns that stay in the first-level cache through all the
        // group's steps (the heavier items, taken first), then the rows
        // above k0 in runs.
        const int columnChunks = CeilDiv(k0, kInversionHeldColumns);
        const int rowRuns = std::min(k0, kChunksPerThread * parallel::ThreadCount());
        const std::size_t items = static_cast<std::size_t>(columnChunks) + static_cast<std::size_t>(rowRuns);
        parallel::ParallelFor(items, [&g, k0, k1, columnChunks, rowRuns](std::size_t item) {
            const int i = static_cast<int>(item);
            if (i < columnChunks) {
                const int c0 = i * kInversionHeldColumns;
                HeldStepsOnGroupRows(g, c0, std::min(k0, c0 + kInversionHeldColumns), k1);
                return;
            }
            const int run = i - columnChunks;
            const int last = static_cast<int>(Times(k0, run + 1) / rowRuns);
            for (int I = static_cast<int>(Times(k0, run) / rowRuns); I < last; ++I) HeldStepsOnUpperRow(g, I, k1);
        });
        // The rest as products: rows above k0 on the columns left of k0 and
        // right of the group, rows below the group on the columns left of k0.
        HeldProduct(g, 0, k0, 0, k0);
        HeldProduct(g, 0, k0, k1, n);
        HeldProduct(g, k1, n, 0, k0);
    }
    g.k0 = k1;
    g.held = 0;
}

}  // namespace

int GaussJordanSteps(double* a, int n, int* pivotRow, int* pivotCol)
{
    State g;
    g.a = a;
    g.n = n;
    g.pivotRow = pivotRow;
    g.pivotCol = pivotCol;
    // Small matrices take every step in full: one group of all n steps.
    const int group = n >= kInversionDeferFrom ? kInversionBlock : std::max(n, 1);
    g.rowMax.resize(static_cast<std::size_t>(n));
    g.multipliers.resize(static_cast<std::size_t>(group) * n);
    g.pivotRows.resize(static_cast<std::size_t>(group) * n);
    g.reciprocal.resize(static_cast<std::size_t>(group));
    ForRows(0, n, n, [&g, n](int first, int last) {
        for (int I = first; I < last; ++I) g.RowMax(I) = LargestMagnitude(g.Row(I), n);
    });
    while (g.k0 < n) {
        ThrowIfCancelled();  // between groups, on the calling thread
        const int k1 = std::min(n, g.k0 + group);
        const int end = RunGroup(g, k1);
        ApplyHeldSteps(g);
        if (end < k1) return end;
    }
    return n;
}

}  // namespace kernels
