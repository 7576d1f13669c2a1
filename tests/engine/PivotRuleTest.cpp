// The forward elimination's exchanges for small pivots: where the rule
// stands and what it buys. The determinants of small integer matrices of
// the kinds whose elimination meets pivots that are zero in exact
// arithmetic (digits, many zeros, repeated and nearly repeated rows) are
// compared with the exact value, and the triangular form's diagonal with
// the determinant.
#include "matrix/kernels/PivotRule.h"
#include "matrix/RealMatrix.h"
#include "tests/engine/EngineSupport.h"
#include "tests/support/ExactDeterminant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using testing_support::Bits;
using testing_support::FromFlat;
using testing_support::MakeMatrix;
using testing_support::ValueSource;

namespace {

constexpr double kBound = kernels::kLargestMultiplier;

// Row r of m, as a vector.
std::vector<double> Row(const CRealMatrix& m, int r)
{
    std::vector<double> row;
    for (int c = 0; c < m.GetColCount(); ++c) row.push_back(m.GetAt(r, c));
    return row;
}

TEST(PivotRuleTest, AMultiplierAtTheBoundIsTakenOneAboveItExchanges)
{
    ASSERT_EQ(kBound, 1048576.0);
    // Multiplier exactly 2^20: no exchange, the plain elimination's bits.
    CRealMatrix at = MakeMatrix({{1, 5}, {kBound, 3}});
    EXPECT_EQ(at.Determinant(), 3.0 - kBound * 5.0);
    EXPECT_EQ(Row(at, 0), (std::vector<double>{1, 5}));

    // One more: the larger row comes up and the sign changes.
    CRealMatrix above = MakeMatrix({{1, 5}, {kBound + 1, 3}});
    const double det = above.Determinant();
    EXPECT_EQ(Row(above, 0), (std::vector<double>{kBound + 1, 3}));
    EXPECT_NEAR(det, 1.0 * 3 - 5 * (kBound + 1), 1e-6);

    // The magnitude counts, not the sign.
    CRealMatrix negative = MakeMatrix({{1, 1}, {-2 * kBound, 1}});
    negative.Triangularize();
    EXPECT_EQ(Row(negative, 0), (std::vector<double>{-2 * kBound, 1}));
}

TEST(PivotRuleTest, TheLargestRowBelowComesUpAndANaNNeverDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Multipliers NaN, 1e10, 3e10 and -3e10: the first row of magnitude 3
    // is exchanged in, and the old first row is reduced by it.
    CRealMatrix m = MakeMatrix({{1e-10}, {nan}, {1}, {3}, {-3}});
    m.Triangularize();
    EXPECT_EQ(Row(m, 0)[0], 3.0);
    EXPECT_EQ(Row(m, 3)[0], 1e-10 - ((1.0 / 3.0) * 1e-10) * 3.0);

    // Below a NaN pivot every multiplier is NaN: the triangular form takes
    // the step as it stands.
    CRealMatrix n = MakeMatrix({{nan, 1}, {5, 2}});
    n.Triangularize();
    EXPECT_EQ(Row(n, 0)[1], 1.0);
    EXPECT_TRUE(std::isnan(Row(n, 1)[1]));
}

TEST(PivotRuleTest, DecomposeLUStillMakesNoExchange)
{
    CRealMatrix a = MakeMatrix({{1e-10, 1}, {1, 1}}), L, U;
    ASSERT_EQ(a.DecomposeLU(L, U), TRUE);
    EXPECT_EQ(L.GetAt(1, 0), 1.0 / 1e-10);
    EXPECT_EQ(U.GetAt(0, 0), 1e-10);
    EXPECT_EQ(U.GetAt(1, 1), 1.0 - 1.0 * (1.0 / 1e-10));
}

// A family of n x n integer matrices.
struct Family {
    const char* name;
    std::function<std::vector<double>(ValueSource&, int)> make;
};

std::vector<double> Digits(ValueSource& v, int n, int zeroPercent)
{
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (double& x : a) x = v.Pick(100) < zeroPercent ? 0.0 : static_cast<double>(v.Pick(10));
    return a;
}

// Row `to` becomes a copy of row `from`, with one entry off by one if nearly.
void RepeatRow(ValueSource& v, std::vector<double>& a, int n, bool nearly)
{
    const int from = v.Pick(n), to = v.Pick(n);
    for (int k = 0; k < n; ++k) a[static_cast<std::size_t>(to) * n + k] = a[static_cast<std::size_t>(from) * n + k];
    if (nearly) a[static_cast<std::size_t>(to) * n + v.Pick(n)] += v.Pick(2) ? 1.0 : -1.0;
}

const Family kFamilies[] = {
    {"Digits", [](ValueSource& v, int n) { return Digits(v, n, 0); }},
    {"MostlyZeros",
     [](ValueSource& v, int n) {
         auto a = Digits(v, n, 70);
         for (double& x : a) x = v.Pick(2) ? -x : x;
         return a;
     }},
    {"RepeatedRows",
     [](ValueSource& v, int n) {
         auto a = Digits(v, n, 20);
         RepeatRow(v, a, n, false);
         return a;
     }},
    {"NearlyRepeatedRows",
     [](ValueSource& v, int n) {
         auto a = Digits(v, n, 0);
         RepeatRow(v, a, n, true);
         RepeatRow(v, a, n, true);
         return a;
     }},
    {"ZerosAndNearRepeats",
     [](ValueSource& v, int n) {
         auto a = Digits(v, n, 50);
         RepeatRow(v, a, n, v.Pick(2) == 0);
         RepeatRow(v, a, n, true);
         return a;
     }},
};

void PrintTo(const Family& family, std::ostream* out)
{
    *out << family.name;
}

class ExactDeterminantTest : public ::testing::TestWithParam<Family> {};

TEST_P(ExactDeterminantTest, WithinABillionthOfHadamardsBound)
{
    ValueSource values(20261225);
    for (int n = 1; n <= 8; ++n)
        for (int sample = 0; sample < 500; ++sample) {
            const std::vector<double> a = GetParam().make(values, n);
            CRealMatrix d(n, n);
            for (int k = 0; k < n * n; ++k) d.SetAt(k / n, k % n, a[static_cast<std::size_t>(k)]);
            CRealMatrix t = d;
            const double exact = static_cast<double>(exact::Determinant(a, n));
            const double tolerance = 1e-9 * exact::HadamardBound(a, n);
            const double det = d.Determinant();
            ASSERT_LE(std::fabs(det - exact), tolerance) << n << " x " << n << ", sample " << sample;

            // The triangular form's diagonal: the same pivots, the same
            // product up to the sign of the exchanges.
            t.Triangularize();
            double product = 1.0;
            for (int i = 0; i < n; ++i) product = product * t.GetAt(i, i);
            ASSERT_LE(std::fabs(std::fabs(product) - std::fabs(exact)), tolerance) << n << " x " << n;
            if (det != 0.0) {
                ASSERT_EQ(Bits(std::fabs(product)), Bits(std::fabs(det))) << n << " x " << n;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Families, ExactDeterminantTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& p) { return std::string(p.param.name); });

}  // namespace
