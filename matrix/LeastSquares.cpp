// LeastSquaresFit: the coefficients of y = b0 + b1 x1 + ... + bn xn by the
// normal equations, result = ((A^T A)^-1 A^T) y, with A = [1 | X].
#include "matrix/RealMatrix.h"

#include "matrix/FitRefusals.h"
#include "matrix/Refusals.h"
#include "matrix/kernels/NormalEquations.h"

#include <cmath>

namespace {

using namespace fit_texts;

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