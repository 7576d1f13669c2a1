// Determinant and Triangularize: one forward elimination in place, without
// exchanges except where a pivot is exactly zero or so small against the
// entries below it that a multiplier exceeds the bound of PivotRule.h; then
// the pivot's row is exchanged with the row below that has the largest
// entry in its column.
#include "matrix/RealMatrix.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/BlockedElimination.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/PivotRule.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/kernels/SwapRows.h"

#include "base/Index.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Step i of the elimination on the m x n array a: every row below i loses
// f times row i, with the multiplier f = (1 / pivot) * a[j][i] taken before
// row j changes. Column i is updated like the others, so the entry below the
// pivot becomes 0 or a last-bit residual, never a forced zero.
void EliminateBelow(double* a, int m, int n, int i, double reciprocal)
{
    const double* pivotRow = a + Times(i, n);
    const kernels::SubtractScaledFn subtractScaled = kernels::ActiveKernels().subtractScaled;
    kernels::ForRows(i + 1, m, n - i, [=](int first, int last) {
        for (int j = first; j < last; ++j) {
            double* row = a + Times(j, n);
            const double f = reciprocal * row[i];
            subtractScaled(row + i, pivotRow + i, f, n - i);
        }
    });
}

// Whether step i (i < m) needs an exchange: its pivot is exactly zero, or
// one of its multipliers exceeds the bound.
bool NeedsExchange(const double* a, int m, int n, int i)
{
    return a[Times(i, n) + i] == 0.0 || kernels::LargeMultiplierBelow(a, n, m, i);
}

// Steps first .. steps-1 one at a time, with the same stops as the blocked
// form: returns the first step whose pivot lies in a missing row, (with
// nanStops) is NaN, or needs an exchange; else steps.
int EliminateStepByStep(double* a, int m, int n, int first, int steps, bool nanStops, double* pivots)
{
    for (int i = first; i < steps; ++i) {
        ThrowIfCancelled();
        if (i >= m) return i;
        const double p = a[Times(i, n) + i];
        if ((nanStops && std::isnan(p)) || NeedsExchange(a, m, n, i)) return i;
        if (pivots) pivots[i] = p;
        EliminateBelow(a, m, n, i, 1.0 / p);
    }
    return steps;
}

// The row below i whose entry in column i has the largest magnitude, the
// first of equals; -1 when every one is zero (a NaN never counts).
int ReplacementRow(const double* a, int m, int n, int i)
{
    int best = -1;
    double largest = 0.0;
    for (int j = i + 1; j < m; ++j) {
        const double v = std::fabs(a[Times(j, n) + i]);
        if (v > largest) {
            largest = v;
            best = j;
        }
    }
    return best;
}

struct Elimination {
    bool singular = false;  // Determinant only: a step found no usable pivot
    int exchanges = 0;
};

// The forward elimination shared by both operations. forDeterminant: a NaN
// pivot, a missing pivot row, or a zero column below a zero pivot ends it
// (the matrix is singular); otherwise a zero column is already reduced and
// the next step follows, and a NaN pivot is used like any other. A step
// is taken right after its exchange, one exchange per step at most.
Elimination EliminateForward(double* a, int m, int n, int steps, bool forDeterminant, double* pivots)
{
    const bool blocked = kernels::WorthBlocking(m, n, steps);
    Elimination result;
    int i = 0;
    for (;;) {
        i = blocked ? kernels::EliminateForwardBlocked(a, m, n, i, steps, forDeterminant, pivots)
                    : EliminateStepByStep(a, m, n, i, steps, forDeterminant, pivots);
        if (i == steps) return result;
        const int replacement = i < m && NeedsExchange(a, m, n, i) ? ReplacementRow(a, m, n, i) : -1;
        if (replacement >= 0) {
            kernels::SwapRows(a, n, i, replacement);
            ++result.exchanges;
            // The row exchanged in is the pivot, whatever its multipliers:
            // checked again, a column whose pivot's reciprocal overflows
            // (subnormal entries) would exchange for ever.
            const double p = a[Times(i, n) + i];
            if (pivots) pivots[i] = p;
            EliminateBelow(a, m, n, i, 1.0 / p);
            ++i;
        } else if (forDeterminant) {
            result.singular = true;
            return result;
        } else {
            ++i;
        }
    }
}

}  // namespace

double CRealMatrix::Determinant()
{
    const int m = m_nRowCount;
    const int n = m_nColCount;
    // With fewer rows than columns the pivot of step i >= m does not exist;
    // a missing pivot counts as zero.
    std::vector<double> pivots(n > 0 ? static_cast<std::size_t>(n) : 0);
    const Elimination e = EliminateForward(m_pElements, m, n, n, true, pivots.data());
    if (e.singular) return 0.0;
    double d = 1.0;
    for (const double p : pivots) d = d * p;
    // Each exchange of two rows changes the determinant's sign.
    return e.exchanges % 2 ? -d : d;
}

BOOL CRealMatrix::Triangularize()
{
    const int m = m_nRowCount;
    const int n = m_nColCount;
    // A step at or below the last row has no row to reduce and reads nothing.
    const int steps = std::max(0, std::min(n, m - 1));
    EliminateForward(m_pElements, m, n, steps, false, nullptr);
    return TRUE;
}
