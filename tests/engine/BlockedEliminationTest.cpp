// The eliminations in blocks of steps against the literal oracle, bit for
// bit: sizes derived from the block size and the blocking thresholds, zero
// and small pivots inside a block, on its first and last step, exchanged or
// not, on every kernel set of the processor, with one thread and with several.
#include "matrix/kernels/BlockedElimination.h"
#include "matrix/RealMatrix.h"
#include "matrix/kernels/PivotRule.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using testing_support::FromFlat;
using testing_support::MessageRecorder;
using testing_support::SameBits;
using testing_support::SameValue;
using Kind = testing_support::ValueSource::Kind;

namespace {

using kernels::kBlockingMinElements;
using kernels::kBlockingMinSteps;
using kernels::kEliminationBlock;
using kernels::kPanelLeaf;

// The smallest square that is blocked, and one that ends on a block edge.
const int kSmallestBlocked =
    std::max(kBlockingMinSteps + 1, static_cast<int>(std::ceil(std::sqrt(double(kBlockingMinElements)))));
const int kOnBlockEdge = (kSmallestBlocked / kEliminationBlock + 1) * kEliminationBlock;

// Steps with a zero pivot: a block's first and last step, one inside, and
// in the block's panel the last step of its first leaf, the first of its
// second, and the first of its right half.
const std::vector<int> kZeroSteps = {kEliminationBlock - 1,
                                     kEliminationBlock,
                                     kEliminationBlock + kEliminationBlock / 3,
                                     2 * kEliminationBlock + 5,
                                     kEliminationBlock + kPanelLeaf - 1,
                                     kEliminationBlock + kPanelLeaf,
                                     kEliminationBlock + kEliminationBlock / 2};

// The smallest square one step past a block edge whose first block's
// product is large enough for the next block's panel to be taken alongside
// it on `threads` threads.
int SmallestLookingAhead(int threads)
{
    const long long b = kEliminationBlock;
    for (int n = 2 * kEliminationBlock + 1;; n += kEliminationBlock) {
        const long long trailing = (n - b) * (n - 2 * b) * b;
        const long long panel = (n - b) * b * b / 2;
        if (kernels::LookAheadPays(trailing, panel, threads)) return n;
    }
}

class BlockedEliminationTest : public testing_support::KernelPathTest {
protected:
    // M = L * U in small integers with pivots of +-1, so every step of its
    // elimination is exact; U[s][s] = 0 for each s in singularSteps. For
    // each s in zeroSteps column s of L is zero below the diagonal and rows
    // s and a later row t are exchanged: the elimination then meets an
    // exactly zero pivot at step s whose only replacement below is M's row
    // s. Returns the matrix and the determinant, +-1 or 0.
    oracle::Flat Built(int n, const std::vector<int>& zeroSteps, const std::vector<int>& singularSteps, double& det)
    {
        oracle::Flat L(n, n), U(n, n);
        auto listed = [](const std::vector<int>& v, int i) { return std::find(v.begin(), v.end(), i) != v.end(); };
        det = 1.0;
        for (int i = 0; i < n; ++i) {
            L.at(i, i) = 1;
            U.at(i, i) = listed(singularSteps, i) ? 0 : (i % 3 ? 1 : -1);
            det *= U.at(i, i);
            for (int j = i + 1; j < n; ++j) U.at(i, j) = values.Pick(5) - 2;
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) L.at(i, j) = listed(zeroSteps, j) ? 0 : values.Pick(3) - 1;
        oracle::Flat A = oracle::Multiply(L, U);
        std::vector<int> used(zeroSteps);
        for (int s : zeroSteps) {
            int t = s + 1 + values.Pick(40);
            while (t >= n || listed(used, t)) t = t >= n ? s + 1 : t + 1;
            used.push_back(t);
            for (int k = 0; k < n; ++k) std::swap(A.at(s, k), A.at(t, k));
            det = -det;
        }
        return A;
    }

    // x with `tiny` added where each step in steps meets its exactly zero
    // pivot (Built's matrix, whose steps are exact): that step's pivot is
    // then tiny beside the +-1 below it.
    static oracle::Flat WithSmallPivots(oracle::Flat x, const std::vector<int>& steps, double tiny)
    {
        for (int s : steps) x.at(s, s) += tiny;
        return x;
    }

    // Every elimination of x compared with the oracle.
    void ExpectAllEliminationsMatch(const oracle::Flat& x, const std::string& what)
    {
        oracle::Flat det = x;
        CRealMatrix d = FromFlat(x);
        ASSERT_TRUE(SameValue(d.Determinant(), oracle::Determinant(det))) << what;
        ASSERT_TRUE(SameBits(d, det)) << what;

        oracle::Flat triangular = x;
        CRealMatrix t = FromFlat(x);
        t.Triangularize();
        oracle::Triangularize(triangular);
        ASSERT_TRUE(SameBits(t, triangular)) << what;

        if (x.rows < x.cols) return;  // refused before any step; the oracle needs the rows
        oracle::Flat lu = x, L, U;
        CRealMatrix f = FromFlat(x), fl, fu;
        ASSERT_EQ(f.DecomposeLU(fl, fu), oracle::DecomposeLU(lu, L, U) ? TRUE : FALSE) << what;
        ASSERT_TRUE(SameBits(f, lu)) << what;
        ASSERT_TRUE(SameBits(fl, L)) << what;
        ASSERT_TRUE(SameBits(fu, U)) << what;
    }

