/*
 * Checks the conversions between text and numbers in both directions: reals and counts read from a
 * field, and reals written as "%9.4f" text. Expected results come either from tables of
 * hand-picked cases or from the C library run in the "C" locale, which serves as the reference for
 * random input. Values read are mostly compared by bit pattern, so 0.0 and -0.0 count as different
 * results, while written fields are compared as strings. The last test repeats a sample of both
 * directions under a decimal-comma locale and must put the process locale back when it ends.
 */
#include "matrix/NumberText.h"
#include "base/CLocale.h"
#include "matrix/RealMatrix.h"
#include "tests/engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

using testing_support::Bits;

namespace {

// The C library's own conversion in the "C" locale, the reference.
double CLibraryAtof(const std::string& text)
{
    // Works on a copy because letters are replaced in place: "2d1" becomes "2e1" and reads as 20.
    // The loop starts at 1 so that copy[i - 1] exists, and a d with no digit or point before it
    // stays as it is.
    std::string copy = text;
    // atof's grammar takes d and D as exponent letters; glibc's strtod does
    // not, so they become e where they stand as exponent letters.
    for (std::size_t i = 1; i < copy.size(); ++i)
        if ((copy[i] == 'd' || copy[i] == 'D') &&
            (std::isdigit(static_cast<unsigned char>(copy[i - 1])) || copy[i - 1] == '.'))
            copy[i] = 'e';
    // The locale is passed explicitly, so the process locale has no influence here. The null end
    // pointer means that trailing text is ignored and not reported.
    return strtod_l(copy.c_str(), nullptr, TheCLocale());
}

std::string CLibraryFixed(double v)
{
    // snprintf takes its decimal point from the current locale and has no argument for it, so this
    // guard has to be alive during the call.
    ScopedCLocale c;
    // The longest text is that of the largest negative magnitude: a sign, 309 integer digits, the
    // point and 4 decimals make 315 bytes, plus the terminator.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%9.4f", v);
    return buffer;
}

std::string Fixed(double v)
{
    // Append adds to what the string already holds, so starting from an empty one leaves just the
    // field.
    std::string out;
    numtext::FixedFormatter().Append(out, v);
    return out;
}

struct RealCase {
    const char* field;
    double expected;
};

class TextToRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(TextToRealTest, ConvertsTheLongestNumberPrefix)
{
    const RealCase& c = GetParam();
    // Comparing bits is what separates the "-0" case from zero; == on doubles would accept either
    // sign.
    EXPECT_EQ(Bits(numtext::TextToReal(c.field)), Bits(c.expected)) << '"' << c.field << '"';
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// An exponent letter without digits is not part of the number, so "1e+" gives 1. The two cases
// around 2.47e-324 sit on either side of half the smallest subnormal: the one ending in 328 rounds
// up to it, the one ending in 327 down to zero. The literal before "2" is split because the
// hexadecimal escape would otherwise take in the 2 as another digit.
INSTANTIATE_TEST_SUITE_P(
    Grammar, TextToRealTest,
    ::testing::Values(RealCase{"12abc", 12}, RealCase{"1,5", 1}, RealCase{".5", 0.5}, RealCase{"-3.", -3},
                      RealCase{"2d1", 20}, RealCase{"1e", 1}, RealCase{"1+5", 1}, RealCase{"abc", 0}, RealCase{"", 0},
                      RealCase{"1e3", 1000}, RealCase{"1D3", 1000}, RealCase{"1E+3", 1000}, RealCase{"25d-1", 2.5},
                      RealCase{"1e+", 1}, RealCase{"1e-x", 1}, RealCase{"1.5.5", 1.5}, RealCase{".", 0},
                      RealCase{"-.", 0}, RealCase{"+.5", 0.5}, RealCase{"--1", 0}, RealCase{"-0", -0.0},
                      RealCase{"-0.0e5", -0.0}, RealCase{" \t\v\f\r\n 7", 7}, RealCase{"0x10", 0}, RealCase{"inf", 0},
                      RealCase{"nan", 0}, RealCase{"infinity", 0},
                      RealCase{"1\xE3\x80\x80"
                               "2",
                               1},
                      RealCase{"\xEF\xBC\x91", 0},  // full-width 1
                      RealCase{"0.1", 0.1}, RealCase{"1e16", 1e16}, RealCase{"-1e-300", -1e-300},
                      // beyond the range of double, and below it
                      RealCase{"1e309", kInf}, RealCase{"-1e309", -kInf}, RealCase{"1d400", kInf},
                      RealCase{"1e99999999999999999999", kInf}, RealCase{"1e-400", 0.0}, RealCase{"-1e-400", -0.0},
                      RealCase{"1d-400", 0.0}, RealCase{"4.9406564584124654e-324", 4.9406564584124654e-324},
                      RealCase{"2.4703282292062328e-324", 4.9406564584124654e-324},
                      RealCase{"2.4703282292062327e-324", 0.0},
                      RealCase{"2.2250738585072011e-308", 2.2250738585072011e-308},
                      RealCase{"1.7976931348623157e308", 1.7976931348623157e308},
                      RealCase{"1.7976931348623159e308", kInf}, RealCase{"0e999999", 0.0}));

TEST(TextToRealTest, LongDigitStringsRoundCorrectly)
{
    // 401 digits before the point, scaled back to 1 by the exponent
    const std::string many = "1" + std::string(400, '0') + "e-400";
    // The digits alone stand for 10^400, which is beyond a double, so the exponent has to be taken
    // into account before the value is rounded or limited.
    EXPECT_EQ(numtext::TextToReal(many), 1.0);
    const std::string longD = "3" + std::string(100, '3') + "d-101";
    EXPECT_EQ(Bits(numtext::TextToReal(longD)), Bits(CLibraryAtof(longD)));
}

TEST(TextToRealTest, MatchesTheCLibraryOnRandomFields)
{
    // The fixed seed gives the same fields on each run, so a failing field can be reproduced.
    std::mt19937 engine(20261222);
    auto pick = [&](int n) { return static_cast<int>(engine() % static_cast<unsigned>(n)); };
    const char* signs[] = {"", "-", "+"};
    const char* letters[] = {"e", "E", "d", "D"};
    for (int trial = 0; trial < 20000; ++trial) {
        std::string field = signs[pick(3)];
        // Zero digits are possible here and in the fraction, so fields without any number, such as
        // "-" or ".e5", occur too and must read as the C library reads them.
        const int intDigits = pick(20);
        for (int i = 0; i < intDigits; ++i) field += static_cast<char>('0' + pick(10));
        if (pick(2)) {
            field += '.';
            const int fraction = pick(25);
            for (int i = 0; i < fraction; ++i) field += static_cast<char>('0' + pick(10));
        }
        if (pick(2)) {
            field += letters[pick(4)];
            field += signs[pick(3)];
            // About half the exponents stay below 30; the others reach 699 and so also drive
            // values into overflow and underflow.
            field += std::to_string(pick(2) ? pick(30) : pick(700));
        }
        if (pick(4) == 0) field += "z1";  // trailing text (no x: strtod would read hexadecimal)
        const double ours = numtext::TextToReal(field);
        const double reference = CLibraryAtof(field);
        ASSERT_EQ(Bits(ours), Bits(reference)) << '"' << field << '"';
    }
}

struct CountCase {
    const char* field;
    int expected;
};

class TextToCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(TextToCountTest, ReadsSignAndDigits)
{
    EXPECT_EQ(numtext::TextToCount(GetParam().field), GetParam().expected) << GetParam().field;
}

// Reading stops at the first character that is not a digit, so "2.9" gives 2. Counts outside the
// range of an int are held at its nearest limit instead of wrapping. The lower limit is written as
// -2147483647 - 1 because 2147483648 does not fit an int literal.
INSTANTIATE_TEST_SUITE_P(Cases, TextToCountTest,
                         ::testing::Values(CountCase{"12", 12}, CountCase{" -3x", -3}, CountCase{"+7", 7},
                                           CountCase{"", 0}, CountCase{"x", 0}, CountCase{"2.9", 2},
                                           CountCase{"2147483647", 2147483647},
                                           CountCase{"-2147483648", -2147483647 - 1},
                                           CountCase{"99999999999999999999", 2147483647},
                                           CountCase{"-99999999999999999999", -2147483647 - 1}));

struct FixedCase {
    double value;
    const char* text;
};

class FixedFormatTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedFormatTest, WritesNineFourFields)
{
    EXPECT_EQ(Fixed(GetParam().value), GetParam().text);
}

// 0.03125 and 0.09375 are exact in binary and lie halfway between two texts, so they show rounding
// to the even last digit: 0.0312 and 0.0938. Nine is only a minimum width, as the ten characters
// of 12345.6780 show, and the sign survives on a zero, a value rounded to zero and a NaN.
INSTANTIATE_TEST_SUITE_P(Cases, FixedFormatTest,
                         ::testing::Values(FixedCase{0.0, "   0.0000"}, FixedCase{-0.0, "  -0.0000"},
                                           FixedCase{-0.00004, "  -0.0000"}, FixedCase{1.0, "   1.0000"},
                                           FixedCase{-2.5, "  -2.5000"}, FixedCase{1234.5, "1234.5000"},
                                           FixedCase{12345.678, "12345.6780"}, FixedCase{0.03125, "   0.0312"},
                                           FixedCase{0.09375, "   0.0938"}, FixedCase{kInf, "      inf"},
                                           FixedCase{-kInf, "     -inf"},
                                           FixedCase{std::numeric_limits<double>::quiet_NaN(), "      nan"},
                                           FixedCase{-std::numeric_limits<double>::quiet_NaN(), "     -nan"}));

TEST(FixedFormatTest, MatchesTheCLibraryOnRandomValues)
{
    std::mt19937_64 engine(7);
    for (int trial = 0; trial < 20000; ++trial) {
        const double v = testing_support::FromBits(engine());
        ASSERT_EQ(Fixed(v), CLibraryFixed(v)) << std::hexfloat << v;
    }
    // 309 integer digits, the point and 4 decimals: the field grows far past its minimum width of
    // 9.
    EXPECT_EQ(Fixed(1.7976931348623157e308).size(), 314u);
}

// The foreseen width, and the text written in place, against "%9.4f".
::testing::AssertionResult FieldLikeTheCLibrary(double v)
{
    const std::string expected = CLibraryFixed(v);
    const numtext::FixedFields fields;
    // The width is tested first, so a wrong one is reported before anything is written to a buffer
    // sized from the expected text.
    if (fields.Width(v) != expected.size())
        return ::testing::AssertionFailure()
               << std::hexfloat << v << ": width " << fields.Width(v) << ", \"" << expected << '"';
    // The extra '#' is a sentinel. For 1.0 the buffer has 10 bytes and must end up as nine
    // characters of text followed by the untouched '#', which shows that nothing was written past
    // the field, not even a terminator.
    std::string out(expected.size() + 1, '#');
    const char* end = fields.Write(out.data(), v);
    if (end != out.data() + expected.size() || out != expected + "#")
        return ::testing::AssertionFailure()
               << std::hexfloat << v << ": wrote \"" << out << "\", \"" << expected << '"';
    // The appending formatter is held to the same text, so the two ways of writing a field cannot
    // drift apart.
    if (Fixed(v) != expected)
        return ::testing::AssertionFailure() << std::hexfloat << v << ": appended \"" << Fixed(v) << '"';
    return ::testing::AssertionSuccess();
}

TEST(FixedFieldsTest, SpecialValues)
{
    const double kMax = std::numeric_limits<double>::max();
    const double kTiny = std::numeric_limits<double>::denorm_min();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The list includes 9.2233720368547758e18, which is 2^63 and just past a signed 64-bit
    // integer, as well as 1e22, which a double holds exactly, and 1e23, which it does not. The
    // FromBits value is a negative NaN with a payload.
    for (const double v : {0.0,
                           -0.0,
                           -0.00004,
                           0.00004,
                           0.00005,
                           -0.00005,
                           0.00015,
                           1e300,
                           -1e300,
                           kMax,
                           -kMax,
                           kTiny,
                           -kTiny,
                           2.2250738585072009e-308,
                           -1e-310,
                           kInf,
                           -kInf,
                           kNaN,
                           -kNaN,
                           std::numeric_limits<double>::signaling_NaN(),
                           testing_support::FromBits(0xFFF0000000000123u),
                           999999999999999.875,
                           1e15,
                           -1e15,
                           1e16,
                           9.2233720368547758e18,
                           1e22,
                           1e23})
        EXPECT_TRUE(FieldLikeTheCLibrary(v));
}

TEST(FixedFieldsTest, WidthsAroundEveryPowerOfTen)
{
    // Where the text gains an integer digit: 9.99995 rounds up to 10.0000.
    for (int k = 0; k <= 17; ++k) {
        // For k = 1 the centres are 9.99995 and 10. At k = 17 neighbouring doubles are 16 apart,
        // so the subtraction changes nothing and both centres are 10^17.
        const double near[] = {std::pow(10.0, k) - 0.00005, std::pow(10.0, k)};
        for (double centre : near) {
            double v = centre;
            // Stepping 40 doubles down and then testing 80 upwards covers both sides of the
            // centre, including the exact value where the width changes.
            for (int step = 0; step < 40; ++step) v = std::nextafter(v, 0.0);
            for (int step = 0; step < 80; ++step, v = std::nextafter(v, HUGE_VAL)) {
                ASSERT_TRUE(FieldLikeTheCLibrary(v));
                // The negative needs its own check, since a sign may use up padding or widen the
                // field: 1234.5 and -1234.5 take 9 and 10 characters.
                ASSERT_TRUE(FieldLikeTheCLibrary(-v));
            }
        }
    }
}

TEST(FixedFieldsTest, MatchTheCLibraryOnLargeRandomSets)
{
    std::mt19937_64 engine(20261222);
    // Every bit pattern: all exponents, subnormals, infinities, NaN payloads.
    for (int trial = 0; trial < 40000; ++trial) ASSERT_TRUE(FieldLikeTheCLibrary(testing_support::FromBits(engine())));
    // The magnitudes of matrices: a full mantissa scaled by 1e-6 to 1e16.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The remainder is cast to double before 6 is subtracted; in unsigned arithmetic 0 - 6 would
    // wrap to a huge exponent.
    for (int trial = 0; trial < 400000; ++trial)
        ASSERT_TRUE(FieldLikeTheCLibrary(unit(engine) * std::pow(10.0, static_cast<double>(engine() % 23) - 6.0)));
    // Exactly halfway between two four-decimal texts: odd multiples of
    // 1/32, which round to the even last digit; and other short binary
    // fractions k / 2^m just beside such points.
    for (int trial = 0; trial < 400000; ++trial) {
        const double sign = engine() % 2 ? -1.0 : 1.0;
        // Shifting by 16 to 55 leaves at most 48 bits, which a double holds exactly, and setting
        // the lowest bit makes the number odd. Dividing by 32 is exact as well, so the tie is a
        // true one.
        const auto odd = static_cast<double>((engine() >> (16 + engine() % 40)) | 1u);
        ASSERT_TRUE(FieldLikeTheCLibrary(sign * odd / 32.0));
        // At most 53 bits remain after the shift, the precision of a double, so neither the cast
        // nor the scaling by a power of two rounds.
        const auto k = static_cast<double>(engine() >> (11 + engine() % 50));
        ASSERT_TRUE(FieldLikeTheCLibrary(sign * std::ldexp(k, -static_cast<int>(5 + engine() % 30))));
    }
}

struct PrefixCase {
    const char* text;
    double value;
    std::size_t stop;  // bytes of the number
};

class ReadRealPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(ReadRealPrefixTest, ReadsAsFarAsTheNumberReaches)
{
    const PrefixCase& c = GetParam();
    const std::string text = c.text;
    const char* stop = nullptr;
    const double value = numtext::ReadRealPrefix(text.data(), text.data() + text.size(), stop);
    EXPECT_EQ(Bits(value), Bits(c.value)) << '"' << c.text << '"';
    // When there is no number, as in "--1", the stop must be the start of the text: neither sign
    // is consumed.
    EXPECT_EQ(stop - text.data(), static_cast<std::ptrdiff_t>(c.stop)) << '"' << c.text << '"';
    // Any field that ends at or after the stop converts the same.
    for (std::size_t end = c.stop; end <= text.size(); ++end)
        EXPECT_EQ(Bits(numtext::TextToReal(std::string_view(text).substr(0, end))), Bits(c.value))
            << '"' << c.text << '"';
}

// An incomplete exponent is left unread, so "1e" stops after 1 byte, and a second exponent is not
// taken, so "1e5d3" stops after 3. A number out of range is still consumed whole: "1e999 " gives
// infinity with the stop at 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRealPrefixTest,
    ::testing::Values(PrefixCase{"12abc", 12, 2}, PrefixCase{"1e", 1, 1}, PrefixCase{"1e+5x", 1e5, 4},
                      PrefixCase{"2d1 3", 20, 3}, PrefixCase{"1d", 1, 1}, PrefixCase{"1D-2", 0.01, 4},
                      PrefixCase{"1e5d3", 1e5, 3}, PrefixCase{"1.5d-3z", 1.5e-3, 6}, PrefixCase{"-", 0, 0},
                      PrefixCase{"--1", 0, 0}, PrefixCase{"+-1", 0, 0}, PrefixCase{".5.", 0.5, 2},
                      PrefixCase{".", 0, 0}, PrefixCase{".e5", 0, 0}, PrefixCase{"-.5e", -0.5, 3},
                      PrefixCase{"5. 6", 5, 2}, PrefixCase{"1e999 ", kInf, 5}, PrefixCase{"-1d999", -kInf, 6},
                      PrefixCase{"1e-999", 0.0, 6}, PrefixCase{"-0", -0.0, 2}, PrefixCase{"inf", 0, 0},
                      PrefixCase{"nan", 0, 0}, PrefixCase{"0x10", 0, 1}, PrefixCase{"1\t2", 1, 1},
                      PrefixCase{"7\xE3\x80\x80"
                                 "8",
                                 7, 1},
                      PrefixCase{"", 0, 0}));

