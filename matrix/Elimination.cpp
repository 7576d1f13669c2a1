// Determinant and Triangularize: one forward elimination without row or
// column exchanges, in place.
#include "matrix/RealMatrix.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/BlockedElimination.h"
#include "matrix/kernels/RowOps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Step i of the elimination on the m x n array a: every row below i loses
// f times row i, with the multiplier f = (1 / pivot) * a[j][i] taken before
// row j changes. Column i is updated like the others, so the entry below the
// pivot becomes 0 or a last-bit residual, never a forced zero.
void EliminateBelow(double* a, int m, int n, int i, double reciprocal)
{
    const double* pivotRow = a + static_cast<long long>(i) * n;
    kernels::ForRows(i + 1, m, n - i, [=](int first, int last) {
        for (int j = first; j < last; ++j) {
            double* row = a + static_cast<long long>(j) * n;
            const double f = reciprocal * row[i];
            kernels::SubtractScaled(row + i, pivotRow + i, f, n - i);
        }
    });
}

}  // namespace

double CRealMatrix::Determinant()
{
    const int m = m_nRowCount;
    const int n = m_nColCount;
    std::vector<double> pivots(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (kernels::WorthBlocking(m, n, n)) {
        if (kernels::EliminateForwardBlocked(m_pElements, m, n, n, true, pivots.data()) < n) return 0.0;
        double d = 1.0;
        for (const double p : pivots) d = d * p;
        return d;
    }
    for (int i = 0; i < n; ++i) {
        // With fewer rows than columns the pivot of step i >= m does not
        // exist; a missing pivot counts as zero.
        if (i >= m) return 0.0;
        ThrowIfCancelled();
        const double p = m_pElements[static_cast<long long>(i) * n + i];
        if (p == 0.0 || std::isnan(p)) return 0.0;
        const double reciprocal = 1.0 / p;
        pivots[static_cast<std::size_t>(i)] = p;
        EliminateBelow(m_pElements, m, n, i, reciprocal);
    }
    double d = 1.0;
    for (const double p : pivots) d = d * p;
    return d;
}

BOOL CRealMatrix::Triangularize()
{
    const int m = m_nRowCount;
    const int n = m_nColCount;
    // A step at or below the last row has no row to reduce and reads nothing.
    const int steps = std::max(0, std::min(n, m - 1));
    if (kernels::WorthBlocking(m, n, steps)) {
        kernels::EliminateForwardBlocked(m_pElements, m, n, steps, false, nullptr);
        return TRUE;
    }
    for (int i = 0; i < steps; ++i) {
        ThrowIfCancelled();
        const double reciprocal = 1.0 / m_pElements[static_cast<long long>(i) * n + i];
        EliminateBelow(m_pElements, m, n, i, reciprocal);
    }
    return TRUE;
}
