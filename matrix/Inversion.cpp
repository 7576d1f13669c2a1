// Invert: Gauss-Jordan elimination with complete pivoting, in place, then a
// pass that undoes the row and column exchanges.
#include "matrix/RealMatrix.h"

#include "platform/core/MessageBox.h"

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

void SwapColumns(double* a, int n, int c1, int c2)
{
    for (int L = 0; L < n; ++L) {
        double* row = a + static_cast<long long>(L) * n;
        std::swap(row[c1], row[c2]);
    }
}

}  // namespace

BOOL CRealMatrix::Invert()
{
    const int n = m_nColCount;
    // With fewer rows than columns the determinant pre-test would need rows
    // that do not exist: such a matrix gets the shape refusal at once.
    if (m_nRowCount < n) {
        MessageBox(kNotSquare, kCaption, MB_ICONINFORMATION);
        return FALSE;
    }
    {
        CRealMatrix copy(*this);
        const double d = copy.Determinant();
        if (d == 0.0 || std::isnan(d)) {
            MessageBox(kZeroDeterminant, kCaption, MB_ICONINFORMATION);
            return FALSE;
        }
    }
    if (m_nRowCount != m_nColCount) {
        MessageBox(kNotSquare, kCaption, MB_ICONINFORMATION);
        return FALSE;
    }

    std::vector<int> pivotRow(static_cast<std::size_t>(n));
    std::vector<int> pivotCol(static_cast<std::size_t>(n));
    double* a = m_pElements;
    auto at = [a, n](int r, int c) -> double& { return a[static_cast<long long>(r) * n + c]; };

    for (int k = 0; k < n; ++k) {
        // Largest magnitude in the remaining block; the first in row-major
        // order wins ties, and a not-a-number entry is never chosen.
        double d = 0.0;
        for (int I = k; I < n; ++I)
            for (int J = k; J < n; ++J)
                if (std::fabs(at(I, J)) > d) {
                    d = std::fabs(at(I, J));
                    pivotRow[static_cast<std::size_t>(k)] = I;
                    pivotCol[static_cast<std::size_t>(k)] = J;
                }
        if (d == 0.0) return FALSE;  // nothing nonzero left; earlier steps stay applied
        const int R = pivotRow[static_cast<std::size_t>(k)];
        const int C = pivotCol[static_cast<std::size_t>(k)];
        if (R != k) SwapRows(a, n, k, R);
        if (C != k) SwapColumns(a, n, k, C);

        at(k, k) = 1.0 / at(k, k);
        const double r = at(k, k);
        for (int J = 0; J < n; ++J)
            if (J != k) at(k, J) = r * at(k, J);
        for (int I = 0; I < n; ++I) {
            if (I == k) continue;
            const double aIk = at(I, k);
            for (int J = 0; J < n; ++J)
                if (J != k) at(I, J) = at(I, J) - at(k, J) * aIk;
        }
        for (int I = 0; I < n; ++I)
            if (I != k) at(I, k) = -(r * at(I, k));
    }

    // The pivot's column decides the row exchange and its row the column one.
    for (int k = n - 1; k >= 0; --k) {
        const int C = pivotCol[static_cast<std::size_t>(k)];
        const int R = pivotRow[static_cast<std::size_t>(k)];
        if (C != k) SwapRows(a, n, k, C);
        if (R != k) SwapColumns(a, n, k, R);
    }
    return TRUE;
}
