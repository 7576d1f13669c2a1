// The inversion in groups of steps against the literal oracle, bit for bit:
// sizes around the smallest matrix that holds updates back and around the
// groups, ties, special values, a remaining block with nothing nonzero in
// the first group, at a group's first step and inside a later one; on every
// kernel set of the processor, with one thread, two and several.
#include "matrix/RealMatrix.h"
#include "matrix/kernels/GaussJordan.h"
#include "matrix/parallel/ThreadPool.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/KernelPathTest.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using testing_support::FromFlat;
using testing_support::MessageRecorder;
using testing_support::SameBits;
using Kind = testing_support::ValueSource::Kind;

namespace {

using kernels::kInversionBlock;
using kernels::kInversionDeferFrom;
using kernels::kInversionHeldColumns;

// The largest size below holds back steps left of its last groups in
// several column chunks, the last of them partly filled.
constexpr int kLastGroupStart = 6 * kInversionBlock;
static_assert(kLastGroupStart > kInversionHeldColumns && kLastGroupStart % kInversionHeldColumns != 0,
              "several column chunks of held steps, the last one short");

class InversionGroupsTest : public testing_support::KernelPathTest {
protected:
    void ExpectInverseMatches(oracle::Flat x, const std::string& what)
    {
        CRealMatrix m = FromFlat(x);
        const BOOL ok = m.Invert();
        ASSERT_EQ(ok == TRUE, oracle::Invert(x) == oracle::InvertOutcome::Inverted) << what;
        ASSERT_TRUE(SameBits(m, x)) << what;
    }

    testing_support::ValueSource values{20261224};
    MessageRecorder recorder;
};

TEST_P(InversionGroupsTest, SizesAroundTheGroups)
{
    // Below and at the smallest matrix that holds updates back, one step
    // past a group, and one whose groups take several threads at once.
    for (int n : {kInversionDeferFrom - 1, kInversionDeferFrom, 3 * kInversionBlock + 1, 6 * kInversionBlock + 17}) {
        for (Kind kind : {Kind::Reals, Kind::SmallIntegers, Kind::Special}) {
            oracle::Flat x = values.Matrix(n, n, kind);
            // Mostly nonsingular without exchanges, and small integers tie often.
            for (int i = 0; i < n; ++i) x.at(i, i) += kind == Kind::SmallIntegers ? 7 : 3;
            ExpectInverseMatches(x, std::to_string(n) + (kind == Kind::Reals ? " reals" : " other values"));
        }
    }
}

TEST_P(InversionGroupsTest, GroupsOnTwoThreadsAndAnOddLastGroup)
{
    // Two threads meeting once per step, and a last group of an odd number
    // of steps.
    parallel::SetThreadCount(2);
    const int n = 6 * kInversionBlock + 17;
    for (Kind kind : {Kind::Reals, Kind::SmallIntegers, Kind::Special}) {
        oracle::Flat x = values.Matrix(n, n, kind);
        for (int i = 0; i < n; ++i) x.at(i, i) += kind == Kind::SmallIntegers ? 7 : 3;
        ExpectInverseMatches(x, std::to_string(n) + " on two threads");
    }
}

TEST_P(InversionGroupsTest, NothingNonzeroLeftStopsWithEveryEarlierStepApplied)
{
    // [[B, 0], [0, 0]] with B of size s nonsingular: every pivot comes from
    // B, and after s steps the remaining block is all zeros. The stop in
    // the first group, at a later group's first step, inside it and at its
    // last; rows enough for the later group to take several threads.
    const int n = 4 * kInversionBlock + 8;
    const int k0 = kInversionBlock;
    for (int s : {k0 / 2, k0, k0 + 21, 2 * k0 - 1}) {
        for (Kind kind : {Kind::Reals, Kind::Special}) {
            oracle::Flat x(n, n);
            const oracle::Flat b = values.Matrix(s, s, kind);
            for (int i = 0; i < s; ++i)
                for (int j = 0; j < s; ++j) x.at(i, j) = b.at(i, j);
            oracle::Flat expected = x;
            const bool inverted = oracle::EliminateWithCompletePivoting(expected) == oracle::InvertOutcome::Inverted;
            std::vector<int> rows(static_cast<std::size_t>(n)), cols(static_cast<std::size_t>(n));
            CRealMatrix m = FromFlat(x);
            const int stop = kernels::GaussJordanSteps(m.Data(), n, rows.data(), cols.data());
            ASSERT_FALSE(inverted) << s;
            ASSERT_LE(stop, s) << s;
            ASSERT_TRUE(SameBits(m, expected)) << "stopped at " << stop << " of " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, InversionGroupsTest, testing_support::EveryKernelPath(),
                         testing_support::KernelPathName);

}  // namespace
