// Every engine operation against the literal oracle, bit for bit, over many
// shapes and kinds of values.
#include "matrix/RealMatrix.h"
#include "tests/engine/EngineSupport.h"
#include "tests/support/LiteralOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::FromFlat;
using testing_support::MessageRecorder;
using testing_support::SameBits;
using testing_support::ToFlat;
using Kind = testing_support::ValueSource::Kind;

namespace {

// Straddles the block sizes a faster kernel may use.
const std::vector<int> kSizes = {0, 1, 2, 3, 5, 7, 8, 9, 16, 17, 33, 65};

// Each test runs once per kind of value, and gtest builds a new fixture for each run, so the
// random sequence does not depend on which tests ran before.
class OracleComparisonTest : public ::testing::TestWithParam<Kind> {
protected:
    // The kind is added to the seed, so the kinds draw from different sequences that stay the same
    // from run to run.
    testing_support::ValueSource values{static_cast<std::uint32_t>(1234 + static_cast<int>(GetParam()))};
    MessageRecorder recorder;  // the refusals are compared, not shown

    oracle::Flat Random(int rows, int cols) { return values.Matrix(rows, cols, GetParam()); }
    int RandomSize() { return kSizes[static_cast<std::size_t>(values.Pick(static_cast<int>(kSizes.size())))]; }
};

TEST_P(OracleComparisonTest, AddSubtractTranspose)
{
    for (int rows : kSizes)
        for (int cols : kSizes) {
            const oracle::Flat x = Random(rows, cols);
            const oracle::Flat y = Random(rows, cols);
            const CRealMatrix a = FromFlat(x);
            const CRealMatrix b = FromFlat(y);
            ASSERT_TRUE(SameBits(a.Add(b), oracle::Add(x, y))) << rows << "x" << cols;
            ASSERT_TRUE(SameBits(a.Subtract(b), oracle::Subtract(x, y))) << rows << "x" << cols;
            ASSERT_TRUE(SameBits(a.Transpose(), oracle::Transpose(x))) << rows << "x" << cols;
            // The operands are compared again after the three operations, which must return new
            // matrices and leave a and b alone.
            ASSERT_TRUE(SameBits(a, x));
            ASSERT_TRUE(SameBits(b, y));
        }
}

TEST_P(OracleComparisonTest, Multiply)
{
    for (int m : kSizes)
        for (int n : kSizes) {
            // One random third size for each pair keeps this at 144 products instead of the 1728
            // of a full third loop.
            const int p = RandomSize();
            const oracle::Flat x = Random(m, n);
            const oracle::Flat y = Random(n, p);
            ASSERT_TRUE(SameBits(FromFlat(x).Multiply(FromFlat(y)), oracle::Multiply(x, y)))
                << m << "x" << n << " by " << n << "x" << p;
        }
}

TEST_P(OracleComparisonTest, DeterminantAndTriangularize)
{
    for (int rows : kSizes)
        for (int cols : kSizes) {
            oracle::Flat x = Random(rows, cols);
            CRealMatrix t = FromFlat(x);
            t.Triangularize();
            // The oracle eliminates in place, so it gets a copy; x is still needed below for the
            // determinant.
            oracle::Flat expected = x;
            oracle::Triangularize(expected);
            ASSERT_TRUE(SameBits(t, expected)) << rows << "x" << cols;
            CRealMatrix d = FromFlat(x);
            const double det = d.Determinant();
            const double expectedDet = oracle::Determinant(x);
            ASSERT_TRUE(testing_support::SameValue(det, expectedDet))
                << det << " vs " << expectedDet << " at " << rows << "x" << cols;
            // Unlike Triangularize, Determinant must leave its matrix as it was.
            ASSERT_TRUE(SameBits(d, x)) << rows << "x" << cols;
        }
}

TEST_P(OracleComparisonTest, Invert)
{
    // Indexed by the numeric value of InvertOutcome, so the entries must stay in the order of that
    // enum. A nullptr means that no message box is expected.
    const char* const messages[] = {nullptr, "抱歉，所求中间矩阵不能求逆.\n\t|A|=0的情况.",
                                    "抱歉，所求中间矩阵不能求逆.", nullptr};
    for (int n : kSizes)
        for (int trial = 0; trial < 4; ++trial) {
            // mostly square, sometimes one row more
            const int rows = trial == 3 ? n + 1 : n;
            oracle::Flat x = Random(rows, n);
            CRealMatrix m = FromFlat(x);
            // Boxes add up in the recorder, so without this the count below would include those of
            // earlier trials.
            recorder.boxes.clear();
            const BOOL ok = m.Invert();
            // The oracle works on x itself, which afterwards holds the expected contents, so m has
            // to be built from x before this call. The comparison below also applies when the
            // inversion is refused.
            const oracle::InvertOutcome outcome = oracle::Invert(x);
            ASSERT_EQ(ok == TRUE, outcome == oracle::InvertOutcome::Inverted) << rows << "x" << n;
            ASSERT_TRUE(SameBits(m, x)) << rows << "x" << n;
            const char* message = messages[static_cast<int>(outcome)];
            ASSERT_EQ(recorder.boxes.size(), message ? 1u : 0u);
            if (message) {
                ASSERT_EQ(recorder.boxes[0].text, message);
            }
        }
}

TEST_P(OracleComparisonTest, DecomposeLU)
{
    for (int n : kSizes)
        for (int extraRows : {0, 0, 2}) {
            oracle::Flat x = Random(n + extraRows, n);
            CRealMatrix m = FromFlat(x);
            CRealMatrix L, U;
            const BOOL ok = m.DecomposeLU(L, U);
            oracle::Flat expectedL, expectedU;
            const bool expectedOk = oracle::DecomposeLU(x, expectedL, expectedU);
            ASSERT_EQ(ok == TRUE, expectedOk) << n;
            ASSERT_TRUE(SameBits(m, x)) << n;
            // The factors are compared whether or not the decomposition succeeded, so what a
            // failure leaves in L and U is fixed as well.
            ASSERT_TRUE(SameBits(L, expectedL)) << n;
            ASSERT_TRUE(SameBits(U, expectedU)) << n;
        }
}

TEST_P(OracleComparisonTest, LeastSquaresFit)
{
    struct Shape {
        int m, n;
    };
    // Most shapes have more rows than columns; the last three are a square one, one with fewer
    // rows than columns and an empty one.
    const Shape shapes[] = {{2, 1},   {3, 2},    {5, 2}, {9, 3}, {17, 8}, {40, 9},
                            {70, 16}, {130, 33}, {3, 3}, {2, 5}, {0, 0}};
    for (const Shape& s : shapes) {
        const oracle::Flat X = Random(s.m, s.n);
        // Y may have more rows than X, so the result for unequal row counts is compared too.
        const oracle::Flat Y = Random(s.m + values.Pick(3), 1 + values.Pick(2));
        recorder.boxes.clear();
        const CRealMatrix result = FromFlat(X).LeastSquaresFit(FromFlat(X), FromFlat(Y));
        oracle::Flat expected;
        const oracle::FitOutcome outcome = oracle::LeastSquaresFit(X, Y, expected);
        ASSERT_TRUE(SameBits(result, expected)) << s.m << "x" << s.n;
        // Any outcome other than Fitted must show exactly one box; its text is not compared here,
        // unlike in the Invert test.
        ASSERT_EQ(recorder.boxes.size(), outcome == oracle::FitOutcome::Fitted ? 0u : 1u) << s.m << "x" << s.n;
    }
}

// Supplies the suffix of the test names, for which gtest accepts only letters, digits and
// underscores. A new kind needs a case here and an entry in the instantiation below.
std::string KindName(const ::testing::TestParamInfo<Kind>& p)
{
    switch (p.param) {
    case Kind::SmallIntegers: return "SmallIntegers";
    case Kind::Reals: return "Reals";
    case Kind::Special: return "Special";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Values, OracleComparisonTest,
                         ::testing::Values(Kind::SmallIntegers, Kind::Reals, Kind::Special), KindName);

}  // namespace
