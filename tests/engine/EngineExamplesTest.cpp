// The worked examples of the engine's operations, to the last bit.
#include "matrix/RealMatrix.h"
#include "tests/engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testing_support::Bits;
using testing_support::MakeMatrix;
using testing_support::MessageRecorder;
using testing_support::SameBits;

namespace {

// Pins matrix arithmetic, elimination, inversion, LU factoring and least-squares fitting to small
// cases whose results can be worked by hand. The parameterised suites copy a case's input, run the
// operation on the copy, and check both what it returns and what it leaves in the matrix, since
// several operations work in place. Refusals are observed through a MessageRecorder, which has to
// exist before the operation runs. Comparisons are by bits, so the order of operations and each
// rounding matter; only the line fits allow a tolerance.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kInvertCaption = "信息提示";
// The not-square text below is a prefix of this one, so only full equality tells the two refusals
// apart.
const char* const kInvertZeroDeterminant = "抱歉，所求中间矩阵不能求逆.\n\t|A|=0的情况.";
const char* const kInvertNotSquare = "抱歉，所求中间矩阵不能求逆.";
const char* const kFitCaption = "信息";

// Operands whose fused multiply-add differs from the rounded product plus
// the addend: a * b = 1 - 2^-60 rounds to 1.
const double kA = 1.0 + std::ldexp(1.0, -30);
// The nearest double below 1 is 1 - 2^-53, so the exact product 1 - 2^-60 lies much closer to 1
// and rounds there.
const double kB = 1.0 - std::ldexp(1.0, -30);

TEST(ArithmeticExamplesTest, AddSubtract)
{
    const CRealMatrix x = MakeMatrix({{1, 2}, {3, 4}});
    EXPECT_TRUE(SameBits(x.Add(MakeMatrix({{10, 20}, {30, 40}})), MakeMatrix({{11, 22}, {33, 44}})));
    EXPECT_TRUE(SameBits(x.Subtract(MakeMatrix({{1, 1}, {1, 1}})), MakeMatrix({{0, 1}, {2, 3}})));
    // Equal finite values subtract to +0.0 under round-to-nearest, so the expected zeros are the
    // positive ones.
    EXPECT_TRUE(SameBits(x.Subtract(x), MakeMatrix({{0, 0}, {0, 0}})));
    EXPECT_TRUE(SameBits(x, MakeMatrix({{1, 2}, {3, 4}})));  // operands unchanged
    // A matrix without rows still has a column count, and the sum must keep it.
    const CRealMatrix empty(0, 3);
    const CRealMatrix sum = empty.Add(empty);
    EXPECT_EQ(sum.GetRowCount(), 0);
    EXPECT_EQ(sum.GetColCount(), 3);
}

TEST(ArithmeticExamplesTest, MultiplySumsInOrderFromPositiveZero)
{
    EXPECT_TRUE(
        SameBits(MakeMatrix({{1, 2, 3}, {4, 5, 6}}).Multiply(MakeMatrix({{1}, {0}, {-1}})), MakeMatrix({{-2}, {-2}})));
    // 1e16 + 1 rounds back to 1e16, so the sum ends at 0, not 1.
    EXPECT_TRUE(SameBits(MakeMatrix({{1e16, 1, -1e16}}).Multiply(MakeMatrix({{1}, {1}, {1}})), MakeMatrix({{0}})));
    // A product of -0.0 added to the +0.0 start gives +0.0.
    EXPECT_EQ(Bits(MakeMatrix({{-1}}).Multiply(MakeMatrix({{0}})).GetAt(0, 0)), Bits(0.0));
    // With an inner dimension of 0 the six sums have no terms, and the product must equal a
    // freshly constructed 2 x 3 matrix.
    const CRealMatrix none = CRealMatrix(2, 0).Multiply(CRealMatrix(0, 3));
    EXPECT_TRUE(SameBits(none, CRealMatrix(2, 3)));
}

TEST(ArithmeticExamplesTest, MultiplyRoundsEachProductBeforeTheAdd)
{
    // sum = (0 + 1 * -1) + round(kA * kB) = -1 + 1 = 0; fused: -2^-60.
    const CRealMatrix r = MakeMatrix({{1, kA}}).Multiply(MakeMatrix({{-1}, {kB}}));
    // Comparing bits also rejects -0.0, which == would accept as equal to 0.0.
    EXPECT_EQ(Bits(r.GetAt(0, 0)), Bits(0.0));
}

TEST(ArithmeticExamplesTest, Transpose)
{
    const CRealMatrix x = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
    EXPECT_TRUE(SameBits(x.Transpose(), MakeMatrix({{1, 4}, {2, 5}, {3, 6}})));
    // A non-square operand makes swapped dimensions show up, which a square one could hide.
    EXPECT_TRUE(SameBits(x.Transpose().Transpose(), x));
    EXPECT_TRUE(SameBits(MakeMatrix({{7, 8, 9}}).Transpose(), MakeMatrix({{7}, {8}, {9}})));
}

struct EliminationCase {
    const char* name;
    CRealMatrix input;
    double determinant;
    // Determinant reduces the matrix in place, so what it leaves behind is part of the contract.
    // Where it meets a zero pivot it cannot replace, it returns 0.0 and the matrix stays as
    // reduced up to that step.
    CRealMatrix afterDeterminant;
    // Differs from afterDeterminant in two cases: a first column of zeros, and a NaN pivot. There
    // Determinant leaves the matrix as it was, while Triangularize carries on, and with the NaN
    // pivot it fills the row below with NaN.
    CRealMatrix afterTriangularize;
};

class EliminationExamplesTest : public ::testing::TestWithParam<EliminationCase> {};

TEST_P(EliminationExamplesTest, DeterminantAndTriangularForm)
{
    const EliminationCase& c = GetParam();
    CRealMatrix d = c.input;
    EXPECT_EQ(Bits(d.Determinant()), Bits(c.determinant));
    EXPECT_TRUE(SameBits(d, c.afterDeterminant));
    // A fresh copy is needed because Determinant has already reduced d.
    CRealMatrix t = c.input;
    // TRUE is expected for singular, non-square and empty input too, so the return value says
    // nothing about the rank.
    EXPECT_EQ(t.Triangularize(), TRUE);
    EXPECT_TRUE(SameBits(t, c.afterTriangularize));
}

// The multiplier is the entry times the pivot's reciprocal: for 0.1 and 0.3 it is 0.3 * (1 / 0.1)
// = 3, so the entry below the pivot becomes 0.3 - 3 * 0.1 = -5.55e-17. That residue is kept, not
// overwritten with 0. In LargestBelowReplacesTheZeroPivot, -2 moves to the top, the row {1, 0}
// becomes {0, 1.5}, and the one exchange turns -2 * 1.5 into 3. A tall matrix gets the determinant
// of its reduced leading square, as in 1 * -2 = -2 for the 3 x 2 case.
INSTANTIATE_TEST_SUITE_P(
    Cases, EliminationExamplesTest,
    ::testing::Values(
        EliminationCase{"TwoByTwo", MakeMatrix({{2, 1}, {4, 3}}), 2.0, MakeMatrix({{2, 1}, {0, 1}}),
                        MakeMatrix({{2, 1}, {0, 1}})},
        // An exactly zero pivot: its row is exchanged with the row below
        // of largest magnitude in the pivot column, flipping the sign.
        EliminationCase{"ZeroFirstPivotExchanged", MakeMatrix({{0, 1}, {1, 0}}), -1.0, MakeMatrix({{1, 0}, {0, 1}}),
                        MakeMatrix({{1, 0}, {0, 1}})},
        EliminationCase{"ZeroLaterPivotExchanged", MakeMatrix({{1, 2, 3}, {2, 4, 7}, {3, 7, 1}}), -1.0,
                        MakeMatrix({{1, 2, 3}, {0, 1, -8}, {0, 0, 1}}), MakeMatrix({{1, 2, 3}, {0, 1, -8}, {0, 0, 1}})},
        EliminationCase{"LargestBelowReplacesTheZeroPivot", MakeMatrix({{0, 1}, {1, 0}, {-2, 3}}), 3.0,
                        MakeMatrix({{-2, 3}, {0, 1.5}, {0, 0}}), MakeMatrix({{-2, 3}, {0, 1.5}, {0, 0}})},
        // |3| and |-3| tie: the first of them replaces the pivot.
        EliminationCase{"TiedReplacementFirstWins", MakeMatrix({{0, 1, 2}, {3, 0, 1}, {-3, 1, 0}}), 3.0,
                        MakeMatrix({{3, 0, 1}, {0, 1, 2}, {0, 0, -1}}), MakeMatrix({{3, 0, 1}, {0, 1, 2}, {0, 0, -1}})},
        // Nothing nonzero below a zero pivot: singular; the triangular form
        // takes the column as reduced and goes on with the next step.
        EliminationCase{"ZeroColumnBelowZeroPivot", MakeMatrix({{0, 1, 1}, {0, 2, 1}, {0, 4, 5}}), 0.0,
                        MakeMatrix({{0, 1, 1}, {0, 2, 1}, {0, 4, 5}}), MakeMatrix({{0, 1, 1}, {0, 2, 1}, {0, 0, 3}})},
        EliminationCase{"ReciprocalMultiplier", MakeMatrix({{0.1, 1}, {0.3, 2}}), 0.1 * -1.0,
                        MakeMatrix({{0.1, 1}, {-5.551115123125783e-17, -1}}),
                        MakeMatrix({{0.1, 1}, {-5.551115123125783e-17, -1}})},
        EliminationCase{"ZeroPivotNoLongerFillsWithInfinities", MakeMatrix({{0, 1}, {2, 3}}), -2.0,
                        MakeMatrix({{2, 3}, {0, 1}}), MakeMatrix({{2, 3}, {0, 1}})},
        EliminationCase{"NegativeZeroPivotExchanged", MakeMatrix({{-0.0, 1}, {2, 3}}), -2.0,
                        MakeMatrix({{2, 3}, {0, 1}}), MakeMatrix({{2, 3}, {0, 1}})},
        EliminationCase{"OneByOne", MakeMatrix({{-7.5}}), -7.5, MakeMatrix({{-7.5}}), MakeMatrix({{-7.5}})},
        EliminationCase{"OneByOneZero", MakeMatrix({{0}}), 0.0, MakeMatrix({{0}}), MakeMatrix({{0}})},
        EliminationCase{"NaNPivotCountsAsZero", MakeMatrix({{kNaN, 1}, {1, 1}}), 0.0, MakeMatrix({{kNaN, 1}, {1, 1}}),
                        MakeMatrix({{kNaN, 1}, {kNaN, kNaN}})},
        EliminationCase{"MoreRowsThanColumns", MakeMatrix({{1, 2}, {3, 4}, {5, 6}}), -2.0,
                        MakeMatrix({{1, 2}, {0, -2}, {0, 0}}), MakeMatrix({{1, 2}, {0, -2}, {0, 0}})},
        // Fewer rows than columns: the missing pivot of step 2 counts as zero.
        EliminationCase{"FewerRowsThanColumns", MakeMatrix({{1, 2, 3}, {4, 5, 6}}), 0.0,
                        MakeMatrix({{1, 2, 3}, {0, -3, -6}}), MakeMatrix({{1, 2, 3}, {0, -3, -6}})},
        EliminationCase{"NoColumns", CRealMatrix(2, 0), 1.0, CRealMatrix(2, 0), CRealMatrix(2, 0)},
        EliminationCase{"Empty", CRealMatrix(0, 0), 1.0, CRealMatrix(0, 0), CRealMatrix(0, 0)},
        // The update rounds f * a[i][k] before the subtraction; fused it
        // would leave 2^-60 and a nonzero determinant.
        EliminationCase{"ProductRoundedBeforeSubtraction", MakeMatrix({{1, kB}, {kA, 1}}), 0.0,
                        MakeMatrix({{1, kB}, {0, 0}}), MakeMatrix({{1, kB}, {0, 0}})}),
    [](const ::testing::TestParamInfo<EliminationCase>& p) { return p.param.name; });

TEST(EliminationExamplesTest, NaNPivotCheckSeesTheExactNaN)
{
    // A NaN with the sign bit set also counts as a zero pivot.
    CRealMatrix m = MakeMatrix({{-kNaN}});
    // The result is +0.0 and not NaN, because the pivot itself is not multiplied into the
    // determinant.
    EXPECT_EQ(Bits(m.Determinant()), Bits(0.0));
}

struct InvertCase {
    const char* name;
    CRealMatrix input;
    BOOL result;
    CRealMatrix output;   // the inverse, or the unchanged input
    const char* message;  // nullptr: no box
};

class InvertExamplesTest : public ::testing::TestWithParam<InvertCase> {};

// One body serves success and refusal: a case with a message expects exactly one box, and a case
// without one expects silence.
TEST_P(InvertExamplesTest, InvertsOrRefuses)
{
    const InvertCase& c = GetParam();
    // Constructed before Invert so that a box the call raises is recorded.
    MessageRecorder recorder;
    CRealMatrix m = c.input;
    EXPECT_EQ(m.Invert(), c.result);
    EXPECT_TRUE(SameBits(m, c.output));
    if (c.message) {
        // ASSERT ends the test here when the list is empty, before boxes[0] is read.
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, c.message);
        EXPECT_EQ(recorder.boxes[0].caption, kInvertCaption);
    } else {
        EXPECT_TRUE(recorder.boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvertExamplesTest,
    ::testing::Values(InvertCase{"TwoByTwo", MakeMatrix({{4, 7}, {2, 6}}), TRUE,
                                 MakeMatrix({{0.6, -0.7000000000000001}, {-0.19999999999999996, 0.4}}), nullptr},
                      InvertCase{"ThreeByThree", MakeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}), TRUE,
                                 MakeMatrix({{-0.6666666666666657, -1.3333333333333373, 1.0000000000000022},
                                             {-0.6666666666666686, 3.6666666666666745, -2.0000000000000044},
                                             {1.0000000000000009, -2.000000000000003, 1.0000000000000018}}),
                                 nullptr},
                      InvertCase{"TiedPivots", MakeMatrix({{1, 2}, {2, 1}}), TRUE,
                                 MakeMatrix({{-0.3333333333333333, 0.6666666666666666},
                                             {0.6666666666666666, -0.3333333333333333}}),
                                 nullptr},
                      // Its leading pivot is zero, but the pre-test's determinant exchanges rows.
                      InvertCase{"OwnInverseDespiteZeroPivot", MakeMatrix({{0, 1}, {1, 0}}), TRUE,
                                 MakeMatrix({{-0.0, 1}, {1, -0.0}}), nullptr},
                      InvertCase{"Singular", MakeMatrix({{1, 2}, {2, 4}}), FALSE, MakeMatrix({{1, 2}, {2, 4}}),
                                 kInvertZeroDeterminant},
                      InvertCase{"TallNonzeroDeterminant", MakeMatrix({{1, 2}, {3, 4}, {5, 6}}), FALSE,
                                 MakeMatrix({{1, 2}, {3, 4}, {5, 6}}), kInvertNotSquare},
                      InvertCase{"TallZeroDeterminantFirst", MakeMatrix({{1, 1}, {1, 1}, {2, 2}}), FALSE,
                                 MakeMatrix({{1, 1}, {1, 1}, {2, 2}}), kInvertZeroDeterminant},
                      // Fewer rows than columns: refused as not square, nothing read beyond the rows.
                      InvertCase{"Wide", MakeMatrix({{1, 2, 3}, {4, 5, 6}}), FALSE, MakeMatrix({{1, 2, 3}, {4, 5, 6}}),
                                 kInvertNotSquare},
                      InvertCase{"OneByOne", MakeMatrix({{4}}), TRUE, MakeMatrix({{0.25}}), nullptr},
                      InvertCase{"OneByOneZero", MakeMatrix({{0}}), FALSE, MakeMatrix({{0}}), kInvertZeroDeterminant},
                      InvertCase{"Empty", CRealMatrix(0, 0), TRUE, CRealMatrix(0, 0), nullptr}),
    [](const ::testing::TestParamInfo<InvertCase>& p) { return p.param.name; });