    testing_support::ValueSource values{20261222};
    MessageRecorder recorder;
};

TEST_P(BlockedEliminationTest, SizesAroundTheBlocksWithoutZeroPivots)
{
    ASSERT_TRUE(kernels::WorthBlocking(kSmallestBlocked, kSmallestBlocked, kSmallestBlocked));
    ASSERT_FALSE(kernels::WorthBlocking(kBlockingMinSteps - 1, kBlockingMinElements, kBlockingMinSteps - 1));
    // The first block's updates of kOnBlockEdge + 1 rows are large enough
    // for threads, the last block's are not: both ways are taken.
    const long long right = kOnBlockEdge + 1 - kEliminationBlock;
    ASSERT_GT(right * right * kEliminationBlock, kernels::kParallelUpdateFrom);
    ASSERT_GE(right * kEliminationBlock * kEliminationBlock / 2, kernels::kParallelBlockRowsFrom);
    ASSERT_GE(right, 2 * kernels::kColumnsPerChunk);
    ASSERT_LT(1LL * kEliminationBlock * kEliminationBlock / 2, kernels::kParallelBlockRowsFrom);
    for (int n : {kSmallestBlocked, kOnBlockEdge, kOnBlockEdge + 1}) {
        const oracle::Flat x = values.Matrix(n, n, Kind::Reals);
        ExpectAllEliminationsMatch(x, "square " + std::to_string(n));
        // Taller and wider than square: missing and surplus pivot rows.
        ExpectAllEliminationsMatch(values.Matrix(n + 9, n - 2, Kind::Special), "tall " + std::to_string(n));
        ExpectAllEliminationsMatch(values.Matrix(n - 1, n + 3, Kind::Reals), "wide " + std::to_string(n));
    }
}

TEST_P(BlockedEliminationTest, ZeroPivotsAreExchangedInsideAndAtTheEdgesOfBlocks)
{
    const int n = kOnBlockEdge + 1;
    ASSERT_LT(kZeroSteps.back(), n - 1);
    for (int s : kZeroSteps) {
        double det = 0.0;
        const oracle::Flat x = Built(n, {s}, {}, det);
        CRealMatrix d = FromFlat(x);
        ASSERT_EQ(d.Determinant(), det) << "zero pivot at step " << s;
        ExpectAllEliminationsMatch(x, "zero pivot at step " + std::to_string(s));
    }
    double det = 0.0;
    const oracle::Flat several = Built(n, kZeroSteps, {}, det);
    CRealMatrix d = FromFlat(several);
    EXPECT_EQ(d.Determinant(), det);
    ExpectAllEliminationsMatch(several, "every zero pivot at once");
}

// 2^-30 beside +-1: a multiplier of 2^30, beyond the bound; 2^-10: 2^10, within it.
const double kTooSmall = std::ldexp(1.0, -30);
const double kSmallEnough = std::ldexp(1.0, -10);

TEST_P(BlockedEliminationTest, SmallPivotsAreExchangedInsideAndAtTheEdgesOfBlocks)
{
    const int n = kOnBlockEdge + 1;
    ASSERT_GT(1.0 / kTooSmall, kernels::kLargestMultiplier);
    ASSERT_LT(2.0 / kSmallEnough, kernels::kLargestMultiplier);
    for (int s : kZeroSteps) {
        double det = 0.0;
        const oracle::Flat built = Built(n, {s}, {}, det);
        const oracle::Flat x = WithSmallPivots(built, {s}, kTooSmall);
        // The pivot that stands at step s is a row of magnitude about 1.
        CRealMatrix d = FromFlat(x), t = FromFlat(x);
        d.Determinant();
        t.Triangularize();
        ASSERT_GT(std::fabs(d.GetAt(s, s)), 0.5) << "small pivot at step " << s;
        ASSERT_GT(std::fabs(t.GetAt(s, s)), 0.5) << "small pivot at step " << s;
        ExpectAllEliminationsMatch(x, "small pivot at step " + std::to_string(s));

        // Within the bound the step is taken as it stands (on a block's
        // first and last step).
        if (s != kEliminationBlock - 1 && s != kEliminationBlock) continue;
        const oracle::Flat kept = WithSmallPivots(built, {s}, kSmallEnough);
        CRealMatrix k = FromFlat(kept);
        k.Determinant();
        ASSERT_EQ(k.GetAt(s, s), kSmallEnough) << "step " << s;
        ExpectAllEliminationsMatch(kept, "pivot within the bound at step " + std::to_string(s));
    }
    double det = 0.0;
    const oracle::Flat several = WithSmallPivots(Built(n, kZeroSteps, {}, det), kZeroSteps, kTooSmall);
    CRealMatrix d = FromFlat(several);
    d.Determinant();
    // Earlier exchanges mix the rows: no pivot stays near 2^-30.
    for (int s : kZeroSteps) EXPECT_GT(std::fabs(d.GetAt(s, s)), 1e-3) << "step " << s;
    ExpectAllEliminationsMatch(several, "every small pivot at once");
}

TEST_P(BlockedEliminationTest, SubnormalColumnIsExchangedOnceAndTaken)
{
    // At step s every entry of the column from the pivot down is subnormal:
    // the pivot's reciprocal overflows, every multiplier is infinite and the
    // step exchanges; the row exchanged in is no better, and is taken as it
    // stands. Steps before s meet the identity and leave column s as it is.
    // Step by step and, at a block's first step, in blocks.
    for (const auto& [n, s] : {std::pair{3, 1}, std::pair{kOnBlockEdge + 1, kEliminationBlock}}) {
        oracle::Flat x = values.Matrix(n, n, Kind::Reals);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < s; ++c) x.at(r, c) = r == c ? 1.0 : 0.0;
            if (r >= s) x.at(r, s) = (r - s + 1) * std::numeric_limits<double>::denorm_min();
        }
        ASSERT_TRUE(std::isinf(1.0 / x.at(s, s)));
        ExpectAllEliminationsMatch(x, "subnormal column at step " + std::to_string(s) + " of " + std::to_string(n));
    }
}

