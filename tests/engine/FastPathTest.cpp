// The fast paths against the literal oracle, bit for bit: around every
// block size of the kernels, on every kernel set of the processor, with
// one thread and with many.
#include "matrix/RealMatrix.h"
#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/kernels/Transpose.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

using testing_support::FromFlat;
using testing_support::MessageRecorder;
using testing_support::SameBits;
using Kind = testing_support::ValueSource::Kind;

namespace {

class FastPathTest : public testing_support::KernelPathTest {
protected:
    testing_support::ValueSource values{20261222};
    MessageRecorder recorder;
};

TEST_P(FastPathTest, ProductAroundEveryBlockSize)
{
    const int rows[] = {1, MR - 1, MR, MR + 1, 8 * MR - 1, 8 * MR + 1, 97};
    const int cols[] = {1, NR - 1, NR, NR + 1, 12 * NR - 1, 12 * NR + 1};
    const int depths[] = {1, 255, 256, 257, 513};
    for (int m : rows)
        for (int n : cols)
            for (int k : depths) {
                const Kind kind = (m + n + k) % 3 == 0 ? Kind::Special : Kind::Reals;
                const oracle::Flat a = values.Matrix(m, k, kind);
                const oracle::Flat b = values.Matrix(k, n, kind);
                CRealMatrix c(m, n);
                kernels::MultiplyRowMajor(a.a.data(), b.a.data(), c.Data(), m, n, k, true);
                ASSERT_TRUE(SameBits(c, oracle::Multiply(a, b))) << m << "x" << k << " by " << k << "x" << n;
            }
}

TEST_P(FastPathTest, ProductsAcrossTheOuterBlocks)
{
    // Beyond the 4096 rows and columns packed per pass (in passes of equal
    // size), and a large square.
    struct Shape {
        int m, k, n;
    };
    for (const Shape s : {Shape{4097, 3, 5}, Shape{9001, 2, 7}, Shape{4, 2, 4097}, Shape{300, 310, 290}}) {
        const oracle::Flat a = values.Matrix(s.m, s.k, Kind::Reals);
        const oracle::Flat b = values.Matrix(s.k, s.n, Kind::Reals);
        ASSERT_TRUE(SameBits(FromFlat(a).Multiply(FromFlat(b)), oracle::Multiply(a, b)))
            << s.m << "x" << s.k << "x" << s.n;
    }
}

TEST_P(FastPathTest, LeastSquaresAroundEveryBlockSize)
{
    // n + 1 around the tile widths; m around the blocks of observations.
    const int variables[] = {1, MR - 1, MR, NR - 1, NR, 12, 47};
    const int observations[] = {511, 513, 2047, 2049, 4100};
    for (int n : variables)
        for (int m : {n + 2, observations[(n * 7) % 5], observations[(n * 3 + 1) % 5]}) {
            const oracle::Flat X = values.Matrix(m, n, n % 2 ? Kind::Reals : Kind::Special);
            const oracle::Flat Y = values.Matrix(m, 1, Kind::Reals);
            oracle::Flat expected;
            oracle::LeastSquaresFit(X, Y, expected);
            ASSERT_TRUE(SameBits(FromFlat(X).LeastSquaresFit(FromFlat(X), FromFlat(Y)), expected)) << m << "x" << n;
        }
}

TEST_P(FastPathTest, EliminationsOfMatricesLargeEnoughForThreads)
{
    for (int n : {190, 201}) {
        const oracle::Flat x = values.Matrix(n, n, Kind::Reals);
        oracle::Flat det = x;
        CRealMatrix d = FromFlat(x);
        const double value = d.Determinant();
        ASSERT_TRUE(testing_support::SameValue(value, oracle::Determinant(det))) << n;
        ASSERT_TRUE(SameBits(d, det));

        oracle::Flat tall = values.Matrix(n + 7, n - 3, Kind::Special);
        CRealMatrix t = FromFlat(tall);
        t.Triangularize();
        oracle::Triangularize(tall);
        ASSERT_TRUE(SameBits(t, tall)) << n;

        oracle::Flat inverse = x;
        CRealMatrix inv = FromFlat(x);
        ASSERT_EQ(inv.Invert(), oracle::Invert(inverse) == oracle::InvertOutcome::Inverted ? TRUE : FALSE);
        ASSERT_TRUE(SameBits(inv, inverse)) << n;

        oracle::Flat lu = x, L, U;
        CRealMatrix f = FromFlat(x), fl, fu;
        ASSERT_EQ(f.DecomposeLU(fl, fu), oracle::DecomposeLU(lu, L, U) ? TRUE : FALSE);
        ASSERT_TRUE(SameBits(f, lu));
        ASSERT_TRUE(SameBits(fl, L));
        ASSERT_TRUE(SameBits(fu, U));
    }
}

TEST_P(FastPathTest, ZeroPivotInsideABlockStopsWithEarlierStepsApplied)
{
    // A = L * U in small integers with unit pivots, so every step is exact,
    // and U[100][100] = 0: the elimination meets an exactly zero pivot in
    // the middle of a block of steps.
    const int n = 200;
    oracle::Flat L(n, n), U(n, n);
    for (int i = 0; i < n; ++i) {
        L.at(i, i) = 1;
        U.at(i, i) = i == 100 ? 0 : (i % 2 ? 1 : -1);
        for (int j = 0; j < i; ++j) L.at(i, j) = values.Pick(3) - 1;
        for (int j = i + 1; j < n; ++j) U.at(i, j) = values.Pick(5) - 2;
    }
    const oracle::Flat A = oracle::Multiply(L, U);
    oracle::Flat expected = A;
    CRealMatrix d = FromFlat(A);
    EXPECT_EQ(d.Determinant(), 0.0);
    EXPECT_EQ(oracle::Determinant(expected), 0.0);
    EXPECT_TRUE(SameBits(d, expected));
    oracle::Flat lu = A, l, u;
    CRealMatrix f = FromFlat(A), fl, fu;
    EXPECT_EQ(f.DecomposeLU(fl, fu), FALSE);
    EXPECT_FALSE(oracle::DecomposeLU(lu, l, u));
    EXPECT_TRUE(SameBits(f, lu));
}

TEST_P(FastPathTest, InverseWithTiesAndSpecialValues)
{
    // Small integers tie often: the first entry in row-major order must win.
    for (int n : {7, 40, 190}) {
        for (Kind kind : {Kind::SmallIntegers, Kind::Special}) {
            oracle::Flat x = values.Matrix(n, n, kind);
            for (int i = 0; i < n; ++i) x.at(i, i) += 20;  // mostly nonsingular without exchanges
            CRealMatrix m = FromFlat(x);
            const BOOL ok = m.Invert();
            ASSERT_EQ(ok == TRUE, oracle::Invert(x) == oracle::InvertOutcome::Inverted) << n;
            ASSERT_TRUE(SameBits(m, x)) << n;
        }
    }
}

TEST_P(FastPathTest, RowKernelsKeepTheElementOrder)
{
    // Around the vectors of every width (a strip of nr is whole vectors).
    const long nr = NR;
    for (long n : {0L, 1L, 3L, 4L, 5L, 17L, nr - 1, nr + 1, 2 * nr + 3}) {
        const oracle::Flat src = values.Matrix(1, static_cast<int>(n), Kind::Special);
        oracle::Flat dst = values.Matrix(1, static_cast<int>(n), Kind::Special);
        const double f = 0.7071067811865476;
        oracle::Flat expected = dst;
        double largest = 0.0;
        for (long k = 0; k < n; ++k) {
            expected.a[k] = expected.a[k] - f * src.a[k];
            if (std::fabs(expected.a[k]) > largest) largest = std::fabs(expected.a[k]);
        }
        oracle::Flat viaMax = dst;
        kernels::ActiveKernels().subtractScaled(dst.a.data(), src.a.data(), f, n);
        const double got = kernels::ActiveKernels().subtractScaledMax(viaMax.a.data(), src.a.data(), f, n);
        ASSERT_TRUE(SameBits(FromFlat(dst), expected)) << n;
        ASSERT_TRUE(SameBits(FromFlat(viaMax), expected)) << n;
        ASSERT_EQ(got, largest) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FastPathTest, testing_support::EveryKernelPath(), testing_support::KernelPathName);

TEST(TransposeTest, InBlocksOnEveryThreadAsTileByTile)
{
    // Just below the threads' threshold, then above it with blocks and
    // tiles cut short on both edges, and one row or one column of blocks.
    const int blocked = kernels::kTransposeBlock * 4 + kernels::kTransposeTile + 3;
    const int threshold = static_cast<int>(kernels::kThreadedTransposeFrom);
    ASSERT_GE(static_cast<Index>(blocked) * (blocked + 5), kernels::kThreadedTransposeFrom);
    const struct {
        int rows, cols;
    } shapes[] = {{threshold / 1024, 1024 - 1}, {blocked, blocked + 5}, {1, threshold + 7}, {threshold + 7, 1}};
    testing_support::ValueSource values{20261225};
    parallel::SetThreadCount(4);
    for (const auto& shape : shapes) {
        const oracle::Flat x = values.Matrix(shape.rows, shape.cols, Kind::Special);
        ASSERT_TRUE(SameBits(FromFlat(x).Transpose(), oracle::Transpose(x))) << shape.rows << " x " << shape.cols;
    }
    parallel::SetThreadCount(0);
}

TEST(ThreadPoolTest, EveryTaskRunsOnceAndErrorsReachTheCaller)
{
    parallel::SetThreadCount(8);
    std::vector<int> runs(1000, 0);
    parallel::ParallelFor(runs.size(), [&](std::size_t i) { ++runs[i]; });
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), 1000);
    EXPECT_THROW(parallel::ParallelFor(50,
                                       [](std::size_t i) {
                                           if (i == 17) throw std::bad_alloc();
                                       }),
                 std::bad_alloc);
    parallel::ParallelFor(3, [&](std::size_t i) { runs[i] = 7; });  // still working after an error
    EXPECT_EQ(runs[2], 7);
    parallel::SetThreadCount(0);
}

TEST(ThreadPoolTest, BackToBackJobsRunEachTaskOnce)
{
    // Workers that wake late for a job already closed must not run any of
    // its tasks again, nor a task of the next job twice.
    std::vector<std::atomic<int>> runs(64);
    for (int round = 0; round < 3000; ++round) {
        parallel::SetThreadCount(1 + (round * 7) % 16);
        const std::size_t count = 1 + static_cast<std::size_t>((round * 13) % 40);
        for (std::size_t i = 0; i < count; ++i) runs[i].store(0);
        auto task = [&](std::size_t i) { runs[i].fetch_add(1); };
        parallel::ParallelFor(count, task);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "round " << round << ", task " << i;
    }
    parallel::SetThreadCount(0);
}

}  // namespace