struct LuCase {
    const char* name;
    CRealMatrix input;
    BOOL result;
    // L and U are square with the input's column count, on refusal as well, when both are zero: a
    // 2 x 3 input gives 3 x 3 zeros.
    CRealMatrix L;
    CRealMatrix U;
    // What the call leaves in the matrix itself: U on and above the diagonal and L's multipliers
    // below it, with L's unit diagonal left out. {4,3},{6,3} becomes {4,3},{1.5,-1.5}, from 6 / 4
    // = 1.5 and 3 - 1.5 * 3 = -1.5.
    CRealMatrix compact;
};

class LuExamplesTest : public ::testing::TestWithParam<LuCase> {};

TEST_P(LuExamplesTest, FactorsOrRefuses)
{
    const LuCase& c = GetParam();
    CRealMatrix m = c.input;
    // Starts with the wrong shape and nonzero values, so anything DecomposeLU failed to replace
    // would show in the comparison.
    CRealMatrix L = MakeMatrix({{9, 9, 9}});
    CRealMatrix U;
    EXPECT_EQ(m.DecomposeLU(L, U), c.result);
    EXPECT_TRUE(SameBits(L, c.L));
    EXPECT_TRUE(SameBits(U, c.U));
    EXPECT_TRUE(SameBits(m, c.compact));
}