TEST_P(BlockedEliminationTest, ZeroPivotWithNothingBelowIsSingular)
{
    const int n = kOnBlockEdge + 1;
    for (int s : kZeroSteps) {
        double det = 1.0;
        const oracle::Flat x = Built(n, {}, {s}, det);
        ASSERT_EQ(det, 0.0);
        CRealMatrix d = FromFlat(x);
        ASSERT_EQ(d.Determinant(), 0.0) << "singular at step " << s;
        ExpectAllEliminationsMatch(x, "singular at step " + std::to_string(s));
    }
    // An exchange first, then a step that finds nothing to exchange with.
    double det = 1.0;
    const oracle::Flat x = Built(n, {kZeroSteps[0]}, {kZeroSteps[2]}, det);
    ExpectAllEliminationsMatch(x, "exchanged, then singular");
}

TEST_P(BlockedEliminationTest, NaNPivotInsideABlock)
{
    const int n = kSmallestBlocked;
    oracle::Flat x = values.Matrix(n, n, Kind::Reals);
    x.at(kEliminationBlock + 3, kEliminationBlock + 3) = std::nan("");
    ExpectAllEliminationsMatch(x, "NaN on the diagonal");
}

TEST_P(BlockedEliminationTest, NextPanelTakenAlongsideTheProduct)
{
    // Two threads: one takes the second block's panel while the other
    // takes the rest of the first block's product. (Once per instruction
    // set: the thread count of the parameter plays no part.)
    if (std::get<1>(GetParam()) == 1) GTEST_SKIP() << "runs with the several-thread parameter";
    parallel::SetThreadCount(2);
    const int n = SmallestLookingAhead(2);
    ASSERT_FALSE(kernels::LookAheadPays(1LL << 40, 1, 1));
    ExpectAllEliminationsMatch(values.Matrix(n, n, Kind::Reals), "no zero pivot, " + std::to_string(n));
    // Zero pivots in the panel taken alongside: its first step, the first
    // step of its second leaf, the first of its right half.
    for (int s : {kEliminationBlock, kEliminationBlock + kPanelLeaf, kEliminationBlock + kEliminationBlock / 2}) {
        double det = 0.0;
        const oracle::Flat exchanged = Built(n, {s}, {}, det);
        CRealMatrix d = FromFlat(exchanged);
        ASSERT_EQ(d.Determinant(), det) << "zero pivot at step " << s;
        ExpectAllEliminationsMatch(exchanged, "zero pivot at step " + std::to_string(s));
        ExpectAllEliminationsMatch(Built(n, {}, {s}, det), "singular at step " + std::to_string(s));
    }
    // Small pivots there: the panel taken alongside is taken again.
    for (int s : {kEliminationBlock, kEliminationBlock + kPanelLeaf - 1, kEliminationBlock + kEliminationBlock / 2 + 3,
                  2 * kEliminationBlock - 1}) {
        double det = 0.0;
        const oracle::Flat small = WithSmallPivots(Built(n, {s}, {}, det), {s}, kTooSmall);
        CRealMatrix d = FromFlat(small);
        d.Determinant();
        ASSERT_GT(std::fabs(d.GetAt(s, s)), 0.5) << "small pivot at step " << s;
        ExpectAllEliminationsMatch(small, "small pivot at step " + std::to_string(s));
    }
    oracle::Flat x = values.Matrix(n, n, Kind::Reals);
    x.at(kEliminationBlock + kPanelLeaf + 2, kEliminationBlock + kPanelLeaf + 2) = std::nan("");
    ExpectAllEliminationsMatch(x, "NaN pivot in the panel taken alongside");
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockedEliminationTest, testing_support::EveryKernelPath(),
                         testing_support::KernelPathName);

}  // namespace
