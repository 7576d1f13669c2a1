// The threaded product against the literal oracle, bit for bit: several
// blocks of k packed while earlier ones are multiplied, in one pass over C
// and in several, every sum from +0.0 whatever C held, work taken
// alongside; on every kernel set of the processor, with one thread and many.
#include "matrix/Cancellation.h"
#include "matrix/RealMatrix.h"
#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <tuple>

using testing_support::SameBits;
using Kind = testing_support::ValueSource::Kind;

namespace {

using kernels::kOuterRows;

const int kDepth = kernels::GemmOptions{}.kc;

// A product C = A * B through MultiplyRowMajor into a C that holds
// `prior` everywhere.
oracle::Flat ProductInto(const oracle::Flat& a, const oracle::Flat& b, double prior)
{
    oracle::Flat c(a.rows, b.cols);
    for (double& v : c.a) v = prior;
    kernels::MultiplyRowMajor(a.a.data(), b.a.data(), c.a.data(), a.rows, b.cols, a.cols, true);
    return c;
}

::testing::AssertionResult SameFlat(const oracle::Flat& actual, const oracle::Flat& expected)
{
    CRealMatrix m(actual.rows, actual.cols);
    for (int i = 0; i < actual.rows; ++i)
        for (int j = 0; j < actual.cols; ++j) m.SetAt(i, j, actual.at(i, j));
    return SameBits(m, expected);
}

class ProductPipelineTest : public testing_support::KernelPathTest {
protected:
    testing_support::ValueSource values{20261223};
};

TEST_P(ProductPipelineTest, BlocksOfDepthPackedWhileEarlierOnesAreMultiplied)
{
    // A pass of kOuterRows rows whose panels of one block of k fill more
    // than half a stage: each block of k is a stage of its own, so the
    // threads pack the next one while they multiply the current one.
    const int m = kOuterRows;
    const int n = 2 * NR + 3;
    const std::size_t blockBytes = (static_cast<std::size_t>(m) + n + MR + NR) * kDepth * sizeof(double);
    ASSERT_GT(2 * blockBytes, kernels::PhaseBytes());
    for (const int k : {2 * kDepth + 1, 4 * kDepth}) {
        const oracle::Flat a = values.Matrix(m, k, Kind::Reals);
        const oracle::Flat b = values.Matrix(k, n, Kind::Special);
        EXPECT_TRUE(SameFlat(ProductInto(a, b, 0.0), oracle::Multiply(a, b))) << m << "x" << k << "x" << n;
    }
}

TEST_P(ProductPipelineTest, SeveralPassesEachOverSeveralBlocksOfDepth)
{
    // Two passes down (their panels alternate with the stages' own), and a
    // wide product of two passes across.
    struct Shape {
        int m, k, n;
    };
    for (const Shape s : {Shape{kOuterRows + 7, 2 * kDepth + 3, 13}, Shape{9, 3 * kDepth, kOuterRows + 1}}) {
        const oracle::Flat a = values.Matrix(s.m, s.k, Kind::Reals);
        const oracle::Flat b = values.Matrix(s.k, s.n, Kind::Reals);
        EXPECT_TRUE(SameFlat(ProductInto(a, b, 0.0), oracle::Multiply(a, b))) << s.m << "x" << s.k << "x" << s.n;
    }
}

TEST_P(ProductPipelineTest, EverySumStartsFromPositiveZeroWhateverTheResultHeld)
{
    // A row of A that is -0.0 makes every product of its row -0.0 or +0.0:
    // from +0.0 the sums stay +0.0; from a -0.0 or a NaN left in C they
    // would not.
    for (const int k : {7, kDepth + 5}) {
        oracle::Flat a = values.Matrix(3 * MR + 1, k, Kind::Reals);
        for (int p = 0; p < k; ++p) a.at(MR + 2, p) = -0.0;
        const oracle::Flat b = values.Matrix(k, 4 * NR - 1, Kind::SmallIntegers);
        const oracle::Flat expected = oracle::Multiply(a, b);
        for (const double prior : {-0.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
            EXPECT_TRUE(SameFlat(ProductInto(a, b, prior), expected)) << "k " << k << ", C held " << prior;
        }
        // The same through the matrix's own product, whose result array is
        // not filled first.
        EXPECT_TRUE(SameBits(testing_support::FromFlat(a).Multiply(testing_support::FromFlat(b)), expected));
    }
}

TEST_P(ProductPipelineTest, WorkAlongsideRunsOnceBesideTheProduct)
{
    const int m = 97, n = 61, k = kDepth + 9;
    const oracle::Flat a = values.Matrix(m, k, Kind::Reals);
    const oracle::Flat b = values.Matrix(k, n, Kind::Reals);
    kernels::GemmOperands operands{
        [&](double* dst, int i0, int rows, int p0, int kc, int mr) {
            kernels::PackRowMajorA(a.a.data(), k, dst, i0, rows, p0, kc, mr);
        },
        [&](double* dst, int p0, int kc, int j0, int cols, int nr) {
            kernels::PackRowMajorB(b.a.data(), n, dst, p0, kc, j0, cols, nr);
        },
        {},
    };
    kernels::GemmOptions options;
    options.startFromZero = true;
    std::atomic<int> runs{0};
    oracle::Flat c(m, n);
    // The work alongside takes a product of its own on its thread, which
    // must leave the panels of the threaded one alone.
    const oracle::Flat x = values.Matrix(k, n, Kind::Reals);
    const oracle::Flat y = values.Matrix(n, m, Kind::Reals);
    oracle::Flat side(k, m);
    kernels::GemmAccumulateAlongside(m, n, k, operands, c.a.data(), n, options, [&] {
        ++runs;
        kernels::GemmOperands own{
            [&](double* dst, int i0, int rows, int p0, int kc, int mr) {
                kernels::PackRowMajorA(x.a.data(), n, dst, i0, rows, p0, kc, mr);
            },
            [&](double* dst, int p0, int kc, int j0, int cols, int nr) {
                kernels::PackRowMajorB(y.a.data(), m, dst, p0, kc, j0, cols, nr);
            },
            {},
        };
        kernels::GemmOptions alone;
        alone.parallel = false;
        alone.startFromZero = true;
        kernels::GemmAccumulate(k, m, n, own, side.a.data(), m, alone);
    });
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(SameFlat(c, oracle::Multiply(a, b)));
    EXPECT_TRUE(SameFlat(side, oracle::Multiply(x, y)));
    // With nothing to multiply, the work alongside still runs, once.
    kernels::GemmAccumulateAlongside(0, n, k, operands, c.a.data(), n, options, [&] { ++runs; });
    EXPECT_EQ(runs.load(), 2);
}

TEST_P(ProductPipelineTest, CancelRaisedWhileTheProductRunsStopsIt)
{
    // The flag is raised from within the product, by its first pack on the
    // calling thread: the product stops at the calling thread's next entry
    // (with one thread, at the next block of k) and leaves by the
    // cancellation; had the calling thread taken no entry after it, the
    // product ends complete.
    const int m = kOuterRows, n = 3 * NR + 1, k = 4 * kDepth;
    const oracle::Flat a = values.Matrix(m, k, Kind::Reals);
    const oracle::Flat b = values.Matrix(k, n, Kind::Reals);
    const std::thread::id caller = std::this_thread::get_id();
    CCancelFlag flag;
    const CCancelScope scope(flag);
    kernels::GemmOperands operands{
        [&](double* dst, int i0, int rows, int p0, int kc, int mr) {
            if (std::this_thread::get_id() == caller) flag.Raise();
            kernels::PackRowMajorA(a.a.data(), k, dst, i0, rows, p0, kc, mr);
        },
        [&](double* dst, int p0, int kc, int j0, int cols, int nr) {
            kernels::PackRowMajorB(b.a.data(), n, dst, p0, kc, j0, cols, nr);
        },
        {},
    };
    kernels::GemmOptions options;
    options.startFromZero = true;
    oracle::Flat c(m, n);
    bool stopped = false;
    try {
        kernels::GemmAccumulate(m, n, k, operands, c.a.data(), n, options);
    } catch (const COperationCancelled&) {
        stopped = true;
    }
    if (std::get<1>(GetParam()) == 1) {
        EXPECT_TRUE(stopped);
    }
    if (!stopped) {
        EXPECT_TRUE(SameFlat(c, oracle::Multiply(a, b)));
    }
    // The pool keeps working afterwards, and the same product, the flag
    // down, is whole.
    CCancelFlag down;
    const CCancelScope again(down);
    kernels::GemmOperands plain = operands;
    plain.packA = [&](double* dst, int i0, int rows, int p0, int kc, int mr) {
        kernels::PackRowMajorA(a.a.data(), k, dst, i0, rows, p0, kc, mr);
    };
    kernels::GemmAccumulate(m, n, k, plain, c.a.data(), n, options);
    EXPECT_TRUE(SameFlat(c, oracle::Multiply(a, b)));
}

INSTANTIATE_TEST_SUITE_P(Paths, ProductPipelineTest, testing_support::EveryKernelPath(),
                         testing_support::KernelPathName);

}  // namespace
