// The fit's own kernels against the literal oracle, bit for bit: the Gram
// A^T A and the projection (N^-1 A^T) y straight from X, at sizes taken from
// their epochs, chunks, ring slots and tile widths, on every kernel set of
// the processor, with one thread and with several; and the row loops that
// keep the projection's sums in observation order.
#include "matrix/Cancellation.h"
#include "matrix/RealMatrix.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/NormalEquations.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using testing_support::FromFlat;
using testing_support::MessageRecorder;
using testing_support::SameBits;
using Kind = testing_support::ValueSource::Kind;
using oracle::Design;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How the inputs look: plain reals of mixed magnitude, reals with a few
// special values planted, zeros of both signs, or -0.0 alone (a sum of
// nothing but -0.0 terms is +0.0 only when it starts from +0.0).
enum class Fill { Reals, Specials, SignedZeros, NegativeZeros };

class FitPathTest : public testing_support::KernelPathTest {
protected:
    oracle::Flat Values(int rows, int cols, Fill fill)
    {
        if (fill == Fill::SignedZeros || fill == Fill::NegativeZeros) {
            oracle::Flat f(rows, cols);
            for (double& v : f.a) v = fill == Fill::SignedZeros && values.Pick(3) == 0 ? 0.0 : -0.0;
            return f;
        }
        oracle::Flat f = values.Matrix(rows, cols, Kind::Reals);
        if (fill == Fill::Specials && rows > 0 && cols > 0) {
            // A few of each, so that most sums stay finite and every bit counts.
            const double planted[] = {kNaN, kInf, -kInf, -0.0, 0.0, 4.9406564584124654e-324, 1e300, -1e-300, 1e16};
            for (double v : planted)
                for (int k = 0; k < 2; ++k) f.at(values.Pick(rows), values.Pick(cols)) = v;
            const int column = values.Pick(cols);
            for (int i = 0; i < rows; ++i) f.at(i, column) = i % 2 ? -0.0 : f.at(i, column);
        }
        return f;
    }

    testing_support::ValueSource values{20270115};
};

::testing::AssertionResult SameArray(const std::vector<double>& actual, const oracle::Flat& expected)
{
    CRealMatrix m(expected.rows, expected.cols);
    std::copy(actual.begin(), actual.end(), m.Data());
    return SameBits(m, expected);
}

TEST_P(FitPathTest, GramAroundEpochsTilesAndStripWidths)
{
    struct Case {
        int n;
        int epochs;   // whole epochs of the plan before the remainder; from kPastSlots on, that many past its slots
        int partial;  // observations past them
        Fill fill;
    };
    constexpr int kPastSlots = 1000;
    // n + 1 around the register tile's rows and the strip width nr; beyond
    // the slots of packed epochs (so slots are reused); m a whole number of
    // epochs and not.
    const int kRows = GramRows;
    const Case cases[] = {
        {0, 0, 7, Fill::Reals},
        {kRows - 2, 1, 0, Fill::Specials},
        {kRows - 1, kPastSlots + 2, 37, Fill::Reals},
        {kRows, 2, kernels::kGramDepth / 2 + 1, Fill::SignedZeros},
        {NR - 2, 0, kernels::kGramDepth + 1, Fill::Specials},
        {NR - 1, kPastSlots + 1, 0, Fill::Reals},
        {NR, 1, kernels::kGramDepth - 1, Fill::Reals},
        {NR + 1, kPastSlots + 1, 3, Fill::NegativeZeros},
        {3 * NR - 1, kPastSlots + 1, 5, Fill::Specials},
        {101, kPastSlots + 1, 11, Fill::Reals},
    };
    for (const Case& c : cases) {
        // The plan's epoch and panels (one a thread) for a problem this wide (an epoch never
        // exceeds what the rows need, so ask with rows to spare).
        const kernels::GramPlan large = kernels::PlanGram(1 << 28, c.n, Threads());
        const int epochs = c.epochs >= kPastSlots ? large.workers + c.epochs - kPastSlots : c.epochs;
        const int m = std::max(c.n + 1, epochs * large.epoch + c.partial);
        const kernels::GramPlan plan = kernels::PlanGram(m, c.n, Threads());
        ASSERT_EQ(plan.epochs, epochs + (c.partial > 0 ? 1 : 0)) << c.n;
        if (c.epochs >= kPastSlots) {
            ASSERT_GT(plan.epochs, plan.workers) << "the slots are reused";
        }
        const oracle::Flat X = Values(m, c.n, c.fill);
        const oracle::Flat A = Design(X);
        std::vector<double> N(static_cast<std::size_t>(c.n + 1) * (c.n + 1), -1.0);
        kernels::DesignGram(X.a.data(), m, c.n, N.data());
        ASSERT_TRUE(SameArray(N, oracle::Multiply(oracle::Transpose(A), A)))
            << m << " x " << c.n << ", " << plan.workers << " threads, tiles of " << plan.tileSide << " strips";
    }
}