// Unlike the elimination above, this factoring exchanges no rows, so a zero first pivot in a 2 x 2
// matrix is refused. The last pivot divides nothing and may be zero: {1,2},{2,4} leaves 4 - 2 * 2
// = 0 and still returns TRUE. Multipliers come from a direct division, so 0.3 / 0.1 is
// 2.9999999999999996 here, where the reciprocal gives 3; sharing one multiplier routine between
// the two would break one of the suites.
INSTANTIATE_TEST_SUITE_P(
    Cases, LuExamplesTest,
    ::testing::Values(
        LuCase{"TwoByTwo", MakeMatrix({{4, 3}, {6, 3}}), TRUE, MakeMatrix({{1, 0}, {1.5, 1}}),
               MakeMatrix({{4, 3}, {0, -1.5}}), MakeMatrix({{4, 3}, {1.5, -1.5}})},
        LuCase{"ThreeByThree", MakeMatrix({{2, 1, 1}, {4, 3, 3}, {8, 7, 9}}), TRUE,
               MakeMatrix({{1, 0, 0}, {2, 1, 0}, {4, 3, 1}}), MakeMatrix({{2, 1, 1}, {0, 1, 1}, {0, 0, 2}}),
               MakeMatrix({{2, 1, 1}, {2, 1, 1}, {4, 3, 2}})},
        LuCase{"TrueDivision", MakeMatrix({{0.1, 1}, {0.3, 2}}), TRUE, MakeMatrix({{1, 0}, {2.9999999999999996, 1}}),
               MakeMatrix({{0.1, 1}, {0, -0.9999999999999996}}),
               MakeMatrix({{0.1, 1}, {2.9999999999999996, -0.9999999999999996}})},
        LuCase{"SingularLastPivotUntested", MakeMatrix({{1, 2}, {2, 4}}), TRUE, MakeMatrix({{1, 0}, {2, 1}}),
               MakeMatrix({{1, 2}, {0, 0}}), MakeMatrix({{1, 2}, {2, 0}})},
        LuCase{"ZeroPivot", MakeMatrix({{0, 1}, {1, 0}}), FALSE, CRealMatrix(2, 2), CRealMatrix(2, 2),
               MakeMatrix({{0, 1}, {1, 0}})},
        LuCase{"OneByOneZero", MakeMatrix({{0}}), TRUE, MakeMatrix({{1}}), MakeMatrix({{0}}), MakeMatrix({{0}})},
        LuCase{"TallOnlySquarePartTakesPart", MakeMatrix({{4, 3}, {6, 3}, {9, 9}}), TRUE,
               MakeMatrix({{1, 0}, {1.5, 1}}), MakeMatrix({{4, 3}, {0, -1.5}}),
               MakeMatrix({{4, 3}, {1.5, -1.5}, {9, 9}})},
        // Fewer rows than columns: refused, L and U n x n zeros, matrix untouched.
        LuCase{"Wide", MakeMatrix({{1, 2, 3}, {4, 5, 6}}), FALSE, CRealMatrix(3, 3), CRealMatrix(3, 3),
               MakeMatrix({{1, 2, 3}, {4, 5, 6}})},
        LuCase{"NoColumns", CRealMatrix(2, 0), TRUE, CRealMatrix(0, 0), CRealMatrix(0, 0), CRealMatrix(2, 0)}),
    [](const ::testing::TestParamInfo<LuCase>& p) { return p.param.name; });

