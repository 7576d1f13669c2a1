// Every engine operation against the literal oracle, bit for bit, on
// matrices built from the input: on the best kernel set, the portable one
// or another the input picks, with one thread and with several. Any NaN matches any NaN (which operand
// of a sum of two NaNs propagates is no part of the order of operations);
// zeros must agree in sign.
//
// Input: byte 0 picks the instruction set (bit 0) and the thread count
// (bits 1-3), byte 1 the operation; the rest builds the operands (see
// MatrixBytes).
#include "fuzz/FuzzCheck.h"
#include "fuzz/MatrixBytes.h"
#include "matrix/RealMatrix.h"
#include "matrix/Refusals.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/support/LiteralOracle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using fuzzing::MatrixBytes;

namespace {

constexpr std::size_t kMaxInput = 1 << 16;
constexpr int kThreadCounts[] = {1, 2, 3, 4, 8, 1, 2, 5};
// X of the fit with this many observations crosses the projection's blocks
// of 2048; its variables stay few so the run stays short.
constexpr int kManyObservations = 2040;
constexpr int kVariablesOfManyObservations = 24;

int g_boxes = 0;  // refusals the engine reported for the current operation

std::uint64_t Bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool SameValue(double a, double b)
{
    return Bits(a) == Bits(b) || (a != a && b != b);
}

CRealMatrix FromFlat(const oracle::Flat& f)
{
    CRealMatrix m(f.rows, f.cols);
    if (!f.a.empty()) std::memcpy(m.Data(), f.a.data(), f.a.size() * sizeof(double));
    return m;
}

void ExpectSame(const CRealMatrix& actual, const oracle::Flat& expected, const char* what)
{
    FUZZ_CHECK(actual.GetRowCount() == expected.rows && actual.GetColCount() == expected.cols,
               "%s: shape %d x %d, expected %d x %d", what, actual.GetRowCount(), actual.GetColCount(), expected.rows,
               expected.cols);
    for (int i = 0; i < expected.rows; ++i)
        for (int j = 0; j < expected.cols; ++j)
            FUZZ_CHECK(SameValue(actual.GetAt(i, j), expected.at(i, j)),
                       "%s of %d x %d: element (%d, %d) is %a, expected %a", what, expected.rows, expected.cols, i, j,
                       actual.GetAt(i, j), expected.at(i, j));
}

void ExpectZero(const CRealMatrix& m, int n, const char* what)
{
    ExpectSame(m, oracle::Flat(n, n), what);
}

void CheckAddSubtract(MatrixBytes& in)
{
    const int rows = in.Dimension();
    const int cols = in.Dimension();
    const oracle::Flat x = in.Matrix(rows, cols);
    const oracle::Flat y = in.Matrix(rows, cols);
    const CRealMatrix a = FromFlat(x);
    const CRealMatrix b = FromFlat(y);
    ExpectSame(a.Add(b), oracle::Add(x, y), "Add");
    ExpectSame(a.Subtract(b), oracle::Subtract(x, y), "Subtract");
    ExpectSame(a, x, "an operand of Add");
    ExpectSame(b, y, "an operand of Add");
}

void CheckMultiply(MatrixBytes& in)
{
    const int m = in.Dimension();
    const int n = in.Dimension();
    const int p = in.Dimension();
    const oracle::Flat x = in.Matrix(m, n);
    const oracle::Flat y = in.Matrix(n, p);
    ExpectSame(FromFlat(x).Multiply(FromFlat(y)), oracle::Multiply(x, y), "Multiply");
}

void CheckTranspose(MatrixBytes& in)
{
    const int rows = in.Dimension();
    const int cols = in.Dimension();
    const oracle::Flat x = in.Matrix(rows, cols);
    ExpectSame(FromFlat(x).Transpose(), oracle::Transpose(x), "Transpose");
}

void CheckDeterminant(const oracle::Flat& x)
{
    CRealMatrix d = FromFlat(x);
    const double value = d.Determinant();
    if (x.rows < x.cols) {
        // A step without a pivot row: the determinant is 0.0.
        FUZZ_CHECK(Bits(value) == Bits(0.0), "Determinant of %d x %d is %a, expected 0", x.rows, x.cols, value);
        return;
    }
    oracle::Flat expected = x;
    const double expectedValue = oracle::Determinant(expected);
    FUZZ_CHECK(SameValue(value, expectedValue), "Determinant of %d x %d is %a, expected %a", x.rows, x.cols, value,
               expectedValue);
    ExpectSame(d, expected, "the array Determinant leaves");
}

void CheckTriangularize(const oracle::Flat& x)
{
    CRealMatrix t = FromFlat(x);
    t.Triangularize();
    oracle::Flat expected = x;
    oracle::Triangularize(expected);
    ExpectSame(t, expected, "Triangularize");
}

void CheckInvert(const oracle::Flat& x)
{
    CRealMatrix m = FromFlat(x);
    g_boxes = 0;
    const BOOL ok = m.Invert();
    if (x.rows < x.cols) {
        FUZZ_CHECK(!ok && g_boxes == 1, "Invert of %d x %d: %d with %d refusals", x.rows, x.cols, ok, g_boxes);
        ExpectSame(m, x, "a refused Invert");
        return;
    }
    oracle::Flat expected = x;
    const oracle::InvertOutcome outcome = oracle::Invert(expected);
    FUZZ_CHECK((ok == TRUE) == (outcome == oracle::InvertOutcome::Inverted),
               "Invert of %d x %d gave %d, expected outcome %d", x.rows, x.cols, ok, static_cast<int>(outcome));
    const bool refused =
        outcome == oracle::InvertOutcome::RefusedZeroDeterminant || outcome == oracle::InvertOutcome::RefusedNotSquare;
    FUZZ_CHECK(g_boxes == (refused ? 1 : 0), "Invert of %d x %d reported %d refusals", x.rows, x.cols, g_boxes);
    ExpectSame(m, expected, "Invert");
}

void CheckDecomposeLU(const oracle::Flat& x)
{
    CRealMatrix m = FromFlat(x);
    CRealMatrix L, U;
    const BOOL ok = m.DecomposeLU(L, U);
    if (x.rows < x.cols) {
        FUZZ_CHECK(!ok, "DecomposeLU of %d x %d succeeded", x.rows, x.cols);
        ExpectSame(m, x, "a refused DecomposeLU");
        ExpectZero(L, x.cols, "L of a refused DecomposeLU");
        ExpectZero(U, x.cols, "U of a refused DecomposeLU");
        return;
    }
    oracle::Flat expected = x, expectedL, expectedU;
    const bool expectedOk = oracle::DecomposeLU(expected, expectedL, expectedU);
    FUZZ_CHECK((ok == TRUE) == expectedOk, "DecomposeLU of %d x %d gave %d", x.rows, x.cols, ok);
    ExpectSame(m, expected, "the array DecomposeLU leaves");
    ExpectSame(L, expectedL, "L");
    ExpectSame(U, expectedU, "U");
}

// Mostly square; now and then more rows, or fewer.
oracle::Flat MostlySquare(MatrixBytes& in)
{
    const std::uint8_t shape = in.Byte();
    const int cols = in.Dimension();
    const int rows = shape % 8 == 0 ? in.Dimension() : shape % 8 == 1 ? cols + 1 + shape / 64 : cols;
    return in.Matrix(std::min(rows, 260), cols);
}

void CheckLeastSquaresFit(MatrixBytes& in)
{
    const std::uint8_t shape = in.Byte();
    int n = in.Dimension();
    int m;
    switch (shape % 4) {
    case 0: m = in.Dimension(); break;  // square and too few observations too
    case 1:
        m = kManyObservations + shape / 4 % 20;
        n = std::min(n, kVariablesOfManyObservations);
        break;
    default: m = std::min(n + 1 + in.Dimension(), 300); break;
    }
    const std::uint8_t yShape = in.Byte();
    const int yRows = std::max(0, m + (yShape % 5 == 0 ? -1 : yShape % 3));
    const int yCols = yShape % 7 == 0 ? 0 : 1 + yShape % 2;
    const oracle::Flat X = in.Matrix(m, n);
    const oracle::Flat Y = in.Matrix(yRows, yCols);

    g_boxes = 0;
    const CRealMatrix result = FromFlat(X).LeastSquaresFit(FromFlat(X), FromFlat(Y));
    oracle::Flat expected(1, 1);
    bool fitted = false;
    if (m <= n || (yRows >= m && yCols >= 1)) {
        // The oracle reads Y only once X has more rows than columns.
        fitted = oracle::LeastSquaresFit(X, Y, expected) == oracle::FitOutcome::Fitted;
    }
    ExpectSame(result, expected, "LeastSquaresFit");
    FUZZ_CHECK(g_boxes == (fitted ? 0 : 1), "LeastSquaresFit of %d x %d on %d x %d reported %d refusals", m, n, yRows,
               yCols, g_boxes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    engine::SetRefusalHandler([](const CString&, const CString&) { ++g_boxes; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > kMaxInput) return -1;
    MatrixBytes in(data, size);
    const std::uint8_t config = in.Byte();
    const std::vector<const kernels::KernelSet*>& sets = kernels::AvailableKernels();
    // Bit 0 the portable set, else bits 4 and up pick one of the others.
    kernels::ForceKernels(*sets[(config & 1) ? sets.size() - 1 : (config >> 4) % sets.size()]);
    parallel::SetThreadCount(kThreadCounts[(config >> 1) & 7]);

    switch (in.Byte() % 10) {
    case 0: CheckAddSubtract(in); break;
    case 1: CheckMultiply(in); break;
    case 2: CheckTranspose(in); break;
    case 3: CheckDeterminant(MostlySquare(in)); break;
    case 4: {
        const int rows = in.Dimension();
        CheckTriangularize(in.Matrix(rows, in.Dimension()));
        break;
    }
    case 5: CheckInvert(MostlySquare(in)); break;
    case 6: CheckDecomposeLU(MostlySquare(in)); break;
    case 7: CheckLeastSquaresFit(in); break;
    default: {
        // The eliminations of one matrix.
        const oracle::Flat x = MostlySquare(in);
        CheckDeterminant(x);
        CheckTriangularize(x);
        CheckInvert(x);
        CheckDecomposeLU(x);
        break;
    }
    }
    return 0;
}