TEST_P(FitPathTest, GramWithTilesOfSeveralSizes)
{
    // Wide enough that the tiles shrink from the largest side to small ones
    // as the thread count grows.
    const int n = 24 * NR - 1;
    const long long pairs = static_cast<long long>(n + 1) * (n + 2) / 2;
    const int most = 24;  // threads in the last round
    const int m = static_cast<int>(most * kernels::kMinWorkPerThread / pairs) + 3;
    const oracle::Flat X = Values(m, n, Fill::Reals);
    const oracle::Flat expected = oracle::Multiply(oracle::Transpose(Design(X)), Design(X));
    std::vector<int> shapes;
    for (int threads : {1, 2, 5, most}) {
        parallel::SetThreadCount(threads);
        const kernels::GramPlan plan = kernels::PlanGram(m, n, threads);
        shapes.push_back(plan.tileSide);
        std::vector<double> N(static_cast<std::size_t>(n + 1) * (n + 1));
        kernels::DesignGram(X.a.data(), m, n, N.data());
        ASSERT_TRUE(SameArray(N, expected)) << threads << " threads, tiles of " << plan.tileSide << " strips";
    }
    EXPECT_GT(shapes.front(), shapes.back()) << "the tiles shrink as the threads grow";
}

TEST_P(FitPathTest, ProjectionAroundChunksAndRing)
{
    struct Case {
        int n;
        int chunks;   // whole chunks before the remainder; -1: past the ring's slots
        int partial;  // observations past them
        Fill fill;
        Fill yFill;
    };
    constexpr int kChunk = kernels::kProjectionChunk;
    const Case cases[] = {
        {0, 0, 1, Fill::Reals, Fill::Reals},
        {MR - 1, 0, kChunk - 1, Fill::Specials, Fill::Specials},
        {MR, 1, 0, Fill::Reals, Fill::Specials},
        {NR - 1, 1, 1, Fill::SignedZeros, Fill::SignedZeros},
        {NR, 3, MR + 1, Fill::Specials, Fill::Reals},
        {NR + 1, -1, 5, Fill::Reals, Fill::Reals},
        {2 * NR - 1, 2, kChunk - MR, Fill::NegativeZeros, Fill::NegativeZeros},
        {kernels::kProjectionDepth, 2, 9, Fill::Specials, Fill::Specials},  // n + 1 one past a block of k
        {40, -1, 17, Fill::Specials, Fill::Reals},
    };
    for (const Case& c : cases) {
        const int columns = c.n + 1;
        int whole = c.chunks;
        if (whole < 0) whole = kernels::PlanProjection(1 << 30, c.n, Threads()).slots + 3;
        const int m = std::max(columns, whole * kChunk + c.partial);
        const kernels::ProjectionPlan plan = kernels::PlanProjection(m, c.n, Threads());
        if (c.chunks < 0) {
            ASSERT_GT(plan.chunks, plan.slots) << "the ring is reused";
        }
        const oracle::Flat X = Values(m, c.n, c.fill);
        const oracle::Flat inverse = Values(columns, columns, c.fill);
        // Y with three columns, of which the first is y.
        const oracle::Flat Y = Values(m, 3, c.yFill);
        oracle::Flat y(m, 1);
        for (int i = 0; i < m; ++i) y.at(i, 0) = Y.at(i, 0);
        std::vector<double> result(static_cast<std::size_t>(columns), -1.0);
        kernels::DesignProjection(inverse.a.data(), X.a.data(), m, c.n, Y.a.data(), 3, result.data());
        const oracle::Flat P = oracle::Multiply(inverse, oracle::Transpose(Design(X)));
        ASSERT_TRUE(SameArray(result, oracle::Multiply(P, y)))
            << m << " x " << c.n << ", " << plan.workers << " threads, " << plan.slots << " slots";
    }
}