class LeastSquaresExamplesTest : public ::testing::Test {
protected:
    // The fit reads its data from the arguments, so an empty temporary serves as the object it is
    // called on.
    CRealMatrix Fit(const CRealMatrix& X, const CRealMatrix& Y) { return CRealMatrix().LeastSquaresFit(X, Y); }
    // Expects exactly one box since the list was last empty and does not clear it, so a test that
    // checks two refusals must clear it in between. The ASSERT leaves only this helper; the
    // calling test goes on.
    void ExpectOneBox(const char* text)
    {
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, text);
        EXPECT_EQ(recorder.boxes[0].caption, kFitCaption);
    }
    // A fixture member, so it exists before the test body makes its first fit.
    MessageRecorder recorder;
};

TEST_F(LeastSquaresExamplesTest, SquareXIsRefused)
{
    // The refusals in this fixture return a 1 x 1 zero matrix, and the box text tells which reason
    // applied.
    EXPECT_TRUE(SameBits(Fit(MakeMatrix({{1, 2}, {3, 4}}), MakeMatrix({{1}, {2}})), MakeMatrix({{0}})));
    ExpectOneBox("N*N型矩阵,方程系数唯一确定,无须最小二乘求系数..\t");
}

TEST_F(LeastSquaresExamplesTest, TooFewObservationsAreRefused)
{
    // One row for two columns: fewer observations than variables gets a different text from the
    // square case.
    EXPECT_TRUE(SameBits(Fit(MakeMatrix({{1, 2}}), MakeMatrix({{1}})), MakeMatrix({{0}})));
    ExpectOneBox("N*(N+1)型矩阵,数据量不足,请重新输入..\t");
}

