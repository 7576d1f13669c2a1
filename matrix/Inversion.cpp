// Invert: Gauss-Jordan elimination with complete pivoting, in place, then a
// pass that undoes the row and column exchanges.
#include "matrix/RealMatrix.h"

#include "matrix/Refusals.h"
#include "matrix/kernels/GaussJordan.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/kernels/SwapRows.h"

#include "base/Index.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr const char* kCaption = "信息提示";
constexpr const char* kZeroDeterminant = "抱歉，所求中间矩阵不能求逆.\n\t|A|=0的情况.";
constexpr const char* kNotSquare = "抱歉，所求中间矩阵不能求逆.";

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

// The pivot's column decides the row exchange and its row the column one,
// for k from the last step down. Exchanges of rows and of columns commute,
// so the rows are exchanged first, then each row takes all its column
// exchanges in the same order, within its own cache lines.
void UndoExchanges(double* a, int n, const std::vector<int>& pivotRow, const std::vector<int>& pivotCol)
{
    for (int k = n - 1; k >= 0; --k) {
        const int C = pivotCol.data()[k];
        if (C != k) kernels::SwapRows(a, n, k, C);
    }
    kernels::ForRows(0, n, n, [a, n, &pivotRow](int first, int last) {
        for (int I = first; I < last; ++I) {
            double* target = a + Times(I, n);
            for (int k = n - 1; k >= 0; --k) {
                const int R = pivotRow.data()[k];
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
    std::vector<int> pivotRow(static_cast<std::size_t>(n)), pivotCol(static_cast<std::size_t>(n));
    // Nothing nonzero left at some step: the earlier steps stay applied.
    if (kernels::GaussJordanSteps(m_pElements, n, pivotRow.data(), pivotCol.data()) < n) return FALSE;
    UndoExchanges(m_pElements, n, pivotRow, pivotCol);
    return TRUE;
}