TEST_P(FitPathTest, WholeFitOnTheJobsThreads)
{
    // Large enough that both jobs take several threads when there are.
    struct Shape {
        int m, n;
    };
    // Rows enough for four threads' work of the Gram of n columns.
    auto rowsFor = [](int n) {
        const long long pairs = static_cast<long long>(n + 1) * (n + 2) / 2;
        return static_cast<int>(4 * kernels::kMinWorkPerThread / pairs) + 101;
    };
    // Just past one strip (two strips give the Gram tiles to share), and many strips.
    const int narrow = NR + 5, wide = 2 * NR * MR + 1;
    const int wideRows = std::max(32 * kernels::kProjectionChunk + 5, rowsFor(wide));
    for (const Shape s : {Shape{rowsFor(narrow), narrow}, Shape{wideRows, wide}}) {
        if (Threads() > 1) {
            ASSERT_GT(kernels::PlanGram(s.m, s.n, Threads()).workers, 1) << s.m << " x " << s.n;
            ASSERT_GT(kernels::PlanProjection(s.m, s.n, Threads()).workers, 1) << s.m << " x " << s.n;
        }
        const oracle::Flat X = values.Matrix(s.m, s.n, Kind::Reals);
        const oracle::Flat Y = values.Matrix(s.m, 1, Kind::Reals);
        oracle::Flat expected;
        ASSERT_EQ(oracle::LeastSquaresFit(X, Y, expected), oracle::FitOutcome::Fitted);
        ASSERT_TRUE(SameBits(FromFlat(X).LeastSquaresFit(FromFlat(X), FromFlat(Y)), expected)) << s.m << "x" << s.n;
    }
}

TEST_P(FitPathTest, WholeFitWithSpecialValuesMatchesOrRefusesAlike)
{
    // Special values in y go through the fit; in X they may make N
    // singular or not a number. Either way the engine and the oracle agree
    // on the outcome, and on every bit where the fit goes through.
    struct Case {
        int n;
        Fill xFill, yFill;
        double planted;  // into X's middle row and last column, unless 0.0
    };
    const Case cases[] = {
        {1, Fill::Reals, Fill::Specials, 0.0},           {MR, Fill::Reals, Fill::SignedZeros, 0.0},
        {2 * NR + 1, Fill::Reals, Fill::Specials, -0.0}, {NR - 1, Fill::Reals, Fill::Reals, 4.9406564584124654e-324},
        {MR - 1, Fill::Reals, Fill::Reals, kNaN},        {NR, Fill::Reals, Fill::Specials, kInf},
    };
    bool fitted = false, refused = false;
    for (const Case& c : cases) {
        const int m = kernels::kProjectionChunk * 3 + 7;
        oracle::Flat X = Values(m, c.n, c.xFill);
        if (c.planted != 0.0 || std::signbit(c.planted)) X.at(m / 2, c.n - 1) = c.planted;
        const oracle::Flat Y = Values(m, 1, c.yFill);
        oracle::Flat expected;
        const oracle::FitOutcome outcome = oracle::LeastSquaresFit(X, Y, expected);
        MessageRecorder recorder;
        const CRealMatrix got = FromFlat(X).LeastSquaresFit(FromFlat(X), FromFlat(Y));
        EXPECT_EQ(recorder.boxes.size(), outcome == oracle::FitOutcome::Fitted ? 0U : 1U) << c.n;
        ASSERT_TRUE(SameBits(got, expected)) << m << "x" << c.n;
        (outcome == oracle::FitOutcome::Fitted ? fitted : refused) = true;
    }
    EXPECT_TRUE(fitted && refused) << "the table holds fits that go through and fits that are refused";
}

TEST_P(FitPathTest, ProductsThenSumsTakeEachTermInObservationOrder)
{
    // Terms that cancel only in the literal order: 1e16, 1, -1e16, ... ;
    // widths around the set's vectors, of which a strip of nr holds whole ones.
    for (const int width : {6, NR - 1, NR + 3})
        for (int count : {1, 3, 4, 11}) {
            const long ld = width + 2;
            std::vector<double> rows(static_cast<std::size_t>(count) * ld), y(static_cast<std::size_t>(count));
            for (int j = 0; j < count; ++j) {
                y[j] = j % 3 == 0 ? 1e16 : (j % 3 == 1 ? 1.0 : -1e16);
                for (int r = 0; r < ld; ++r) rows[j * ld + r] = values.Next(Kind::Special);
            }
            std::vector<double> expected(width, 0.0);
            for (int j = 0; j < count; ++j)
                for (int r = 0; r < width; ++r) expected[r] = expected[r] + rows[j * ld + r] * y[j];
            std::vector<double> sums(ld, 0.0);
            kernels::ActiveKernels().scaleRows(rows.data(), ld, y.data(), count, width);
            kernels::ActiveKernels().addRows(sums.data(), rows.data(), ld, count, width);
            for (int r = 0; r < width; ++r)
                ASSERT_TRUE(testing_support::SameValue(sums[r], expected[r])) << count << ", " << r;
            ASSERT_EQ(testing_support::Bits(sums[width]), testing_support::Bits(0.0))
                << "past the width nothing is added";
        }
}