// Qt sets the process locale from the environment; under a decimal-comma
// locale the engine and CString::Format must still write and read points.
TEST(LocaleIndependenceTest, DecimalCommaLocaleChangesNoByte)
{
    // The string returned by setlocale may be overwritten by the next call, so it is copied before
    // the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the locale de_DE.UTF-8 is missing; the test command generates it";
    char probe[16];
    // Confirms that the comma is really in force; otherwise the checks below would pass without
    // testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale does not use a decimal comma; the test proves nothing";

    EXPECT_EQ(numtext::TextToReal("1.5"), 1.5);
    EXPECT_EQ(numtext::TextToReal("1,5"), 1.0);
    EXPECT_EQ(numtext::TextToReal("1e999"), kInf);
    EXPECT_EQ(Bits(numtext::TextToReal("2.5e-320")), Bits(2.5e-320));
    EXPECT_EQ(Fixed(-2.5), "  -2.5000");
    CString s;
    s.Format("%f|%8.6f", 2.0, 0.125);
    EXPECT_EQ(s.str(), "2.000000|0.125000");
    CRealMatrix m;
    m.ParseText("1.5 -2.25\r\n1e3 .5", " ", TRUE);
    // Each field is 9 wide and the separator adds one more space, hence three spaces before
    // -2.2500.
    EXPECT_EQ(m.FormatText(" ", TRUE).str(), "   1.5000   -2.2500\r\n1000.0000    0.5000");
    // the locale of the thread is back to the process locale afterwards
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");

    // The locale belongs to the whole process, so later tests would inherit the comma. The checks
    // after the switch are EXPECTs, which carry on after a failure, so this line is still reached.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
