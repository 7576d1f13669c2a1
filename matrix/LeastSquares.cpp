// LeastSquaresFit: the coefficients of y = b0 + b1 x1 + ... + bn xn by the
// normal equations, result = ((A^T A)^-1 A^T) y, with A = [1 | X].
#include "matrix/RealMatrix.h"

#include "matrix/Refusals.h"
#include "matrix/kernels/NormalEquations.h"

#include <cmath>

namespace {

constexpr const char* kCaption = "信息";
constexpr const char* kSquare = "N*N型矩阵,方程系数唯一确定,无须最小二乘求系数..\t";
constexpr const char* kTooFewObservations = "N*(N+1)型矩阵,数据量不足,请重新输入..\t";
constexpr const char* kTooFewValues = "因变量Y矩阵的数据行数少于自变量X矩阵的行数,数据不完整,请重新输入..\t";
constexpr const char* kSingular = "最小二乘法求线性方程组系数失败,请检查数据的有效性.\n\t中间矩阵求逆出现|A|为0的情况.";

// The 1 x 1 matrix holding 0.0 that every failure returns: the text form
// of the words "solving failed" reads as a single field without a number.
CRealMatrix FailureMarker()
{
    CRealMatrix marker;
    marker.ParseText("求解失败..", " ", TRUE);
    return marker;
}

}  // namespace

CRealMatrix CRealMatrix::LeastSquaresFit(const CRealMatrix& X, const CRealMatrix& Y) const
{
    const int m = X.GetRowCount();
    const int n = X.GetColCount();
    if (m == n) {
        engine::ReportRefusal(kSquare, kCaption);
        return FailureMarker();
    }
    if (m < n) {
        engine::ReportRefusal(kTooFewObservations, kCaption);
        return FailureMarker();
    }
    // Y(i, 0) is read for every observation i.
    if (Y.GetRowCount() < m || Y.GetColCount() < 1) {
        engine::ReportRefusal(kTooFewValues, kCaption);
        return FailureMarker();
    }

    // N = A^T A straight from X: the design matrix A = [1 | X] and its
    // transpose are never formed.
    CRealMatrix N(n + 1, n + 1);
    kernels::DesignGram(X.Data(), m, n, N.Data());
    {
        CRealMatrix copy(N);
        const double d = copy.Determinant();
        if (d == 0.0 || std::isnan(d)) {
            engine::ReportRefusal(kSingular, kCaption);
            return FailureMarker();
        }
    }
    N.Invert();  // N is used as Invert leaves it
    // (N^-1 A^T) y, with P = N^-1 A^T formed a block of observations at a
    // time and discarded: the products and sums of the literal order.
    CRealMatrix result(n + 1, 1);
    kernels::DesignProjection(N.Data(), X.Data(), m, n, Y.Data(), Y.GetColCount(), result.Data());
    return result;
}