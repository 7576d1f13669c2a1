// Invert: Gauss-Jordan elimination with complete pivoting, in place, then a
// pass that undoes the row and column exchanges.
#include "matrix/RealMatrix.h"

#include "matrix/Cancellation.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/Refusals.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr const char* kCaption = "信息提示";
constexpr const char* kZeroDeterminant = "抱歉，所求中间矩阵不能求逆.\n\t|A|=0的情况.";
constexpr const char* kNotSquare = "抱歉，所求中间矩阵不能求逆.";

void SwapRows(double* a, int n, int r1, int r2)
{
    double* x = a + static_cast<long long>(r1) * n;
    double* y = a + static_cast<long long>(r2) * n;
    for (int L = 0; L < n; ++L) std::swap(x[L], y[L]);
}

double LargestMagnitude(const double* values, int count)
{
    double m = 0.0;
    for (int J = 0; J < count; ++J)
        if (std::fabs(values[J]) > m) m = std::fabs(values[J]);
    return m;
}

// The refusals before any step, in this order; the matrix is unchanged
// when one applies. With fewer rows than columns the determinant pre-test
// would need rows that do not exist: such a matrix gets the shape refusal.
bool PassesPreTests(const CRealMatrix& matrix)
{
    if (matrix.GetRowCount() < matrix.GetColCount()) {
        engine::ReportRefusal(kNotSquare, kCaption);
        return false;
    }
    CRealMatrix copy(matrix);
    const double d = copy.Determinant();
    if (d == 0.0 || std::isnan(d)) {
        engine::ReportRefusal(kZeroDeterminant, kCaption);
        return false;
    }
    if (matrix.GetRowCount() != matrix.GetColCount()) {
        engine::ReportRefusal(kNotSquare, kCaption);
        return false;
    }
    return true;
}

// The n x n array a, row-major, with the pivots of every step.
struct GaussJordan {
    double* a;
    int n;
    std::vector<int> pivotRow, pivotCol;
    // rowMax[I]: the largest |a[I][J]| of the block's row I, J >= k; found
    // for step k + 1 while step k updates the row.
    std::vector<double> rowMax;

    double* Row(int r) const { return a + static_cast<long long>(r) * n; }
};

// The largest magnitude in the remaining block of step k; the first in
// row-major order wins ties, and a not-a-number entry is never chosen.
// False when nothing nonzero is left.
bool FindPivot(GaussJordan& g, int k)
{
    double d = 0.0;
    int R = k;
    for (int I = k; I < g.n; ++I)
        if (g.rowMax[static_cast<std::size_t>(I)] > d) {
            d = g.rowMax[static_cast<std::size_t>(I)];
            R = I;
        }
    if (d == 0.0) return false;
    int C = k;
    while (std::fabs(g.Row(R)[C]) != d) ++C;
    g.pivotRow[static_cast<std::size_t>(k)] = R;
    g.pivotCol[static_cast<std::size_t>(k)] = C;
    return true;
}

// Step k once its pivot is known: the exchanges, the reciprocal, the pivot
// row, every other row, the pivot column.
void EliminateStep(GaussJordan& g, int k)
{
    const int n = g.n;
    const int R = g.pivotRow[static_cast<std::size_t>(k)];
    const int C = g.pivotCol[static_cast<std::size_t>(k)];
    if (R != k) SwapRows(g.a, n, k, R);
    // The exchange of columns k and C touches one pair in every row: the
    // pivot row's here, every other row's where it is updated below.
    double* pivot = g.Row(k);
    if (C != k) std::swap(pivot[k], pivot[C]);
    pivot[k] = 1.0 / pivot[k];
    const double r = pivot[k];
    for (int J = 0; J < n; ++J)
        if (J != k) pivot[J] = r * pivot[J];
    // Every other row: a[I][J] -= a[k][J] * a[I][k] for J != k, then the
    // pivot column a[I][k] = -(r * a[I][k]) from its value before.
    kernels::ForRowsFixed(0, n, n, [&g, pivot, r, k, C, n](int first, int last) {
        for (int I = first; I < last; ++I) {
            if (I == k) continue;
            double* target = g.Row(I);
            if (C != k) std::swap(target[k], target[C]);
            const double aIk = target[k];
            kernels::SubtractScaled(target, pivot, aIk, k);
            const double after = kernels::SubtractScaledMax(target + k + 1, pivot + k + 1, aIk, n - k - 1);
            if (I > k) g.rowMax[static_cast<std::size_t>(I)] = after;
            target[k] = -(r * aIk);
        }
    });
}

// The pivot's column decides the row exchange and its row the column one,
// for k from the last step down. Exchanges of rows and of columns commute,
// so the rows are exchanged first, then each row takes all its column
// exchanges in the same order, within its own cache lines.
void UndoExchanges(GaussJordan& g)
{
    const int n = g.n;
    for (int k = n - 1; k >= 0; --k) {
        const int C = g.pivotCol[static_cast<std::size_t>(k)];
        if (C != k) SwapRows(g.a, n, k, C);
    }
    kernels::ForRows(0, n, n, [&g, n](int first, int last) {
        for (int I = first; I < last; ++I) {
            double* target = g.Row(I);
            for (int k = n - 1; k >= 0; --k) {
                const int R = g.pivotRow[static_cast<std::size_t>(k)];
                if (R != k) std::swap(target[k], target[R]);
            }
        }
    });
}

}  // namespace

BOOL CRealMatrix::Invert()
{
    if (!PassesPreTests(*this)) return FALSE;
    const int n = m_nColCount;
    GaussJordan g{m_pElements, n, std::vector<int>(static_cast<std::size_t>(n)),
                  std::vector<int>(static_cast<std::size_t>(n)), std::vector<double>(static_cast<std::size_t>(n))};
    kernels::ForRows(0, n, n, [&g, n](int first, int last) {
        for (int I = first; I < last; ++I) g.rowMax[static_cast<std::size_t>(I)] = LargestMagnitude(g.Row(I), n);
    });
    for (int k = 0; k < n; ++k) {
        ThrowIfCancelled();
        if (!FindPivot(g, k)) return FALSE;  // nothing nonzero left; earlier steps stay applied
        EliminateStep(g, k);
    }
    UndoExchanges(g);
    return TRUE;
}
