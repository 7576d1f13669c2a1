// DecomposeLU: Doolittle elimination without exchanges, in place; the
// factors L (unit lower) and U (upper) are handed back separately.
#include "matrix/RealMatrix.h"

#include "matrix/kernels/BlockedElimination.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/RowOps.h"

#include "base/Index.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps 0 .. n-2, one at a time; false before a zero or NaN pivot. The last
// pivot is never tested: a zero there is no failure.
bool DecomposeStepByStep(double* a, int n)
{
    auto at = [a, n](int r, int c) -> double& { return a[Times(r, n) + c]; };
    const kernels::SubtractScaledFn subtractScaled = kernels::ActiveKernels().subtractScaled;
    for (int i = 0; i < n - 1; ++i) {
        const double p = at(i, i);
        if (p == 0.0 || std::isnan(p)) return false;
        // A true division, and all multipliers of the column first.
        for (int j = i + 1; j < n; ++j) at(j, i) = at(j, i) / at(i, i);
        kernels::ForRows(i + 1, n, n - i - 1, [=](int first, int last) {
            const double* pivotRow = a + Times(i, n);
            for (int j = first; j < last; ++j) {
                double* row = a + Times(j, n);
                subtractScaled(row + i + 1, pivotRow + i + 1, row[i], n - i - 1);
            }
        });
    }
    return true;
}

}  // namespace

BOOL CRealMatrix::DecomposeLU(CRealMatrix& L, CRealMatrix& U)
{
    const int n = m_nColCount;
    // L and U are sized without zeros first: every element is written
    // below, the zeros of a refusal included, by the threads that fill them.
    if (!L.ResizeUnfilled(n, n)) return FALSE;
    try {
        if (!U.ResizeUnfilled(n, n)) {
            L.Resize(n, n);
            return FALSE;
        }
    } catch (...) {
        L.Resize(n, n);  // L stays n x n and zero when U's memory runs out
        throw;
    }
    double* const lower = L.m_pElements;
    double* const upper = U.m_pElements;
    auto refuse = [=] {
        kernels::ForRows(0, n, n, [=](int first, int last) {
            const Index begin = Times(first, n);
            const Index count = Times(last - first, n);
            std::fill(lower + begin, lower + begin + count, 0.0);
            std::fill(upper + begin, upper + begin + count, 0.0);
        });
        return FALSE;
    };
    // Only rows 0 .. n-1 take part; with fewer rows they do not all exist,
    // and the factorisation is refused with L and U zero.
    if (m_nRowCount < n) return refuse();

    double* a = m_pElements;
    auto at = [a, n](int r, int c) -> double& { return a[Times(r, n) + c]; };
    const bool factored = kernels::WorthBlocking(n, n, n - 1) ? kernels::DecomposeDoolittleBlocked(a, n) == n - 1
                                                              : DecomposeStepByStep(a, n);
    if (!factored) return refuse();

    kernels::ForRows(0, n, n, [=](int first, int last) {
        for (int i = first; i < last; ++i)
            for (int j = 0; j < n; ++j) {
                const double v = at(i, j);
                lower[Times(i, n) + j] = j < i ? v : (j == i ? 1.0 : 0.0);
                upper[Times(i, n) + j] = j < i ? 0.0 : v;
            }
    });
    return TRUE;
}
