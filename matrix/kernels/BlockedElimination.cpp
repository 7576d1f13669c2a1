#include "matrix/kernels/BlockedElimination.h"

#include "matrix/Cancellation.h"

#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/Index.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/PivotRule.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/parallel/ThreadPool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

namespace kernels {

namespace {

// One elimination in progress on the m x n array a, and where the current
// block keeps its multipliers.
struct Elimination {
    double* a;
    long lda;
    int m, n;
    bool doolittle;  // multipliers a[j][i] / a[i][i] in place, column i untouched
    bool nanStops;
    double* pivots;
    // Forward elimination: the multiplier of row j in step i is
    // F[(j - fRow0) * ldf + (i - fStep0)], the step's reciprocal recip[i - fStep0].
    double* F = nullptr;
    long ldf = 0;
    int fRow0 = 0, fStep0 = 0;
    double* recip = nullptr;
    // Steps from stopAt on are not taken, as if their pivot were zero.
    int stopAt = INT_MAX;
    const KernelSet& kernelSet = ActiveKernels();  // taken once for the whole elimination

    int Rows() const { return doolittle ? n : m; }
    double* Row(int r) const { return a + r * lda; }
    double* Multipliers(int j, int i) const
    {
        return doolittle ? a + j * lda + i : F + (j - fRow0) * ldf + (i - fStep0);
    }
    long MultiplierStride() const { return doolittle ? lda : ldf; }
    bool Stops(double pivot) const { return pivot == 0.0 || (nanStops && std::isnan(pivot)); }
};

// Step i on row j, over the columns up to end: the multiplier formed as the
// step-by-step elimination forms it, then the row's subtraction.
inline void StepOnRow(const Elimination& e, int i, int j, int end)
{
    double* row = e.Row(j);
    const double* pivotRow = e.Row(i);
    if (e.doolittle) {
        row[i] = row[i] / pivotRow[i];
        e.kernelSet.subtractScaled(row + i + 1, pivotRow + i + 1, row[i], end - i - 1);
    } else {
        const double f = e.recip[i - e.fStep0] * row[i];
        *e.Multipliers(j, i) = f;
        e.kernelSet.subtractScaled(row + i, pivotRow + i, f, end - i);
    }
}

// body(first, last) over rows [begin, end): on the pool when asked and worth it.
void OverRows(int begin, int end, long long workPerRow, bool parallel, const std::function<void(int, int)>& body)
{
    if (begin >= end) return;
    if (!parallel || workPerRow * (end - begin) < kParallelBlockRowsFrom) {
        body(begin, end);
        return;
    }
    ForRows(begin, end, static_cast<long>(std::min<long long>(workPerRow, 1L << 30)), body);
}

// body(first, last) over columns [begin, end) in one chunk per thread.
void OverColumns(int begin, int end, long long workPerColumn, bool parallel, const std::function<void(int, int)>& body)
{
    const int columns = end - begin;
    if (columns <= 0) return;
    const int chunks = !parallel || workPerColumn * columns < kParallelBlockRowsFrom
                           ? 1
                           : std::min(parallel::ThreadCount(), std::max(1, columns / kColumnsPerChunk));
    if (chunks <= 1) {
        body(begin, end);
        return;
    }
    parallel::ParallelFor(static_cast<std::size_t>(chunks), [&](std::size_t c) {
        body(begin + static_cast<int>(static_cast<long>(columns) * static_cast<long>(c) / chunks),
             begin + static_cast<int>(static_cast<long>(columns) * static_cast<long>(c + 1) / chunks));
    });
}

// Rows [rowBegin, rowEnd) on columns [colBegin, colEnd) lose, for the steps
// s0 .. s0+steps-1 in order, their multiplier times the step's pivot row.
void SubtractUpdates(const Elimination& e, int rowBegin, int rowEnd, int colBegin, int colEnd, int s0, int steps,
                     bool parallel, const std::function<void()>& alongside = {})
{
    if (rowBegin >= rowEnd || colBegin >= colEnd || steps <= 0) {
        if (alongside) alongside();
        return;
    }
    const double* multipliers = e.Multipliers(rowBegin, s0);
    const long ldm = e.MultiplierStride();
    const double* pivotRows = e.Row(s0) + colBegin;
    const long lda = e.lda;
    GemmOperands operands{
        [=](double* dst, int i0, int rows, int p0, int kc, int mr) {
            PackRowMajorA(multipliers, ldm, dst, i0, rows, p0, kc, mr);
        },
        [=](double* dst, int p0, int kc, int j0, int cols, int nr) {
            PackRowMajorB(pivotRows, lda, dst, p0, kc, j0, cols, nr);
        },
        {},
    };
    GemmOptions options;
    options.kernels = &e.kernelSet;
    options.subtract = true;
    options.parallel =
        parallel && static_cast<long long>(rowEnd - rowBegin) * (colEnd - colBegin) * steps > kParallelUpdateFrom;
    GemmAccumulateAlongside(rowEnd - rowBegin, colEnd - colBegin, steps, operands, e.Row(rowBegin) + colBegin, lda,
                            options, alongside);
}

// The split of steps [c0, c1) in two, on a multiple of the leaf width.
int Middle(int c0, int c1)
{
    const int leaf = kPanelLeaf;
    const int half = std::max(leaf, (c1 - c0) / 2 / leaf * leaf);
    return c0 + half;
}

// The pivot rows [r0, r1) of steps r0 .. r1-1, on the columns [colBegin,
// colEnd) right of every one of those steps: row i loses, for q = r0 .. i-1
// in order, its multiplier of step q times row q. In halves: the upper
// rows, the lower ones brought up to date with them by a product, then the
// lower ones. On one thread.
void UpdatePivotRowsAlone(const Elimination& e, int r0, int r1, int colBegin, int colEnd)
{
    if (r1 - r0 <= 1 || colBegin >= colEnd) return;
    if (r1 - r0 <= kPanelLeaf) {
        for (int i = r0 + 1; i < r1; ++i)
            for (int q = r0; q < i; ++q)
                e.kernelSet.subtractScaled(e.Row(i) + colBegin, e.Row(q) + colBegin, *e.Multipliers(i, q),
                                           colEnd - colBegin);
        return;
    }
    const int mid = Middle(r0, r1);
    UpdatePivotRowsAlone(e, r0, mid, colBegin, colEnd);
    SubtractUpdates(e, mid, r1, colBegin, colEnd, r0, mid - r0, false);
    UpdatePivotRowsAlone(e, mid, r1, colBegin, colEnd);
}

// The same, the columns in one chunk per thread: they are independent.
void UpdatePivotRows(const Elimination& e, int r0, int r1, int colBegin, int colEnd, bool parallel)
{
    const long long workPerColumn = static_cast<long long>(r1 - r0) * (r1 - r0) / 2;
    OverColumns(colBegin, colEnd, workPerColumn, parallel,
                [&](int c0, int c1) { UpdatePivotRowsAlone(e, r0, r1, c0, c1); });
}

// Steps s0 .. s1-1, whose pivot rows are done, on the rows [rowBegin,
// rowEnd) below them, columns up to colEnd: the left half's steps on the
// left half's columns, the rest of the columns brought up to date with
// them by a product, then the right half's steps. On one thread.
void StepsOnRows(const Elimination& e, int s0, int s1, int colEnd, int rowBegin, int rowEnd)
{
    if (s1 <= s0 || rowBegin >= rowEnd) return;
    if (s1 - s0 <= kPanelLeaf) {
        for (int j = rowBegin; j < rowEnd; ++j)
            for (int i = s0; i < s1; ++i) StepOnRow(e, i, j, colEnd);
        return;
    }
    const int mid = Middle(s0, s1);
    StepsOnRows(e, s0, mid, mid, rowBegin, rowEnd);
    SubtractUpdates(e, rowBegin, rowEnd, mid, colEnd, s0, mid - s0, false);
    StepsOnRows(e, mid, s1, colEnd, rowBegin, rowEnd);
}

// Steps c0 .. c1-1 on the panel's own rows [c0, c1) and its columns up to
// c1, in halves as above; a step whose pivot is unusable, or missing, ends
// them. Returns the steps taken; every one of the rows then has every step
// taken above it, on every column up to c1. On one thread.
int PanelRows(const Elimination& e, int c0, int c1)
{
    const int own = std::min(c1, e.Rows());
    if (c1 - c0 <= kPanelLeaf) {
        int done = 0;
        for (int i = c0; i < c1 && i < e.Rows(); ++i) {  // a missing pivot row: not taken
            const double p = e.Row(i)[i];
            if (i >= e.stopAt || e.Stops(p)) break;
            if (!e.doolittle) {
                if (e.pivots) e.pivots[i] = p;
                e.recip[i - e.fStep0] = 1.0 / p;
            }
            for (int j = i + 1; j < own; ++j) StepOnRow(e, i, j, c1);
            ++done;
        }
        return done;
    }
    const int mid = Middle(c0, c1);
    const int done = PanelRows(e, c0, mid);
    // The right half's columns: the left half's pivot rows, the left half's
    // other rows (short of steps only when one stopped them), the right
    // half's rows on every column.
    const int leftRows = std::min(mid, own);
    UpdatePivotRowsAlone(e, c0, c0 + done, mid, c1);
    SubtractUpdates(e, c0 + done, leftRows, mid, c1, c0, done, false);
    StepsOnRows(e, c0, c0 + done, c1, leftRows, own);
    if (done < mid - c0) return done;
    return done + PanelRows(e, mid, c1);
}

// Steps c0 .. c1-1 on their columns: first on the panel's own rows, then
// every row below, in one chunk of rows per thread when parallel. Returns
// the steps taken; the columns up to c1 have every one of them.
int Panel(const Elimination& e, int c0, int c1, bool parallel)
{
    const int done = PanelRows(e, c0, c1);
    const int below = std::min(c1, e.Rows());
    const long long workPerRow = static_cast<long long>(done) * (c1 - c0);
    OverRows(below, e.Rows(), workPerRow, parallel,
             [&](int first, int last) { StepsOnRows(e, c0, c0 + done, c1, first, last); });
    return done;
}

// The first of the steps c0 .. c0+done-1, taken by a panel, that formed a
// multiplier beyond the bound (its column below the pivot was only known in
// full once the panel was done); c0 + done when there is none.
int FirstLargeMultiplier(const Elimination& e, int c0, int done, bool parallel)
{
    std::vector<int> firstOfChunk;
    const int rows = e.Rows();
    auto scan = [&](int begin, int end) {
        int found = c0 + done;
        for (int j = begin; j < end; ++j) {
            const double* f = e.Multipliers(j, c0);
            for (int i = c0; i < std::min(j, found); ++i)
                if (MultiplierTooLarge(f[i - c0])) {
                    found = i;
                    break;
                }
        }
        return found;
    };
    if (!parallel || static_cast<long long>(rows - c0) * done < kParallelBlockRowsFrom) return scan(c0 + 1, rows);
    const int chunks = std::min(parallel::ThreadCount(), std::max(1, (rows - c0) / kColumnsPerChunk));
    firstOfChunk.assign(static_cast<std::size_t>(chunks), c0 + done);
    const long span = rows - c0 - 1;
    parallel::ParallelFor(static_cast<std::size_t>(chunks), [&](std::size_t c) {
        firstOfChunk[c] = scan(c0 + 1 + static_cast<int>(span * static_cast<long>(c) / chunks),
                               c0 + 1 + static_cast<int>(span * static_cast<long>(c + 1) / chunks));
    });
    return *std::min_element(firstOfChunk.begin(), firstOfChunk.end());
}

// The panel of steps c0 .. c1-1 under the forward elimination's rule on
// small pivots: the panel is taken, and when one of its steps s formed a
// multiplier beyond the bound, the panel's columns get back what they held
// before (saved, rows c0 .. and columns c0 .. c1-1, all that a panel
// writes) and the panel is taken again up to s, which the caller then
// exchanges as it does a zero pivot. Returns the steps taken.
int PanelUnderPivotRule(const Elimination& e, int c0, int c1, bool parallel, std::vector<double>& saved)
{
    if (e.doolittle) return Panel(e, c0, c1, parallel);
    const int rows = e.Rows();
    const int width = c1 - c0;
    const long long workPerRow = width;
    saved.resize(static_cast<std::size_t>(std::max(0, rows - c0)) * static_cast<std::size_t>(width));
    auto copy = [&](bool save) {
        OverRows(c0, rows, workPerRow, parallel, [&](int first, int last) {
            for (int r = first; r < last; ++r) {
                double* inMatrix = e.Row(r) + c0;
                double* kept = saved.data() + Times(r - c0, width);
                if (save)
                    std::copy(inMatrix, inMatrix + width, kept);
                else
                    std::copy(kept, kept + width, inMatrix);
            }
        });
    };
    copy(true);
    const int done = Panel(e, c0, c1, parallel);
    const int large = FirstLargeMultiplier(e, c0, done, parallel);
    if (large == c0 + done) return done;
    copy(false);
    Elimination shorter = e;
    shorter.stopAt = large;
    return Panel(shorter, c0, c1, parallel);
}

// The block loop shared by both eliminations: steps firstStep .. steps-1.
int EliminateInBlocks(Elimination e, int firstStep, int steps)
{
    const int block = kEliminationBlock;
    const int rows = e.Rows();
    // Two sets of multipliers: the next block's are formed while the current one's are used.
    std::vector<double> F[2], recip[2];
    if (!e.doolittle)
        for (int s = 0; s < 2; ++s) {
            F[s].resize(static_cast<std::size_t>(std::max(0, rows - firstStep)) * block);
            recip[s].resize(static_cast<std::size_t>(block));
        }
    std::vector<double> saved;  // a panel's columns before it, in case it is taken again
    auto forBlock = [&](int i0, int set) {
        Elimination b = e;
        if (!e.doolittle) {
            b.F = F[set].data();
            b.ldf = block;
            b.fRow0 = i0;
            b.fStep0 = i0;
            b.recip = recip[set].data();
        }
        return b;
    };
    int set = 0;
    int readyAt = -1, readyDone = 0;  // a panel already taken by the look-ahead
    for (int i0 = firstStep; i0 < steps; i0 = BlockEnd(i0, block, steps), set ^= 1) {
        ThrowIfCancelled();
        if (i0 >= rows) return i0;  // a missing pivot row: not taken
        const int end = i0 + std::min(block, steps - i0);
        const Elimination current = forBlock(i0, set);
        const int done = readyAt == i0 ? readyDone : PanelUnderPivotRule(current, i0, end, true, saved);
        // The block's pivot rows right of the panel, then every row below.
        UpdatePivotRows(current, i0, i0 + done, end, e.n, true);
        const int below = i0 + done;
        const int nextEnd = std::min(steps, end + block);
        const long long trailing = static_cast<long long>(rows - below) * (e.n - nextEnd) * done;
        const long long nextPanel = static_cast<long long>(rows - end) * (nextEnd - end) * (nextEnd - end) / 2;
        const bool lookAhead = done == end - i0 && end < steps && end < rows &&
                               LookAheadPays(trailing, nextPanel, parallel::ThreadCount());
        if (lookAhead) {
            // The next block's columns first; then its steps on one thread
            // while the others take the rest of this block's product.
            SubtractUpdates(current, below, rows, end, nextEnd, i0, done, true);
            const Elimination next = forBlock(end, set ^ 1);
            SubtractUpdates(current, below, rows, nextEnd, e.n, i0, done, true,
                            [&] { readyDone = PanelUnderPivotRule(next, end, nextEnd, false, saved); });
            readyAt = end;
        } else {
            SubtractUpdates(current, below, rows, end, e.n, i0, done, true);
            readyAt = -1;
        }
        if (done < end - i0) return i0 + done;
    }
    return steps;
}

}  // namespace

bool LookAheadPays(long long trailingWork, long long panelWork, int threads)
{
    return threads > 1 && trailingWork >= 4 * panelWork * (threads - 1);
}

bool WorthBlocking(int m, int n, int steps)
{
    return steps >= kBlockingMinSteps && static_cast<long long>(m) * n >= kBlockingMinElements;
}

int EliminateForwardBlocked(double* a, int m, int n, int firstStep, int steps, bool nanStops, double* pivots)
{
    Elimination e{a, n, m, n, false, nanStops, pivots};
    return EliminateInBlocks(e, firstStep, steps);
}

int DecomposeDoolittleBlocked(double* a, int n)
{
    Elimination e{a, n, n, n, true, true, nullptr};
    return EliminateInBlocks(e, 0, n - 1);
}

}  // namespace kernels