TEST_P(FitPathTest, DiagonalGramTilesTakeTheirLeadingColumnsOnly)
{
    // The Gram's tile on the diagonal, v vectors wide, gives the full tile's
    // bits in its first v vectors of columns and leaves the rest of the strip
    // as it was; special values among the terms.
    const kernels::KernelSet& set = kernels::ActiveKernels();
    const int kc = kernels::kGramDepth + 3;
    const long ldc = NR + 5;
    std::vector<double> panel(static_cast<std::size_t>(kc) * NR);
    for (double& v : panel) v = values.Next(Kind::Special);
    std::vector<double> start(static_cast<std::size_t>(GramRows) * ldc);
    for (double& v : start) v = values.Next(Kind::Reals);
    std::vector<double> full = start;
    set.gram(kc, panel.data(), panel.data(), full.data(), ldc);
    ASSERT_EQ(NR % set.lanes, 0);
    for (int vectors = 1; vectors <= NR / set.lanes; ++vectors) {
        std::vector<double> leading = start;
        set.gramLeading[vectors - 1](kc, panel.data(), panel.data(), leading.data(), ldc);
        for (int r = 0; r < GramRows; ++r)
            for (long j = 0; j < ldc; ++j) {
                const double expected = j < vectors * set.lanes ? full[r * ldc + j] : start[r * ldc + j];
                ASSERT_TRUE(testing_support::SameValue(leading[r * ldc + j], expected))
                    << vectors << " vectors, row " << r << ", column " << j;
            }
    }
}

TEST_P(FitPathTest, ScaledProductTileRoundsTheSumThenTheProduct)
{
    // The product's tile times one factor per row: the bits of the tile
    // stored, then each element multiplied by its row's factor.
    const kernels::KernelSet& set = kernels::ActiveKernels();
    const long ldc = NR + 3;
    for (const int kc : {1, kernels::kProjectionDepth})
        for (const bool load : {false, true}) {
            std::vector<double> a(static_cast<std::size_t>(kc) * MR), b(static_cast<std::size_t>(kc) * NR);
            for (double& v : a) v = values.Next(Kind::Special);
            for (double& v : b) v = values.Next(Kind::Reals);
            std::vector<double> scale(static_cast<std::size_t>(MR)), start(static_cast<std::size_t>(MR) * ldc);
            for (double& v : scale) v = values.Next(Kind::Special);
            for (double& v : start) v = values.Next(Kind::Reals);
            std::vector<double> expected = start, got = start;
            set.multiply(kc, a.data(), b.data(), expected.data(), ldc, load);
            for (int r = 0; r < MR; ++r)
                for (int j = 0; j < NR; ++j) expected[r * ldc + j] = expected[r * ldc + j] * scale[r];
            set.multiplyScaled(kc, a.data(), b.data(), got.data(), ldc, load, scale.data());
            for (std::size_t k = 0; k < got.size(); ++k)
                ASSERT_TRUE(testing_support::SameValue(got[k], expected[k]))
                    << "depth " << kc << (load ? ", loaded" : ", from zero") << ", element " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Paths, FitPathTest, testing_support::EveryKernelPath(), testing_support::KernelPathName);

TEST(FitCancellationTest, BothStepsStopWhenTheFlagIsUpAndGoThroughWhenItIsDown)
{
    testing_support::ValueSource values(11);
    const int m = 20 * kernels::kProjectionChunk, n = 2 * kernels::ActiveKernels().nr;
    const oracle::Flat X = values.Matrix(m, n, Kind::Reals);
    const oracle::Flat inverse = values.Matrix(n + 1, n + 1, Kind::Reals);
    const oracle::Flat Y = values.Matrix(m, 1, Kind::Reals);
    for (int threads : {1, 8}) {
        parallel::SetThreadCount(threads);
        std::vector<double> N(static_cast<std::size_t>(n + 1) * (n + 1)), b(static_cast<std::size_t>(n + 1));
        CCancelFlag flag;
        const CCancelScope scope(flag);
        kernels::DesignGram(X.a.data(), m, n, N.data());
        kernels::DesignProjection(inverse.a.data(), X.a.data(), m, n, Y.a.data(), 1, b.data());
        const oracle::Flat A = Design(X);
        EXPECT_TRUE(SameArray(N, oracle::Multiply(oracle::Transpose(A), A))) << threads;
        EXPECT_TRUE(SameArray(b, oracle::Multiply(oracle::Multiply(inverse, oracle::Transpose(A)), Y))) << threads;
        flag.Raise();
        EXPECT_THROW(kernels::DesignGram(X.a.data(), m, n, N.data()), COperationCancelled) << threads;
        EXPECT_THROW(kernels::DesignProjection(inverse.a.data(), X.a.data(), m, n, Y.a.data(), 1, b.data()),
                     COperationCancelled)
            << threads;
    }
    parallel::SetThreadCount(0);
}

}  // namespace
