#pragma once
// A plain transcription of every matrix algorithm on flat row-major arrays,
// kept deliberately naive: three nested loops where the algorithm says so,
// every index written out. The engine's operations must match it bit for
// bit; it is the judge of every faster kernel.

#include <vector>

namespace oracle {

struct Flat {
    int rows = 0;
    int cols = 0;
    std::vector<double> a;  // rows * cols elements, row-major

    Flat() = default;
    Flat(int r, int c) : rows(r), cols(c), a(static_cast<std::size_t>(r) * c, 0.0) {}
    double& at(int r, int c) { return a[static_cast<std::size_t>(r) * cols + c]; }
    double at(int r, int c) const { return a[static_cast<std::size_t>(r) * cols + c]; }
};

Flat Add(const Flat& x, const Flat& y);
Flat Subtract(const Flat& x, const Flat& y);
Flat Multiply(const Flat& x, const Flat& y);
Flat Transpose(const Flat& x);

double Determinant(Flat& x);  // a missing pivot row counts as a zero pivot
void Triangularize(Flat& x);

enum class InvertOutcome { Inverted, RefusedZeroDeterminant, RefusedNotSquare, NoPivotLeft };
InvertOutcome Invert(Flat& x);  // rows >= cols
// Invert's steps and restore pass without its pre-tests (square x): Inverted,
// or NoPivotLeft with the earlier steps applied.
InvertOutcome EliminateWithCompletePivoting(Flat& x);

bool DecomposeLU(Flat& x, Flat& L, Flat& U);  // rows >= cols

// The design matrix A = [1 | X] of the fit.
Flat Design(const Flat& X);

enum class FitOutcome { Fitted, Square, TooFewObservations, Singular };
// Y has at least X.rows rows and one column.
FitOutcome LeastSquaresFit(const Flat& X, const Flat& Y, Flat& result);

}  // namespace oracle
