// The least-squares fit's two big steps against their literal sums, bit for
// bit: a Gram matrix wider than one pass of the product and than one chunk
// of the shared packing, no observations at all, on every kernel set of the
// processor, with one thread and with several.
#include "matrix/RealMatrix.h"
#include "matrix/kernels/Gemm.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/NormalEquations.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

using testing_support::FromFlat;
using testing_support::MessageRecorder;
using testing_support::SameBits;
using testing_support::SameValue;
using Kind = testing_support::ValueSource::Kind;

namespace {

// A(i, c) of the design matrix [1 | X].
double Design(const oracle::Flat& X, int i, int c)
{
    return c == 0 ? 1.0 : X.at(i, c - 1);
}

class DesignProductsTest : public testing_support::KernelPathTest {
protected:
    testing_support::ValueSource values{20261224};
    MessageRecorder recorder;
};

TEST_P(DesignProductsTest, GramWiderThanOnePassOfTheProduct)
{
    // n + 1 columns of the design matrix, one past a pass of the product:
    // many tiles of N over one short epoch. Few observations keep it cheap;
    // enough to be threaded.
    const int n = kernels::kOuterRows;
    const int nn = n + 1;
    const int m = 2;
    ASSERT_GT(static_cast<long long>(m) * nn * (nn + 1) / 2, 2 * kernels::kMinWorkPerThread);
    const oracle::Flat X = values.Matrix(m, n, Kind::Special);
    std::vector<double> N(static_cast<std::size_t>(nn) * nn, std::numeric_limits<double>::quiet_NaN());
    kernels::DesignGram(X.a.data(), m, n, N.data());
    for (int r = 0; r < nn; ++r)
        for (int c = 0; c < nn; ++c) {
            double sum = 0.0;
            for (int i = 0; i < m; ++i) sum = sum + Design(X, i, r) * Design(X, i, c);
            ASSERT_TRUE(SameValue(N[static_cast<std::size_t>(r) * nn + c], sum)) << "N(" << r << ", " << c << ")";
        }
}

TEST_P(DesignProductsTest, FitWiderThanOneSharedChunk)
{
    // More columns than the product's shared packing takes at once, over
    // many chunks of observations: the whole fit against the literal one.
    const int n = kernels::kSharedChunk + 1;
    const int m = 40 * kernels::kProjectionChunk + n;
    const oracle::Flat X = values.Matrix(m, n, Kind::Reals);
    const oracle::Flat Y = values.Matrix(m, 1, Kind::Reals);
    oracle::Flat expected;
    ASSERT_EQ(oracle::LeastSquaresFit(X, Y, expected), oracle::FitOutcome::Fitted);
    EXPECT_TRUE(SameBits(FromFlat(X).LeastSquaresFit(FromFlat(X), FromFlat(Y)), expected));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_P(DesignProductsTest, NoObservationsGiveSumsOfNothing)
{
    // Every sum starts from +0.0 and has no terms: +0.0 throughout, whatever
    // the arrays held before.
    for (int n : {1, MR, NR + 1}) {
        const int nn = n + 1;
        const double none = 0.0;
        std::vector<double> N(static_cast<std::size_t>(nn) * nn, -0.0);
        kernels::DesignGram(&none, 0, n, N.data());
        for (double v : N) ASSERT_EQ(testing_support::Bits(v), testing_support::Bits(0.0)) << n;

        std::vector<double> Ninv(static_cast<std::size_t>(nn) * nn, 1.5);
        std::vector<double> result(nn, std::numeric_limits<double>::quiet_NaN());
        kernels::DesignProjection(Ninv.data(), &none, 0, n, &none, 1, result.data());
        for (double v : result) ASSERT_EQ(testing_support::Bits(v), testing_support::Bits(0.0)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DesignProductsTest, testing_support::EveryKernelPath(),
                         testing_support::KernelPathName);

}  // namespace