TEST_F(LeastSquaresExamplesTest, SingularNormalMatrixIsRefused)
{
    // The two columns of X are equal, so the normal matrix has two equal rows. Its sums are 4, 10
    // and 30; the first step leaves 30 - 2.5 * 10 = 5 in four places, the next 5 - 5 = 0 exactly,
    // so no rounding hides the singularity. The single box must be the fit's own, with none from
    // the inversion beside it.
    EXPECT_TRUE(SameBits(Fit(MakeMatrix({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), MakeMatrix({{1}, {2}, {3}, {4}})),
                         MakeMatrix({{0}})));
    ExpectOneBox("最小二乘法求线性方程组系数失败,请检查数据的有效性.\n\t中间矩阵求逆出现|A|为0的情况.");
}

TEST_F(LeastSquaresExamplesTest, YWithTooFewRowsIsRefused)
{
    EXPECT_TRUE(SameBits(Fit(MakeMatrix({{1}, {2}, {3}}), MakeMatrix({{2}, {4}})), MakeMatrix({{0}})));
    ExpectOneBox("因变量Y矩阵的数据行数少于自变量X矩阵的行数,数据不完整,请重新输入..\t");
    recorder.boxes.clear();
    // This Y has enough rows but no column to read, and is refused with the same text as one that
    // is too short.
    EXPECT_TRUE(SameBits(Fit(MakeMatrix({{1}, {2}, {3}}), CRealMatrix(3, 0)), MakeMatrix({{0}})));
    ExpectOneBox("因变量Y矩阵的数据行数少于自变量X矩阵的行数,数据不完整,请重新输入..\t");
}

TEST_F(LeastSquaresExamplesTest, FitsALine)
{
    const CRealMatrix line = Fit(MakeMatrix({{1}, {2}, {3}}), MakeMatrix({{2}, {4}, {6}}));
    // The result has one row more than X has columns: the constant term in row 0, then the slope.
    // Asserting the count first keeps the GetAt calls in range.
    ASSERT_EQ(line.GetRowCount(), 2);
    EXPECT_NEAR(line.GetAt(0, 0), 0.0, 1e-12);
    EXPECT_NEAR(line.GetAt(1, 0), 2.0, 1e-12);
    // Two observations of one variable are the fewest accepted, since a square X is refused. The
    // points (1, 3) and (2, 5) lie on 1 + 2x.
    const CRealMatrix exact = Fit(MakeMatrix({{1}, {2}}), MakeMatrix({{3}, {5}}));
    EXPECT_NEAR(exact.GetAt(0, 0), 1.0, 1e-12);
    EXPECT_NEAR(exact.GetAt(1, 0), 2.0, 1e-12);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(LeastSquaresExamplesTest, ReadsOnlyTheFirstColumnOfTheFirstRowsOfY)
{
    const CRealMatrix X = MakeMatrix({{1, 0.5}, {2, -1}, {3, 4}, {4, 2.5}});
    const CRealMatrix Y = MakeMatrix({{1}, {3}, {2}, {7}});
    // Y again, with a second column and a fifth row that would shift the coefficients if either
    // were read.
    const CRealMatrix wide = MakeMatrix({{1, 9}, {3, 9}, {2, 9}, {7, 9}, {100, 100}});
    // The reference comes from the engine itself, so this test shows that fits agree with each
    // other, not that their coefficients are right.
    const CRealMatrix expected = Fit(X, Y);
    EXPECT_EQ(expected.GetRowCount(), 3);
    EXPECT_TRUE(SameBits(Fit(X, wide), expected));
    // invoked on any matrix, even one without an array
    CRealMatrix unsized;
    unsized.Resize(-1, -1);
    EXPECT_TRUE(SameBits(unsized.LeastSquaresFit(X, Y), expected));
    // The fit must leave its operands alone, even after three calls on the same X.
    EXPECT_TRUE(SameBits(X, MakeMatrix({{1, 0.5}, {2, -1}, {3, 4}, {4, 2.5}})));
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
