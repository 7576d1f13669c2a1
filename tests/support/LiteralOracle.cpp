/*
 * Plain dense matrix routines on row-major Flat values, written as simple loops to give reference
 * results. Determinant and Triangularize share one exchange rule: a row is swapped only when the
 * pivot is zero or a multiplier would be too large. Invert uses Determinant as its gate and then
 * eliminates with complete pivoting, and LeastSquaresFit builds on Design, Transpose, Multiply and
 * Invert. Several routines work in place, so callers that still need the input pass a copy.
 */
#include "tests/support/LiteralOracle.h"

#include "matrix/kernels/PivotRule.h"

#include <cmath>

namespace oracle {

// The loops run over x's shape, so y must have at least as many rows and columns.
Flat Add(const Flat& x, const Flat& y)
{
    Flat r(x.rows, x.cols);
    for (int i = 0; i < x.rows; i++)
        for (int j = 0; j < x.cols; j++) r.at(i, j) = x.at(i, j) + y.at(i, j);
    return r;
}

Flat Subtract(const Flat& x, const Flat& y)
{
    Flat r(x.rows, x.cols);
    for (int i = 0; i < x.rows; i++)
        for (int j = 0; j < x.cols; j++) r.at(i, j) = x.at(i, j) - y.at(i, j);
    return r;
}

Flat Multiply(const Flat& x, const Flat& y)
{
    Flat r(x.rows, y.cols);
    for (int i = 0; i < x.rows; i++)
        for (int j = 0; j < y.cols; j++) {
            // Products are added from k = 0 upwards; another order could round differently in the
            // last digits.
            double sum = 0.0;
            for (int k = 0; k < x.cols; k++) {
                double product = x.at(i, k) * y.at(k, j);
                sum = sum + product;
            }
            r.at(i, j) = sum;
        }
    return r;
}

Flat Transpose(const Flat& x)
{
    Flat r(x.cols, x.rows);
    for (int i = 0; i < x.rows; i++)
        for (int j = 0; j < x.cols; j++) r.at(j, i) = x.at(i, j);
    return r;
}

// Whether step i must exchange: its pivot x[i][i] is exactly zero, or one
// of its multipliers (1 / pivot) * x[j][i] is larger in magnitude than
// kLargestMultiplier.
static bool NeedsExchange(const Flat& x, int i)
{
    int m = x.rows;
    double p = x.at(i, i);
    // Tested before the division, as the reciprocal of zero would be infinite.
    if (p == 0.0) return true;
    double r = 1.0 / p;
    for (int j = i + 1; j < m; j++) {
        double f = r * x.at(j, i);
        // A multiplier exactly at the limit passes, and so does a NaN, which compares false.
        if (std::fabs(f) > kernels::kLargestMultiplier) return true;
    }
    return false;
}

// The row below i with the largest |x[j][i]| (the first of equals),
// exchanged with row i. Returns false when there is none.
static bool ExchangeWithLargestBelow(Flat& x, int i)
{
    int n = x.cols;
    int m = x.rows;
    int best = -1;
    // Starting from zero with a strict comparison leaves out zeros and NaNs, so best stays -1 when
    // the column below holds nothing else.
    double largest = 0.0;
    for (int j = i + 1; j < m; j++)
        if (std::fabs(x.at(j, i)) > largest) {
            largest = std::fabs(x.at(j, i));
            best = j;
        }
    if (best < 0) return false;
    for (int k = 0; k < n; k++) {
        double t = x.at(i, k);
        x.at(i, k) = x.at(best, k);
        x.at(best, k) = t;
    }
    return true;
}

// Overwrites x and returns the signed product of the pivots. For rows (0, 2) and (3, 4) the rows
// are exchanged, the pivots are 3 and 2, and the result is -6.
double Determinant(Flat& x)
{
    int n = x.cols;
    int m = x.rows;
    std::vector<double> pivots(n);
    double sign = 1.0;
    for (int i = 0; i < n; i++) {
        // A matrix with more columns than rows runs out of pivots here and gives 0.
        if (i >= m) return 0.0;
        double p = x.at(i, i);
        if (std::isnan(p)) return 0.0;
        if (NeedsExchange(x, i)) {
            if (!ExchangeWithLargestBelow(x, i)) return 0.0;
            sign = -sign;
            p = x.at(i, i);
        }
        double r = 1.0 / p;
        pivots[i] = p;
        for (int j = i + 1; j < m; j++) {
            double f = r * x.at(j, i);
            for (int k = i; k < n; k++) {
                double product = f * x.at(i, k);
                x.at(j, k) = x.at(j, k) - product;
            }
        }
    }
    double d = 1.0;
    for (int i = 0; i < n; i++) d = d * pivots[i];
    return sign * d;
}

void Triangularize(Flat& x)
{
    int n = x.cols;
    int m = x.rows;
    for (int i = 0; i < n; i++) {
        if (i >= m) break;
        double p = x.at(i, i);
        if (NeedsExchange(x, i)) {
            // With no nonzero entry below, the column is left as it is and the next step moves on
            // by one row and one column, where Determinant would stop with 0.
            if (!ExchangeWithLargestBelow(x, i)) continue;
            p = x.at(i, i);
        }
        double r = 1.0 / p;
        for (int j = i + 1; j < m; j++) {
            double f = r * x.at(j, i);
            for (int k = i; k < n; k++) {
                double product = f * x.at(i, k);
                x.at(j, k) = x.at(j, k) - product;
            }
        }
    }
}

InvertOutcome Invert(Flat& x)
{
    Flat copy = x;
    double det = Determinant(copy);
    // This test comes before the shape test, so a matrix with more columns than rows is refused
    // for its zero determinant; only one with more rows can be refused as not square.
    if (det == 0.0 || std::isnan(det)) return InvertOutcome::RefusedZeroDeterminant;
    if (x.rows != x.cols) return InvertOutcome::RefusedNotSquare;
    return EliminateWithCompletePivoting(x);
}

// Inverts x in place; x must be square. R[k] and C[k] keep the row and column exchanged with k at
// step k, for undoing at the end. A return of NoPivotLeft leaves x partly eliminated.
InvertOutcome EliminateWithCompletePivoting(Flat& x)
{
    int n = x.cols;
    std::vector<double> R(n), C(n);
    for (int k = 0; k < n; k++) {
        double d = 0.0;
        for (int I = k; I < n; I++)
            for (int J = k; J < n; J++)
                if (std::fabs(x.at(I, J)) > d) {
                    d = std::fabs(x.at(I, J));
                    R[k] = I;
                    C[k] = J;
                }
        if (d == 0.0) return InvertOutcome::NoPivotLeft;
        if (R[k] != k)
            for (int L = 0; L < n; L++) {
                double t = x.a[k * n + L];
                x.a[k * n + L] = x.a[int(R[k]) * n + L];
                x.a[int(R[k]) * n + L] = t;
            }
        if (C[k] != k)
            for (int L = 0; L < n; L++) {
                double t = x.a[L * n + k];
                x.a[L * n + k] = x.a[L * n + int(C[k])];
                x.a[L * n + int(C[k])] = t;
            }
        // The order of the next steps matters: row k is scaled first, the other rows then use the
        // new row k with the old column k, and only afterwards is column k replaced. Rows (2, 1)
        // and (1, 1) become (0.5, 0.5) and (-0.5, 0.5) after k = 0, and (1, -1) and (-1, 2) after
        // k = 1.
        x.at(k, k) = 1.0 / x.at(k, k);
        double r = x.at(k, k);
        for (int J = 0; J < n; J++)
            if (J != k) x.at(k, J) = r * x.at(k, J);
        for (int I = 0; I < n; I++)
            if (I != k)
                for (int J = 0; J < n; J++)
                    if (J != k) {
                        double product = x.at(k, J) * x.at(I, k);
                        x.at(I, J) = x.at(I, J) - product;
                    }
        for (int I = 0; I < n; I++)
            if (I != k) x.at(I, k) = -(r * x.at(I, k));
    }
    // Exchanges are undone last to first. Inverting swaps the roles of rows and columns, so a
    // column exchange is undone on rows and a row exchange on columns.
    for (int k = n - 1; k >= 0; k--) {
        if (C[k] != k)
            for (int L = 0; L < n; L++) {
                double t = x.a[k * n + L];
                x.a[k * n + L] = x.a[int(C[k]) * n + L];
                x.a[int(C[k]) * n + L] = t;
            }
        if (R[k] != k)
            for (int L = 0; L < n; L++) {
                double t = x.a[L * n + k];
                x.a[L * n + k] = x.a[L * n + int(R[k])];
                x.a[L * n + int(R[k])] = t;
            }
    }
    return InvertOutcome::Inverted;
}

// Factors without row exchanges and overwrites x with both factors. Rows (2, 1) and (4, 5) give
// the multiplier 2 and the pivot 3, so L is (1, 0), (2, 1) and U is (2, 1), (0, 3).
bool DecomposeLU(Flat& x, Flat& L, Flat& U)
{
    int n = x.cols;
    L = Flat(n, n);
    U = Flat(n, n);
    // The last pivot divides nothing and is not tested, so a zero there still returns true.
    for (int i = 0; i <= n - 2; i++) {
        if (x.at(i, i) == 0.0 || std::isnan(x.at(i, i))) return false;
        for (int j = i + 1; j <= n - 1; j++) x.at(j, i) = x.at(j, i) / x.at(i, i);
        for (int j = i + 1; j <= n - 1; j++)
            for (int k = i + 1; k <= n - 1; k++) {
                double product = x.at(i, k) * x.at(j, i);
                x.at(j, k) = x.at(j, k) - product;
            }
    }
    for (int i = 0; i <= n - 1; i++)
        for (int j = 0; j <= n - 1; j++) {
            if (j < i) {
                L.at(i, j) = x.at(i, j);
                U.at(i, j) = 0.0;
            } else if (j == i) {
                L.at(i, i) = 1.0;
                U.at(i, i) = x.at(i, i);
            } else {
                L.at(i, j) = 0.0;
                U.at(i, j) = x.at(i, j);
            }
        }
    return true;
}

// Puts a column of ones before X's columns, so the first coefficient of a fit is its constant
// term.
Flat Design(const Flat& X)
{
    int m = X.rows;
    int n = X.cols;
    Flat A(m, n + 1);
    for (int i = 0; i < m; i++) {
        A.at(i, 0) = 1.0;
        for (int j = 0; j < n; j++) A.at(i, j + 1) = X.at(i, j);
    }
    return A;
}

// Solves the normal equations: the inverse of A'A, times A', times y. On success result has n + 1
// rows, the constant first; on any refusal it is the 1 x 1 matrix set here. Only the first column
// of Y is used.
FitOutcome LeastSquaresFit(const Flat& X, const Flat& Y, Flat& result)
{
    int m = X.rows;
    int n = X.cols;
    result = Flat(1, 1);
    // The constant makes n + 1 unknowns, so at least n + 1 rows are needed; m equal to n has its
    // own outcome.
    if (m == n) return FitOutcome::Square;
    if (m < n) return FitOutcome::TooFewObservations;
    Flat y(m, 1);
    for (int i = 0; i < m; i++) y.at(i, 0) = Y.at(i, 0);
    Flat A = Design(X);
    Flat At = Transpose(A);
    Flat N = Multiply(At, A);
    // Determinant destroys its argument, and N is still needed for the inversion.
    Flat copy = N;
    double det = Determinant(copy);
    if (det == 0.0 || std::isnan(det)) return FitOutcome::Singular;
    Invert(N);
    Flat P = Multiply(N, At);
    result = Multiply(P, y);
    return FitOutcome::Fitted;
}

}  // namespace oracle
