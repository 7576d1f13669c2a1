/*
 * Checks the text form of CRealMatrix in both directions. ParseText is tried by lines, where the
 * first row sets the width, and in the flat form, where two leading counts set the shape;
 * FormatText is tried with and without line breaks. Tables of cases hold the rules, FlatOf turns
 * their rows into the expected matrix, and SameBits compares parsed values bit for bit, so that
 * -0.0 and 0.0 differ.
 */
#include "matrix/RealMatrix.h"
#include "tests/engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::MakeMatrix;
using testing_support::SameBits;

namespace {

using Rows = std::vector<std::vector<double>>;

// The width is passed separately because it cannot be read from an empty list of rows: no rows and
// 3 columns is a 0 x 3 matrix. Each row must hold at least cols values.
oracle::Flat FlatOf(const Rows& rows, int cols)
{
    oracle::Flat f(static_cast<int>(rows.size()), cols);
    for (int i = 0; i < f.rows; ++i)
        for (int j = 0; j < cols; ++j) f.at(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    return f;
}

struct ParseCase {
    const char* name;
    std::string text;
    int cols;
    Rows rows;
};

class LineFormParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LineFormParseTest, BuildsTheMatrix)
{
    const ParseCase& c = GetParam();
    CRealMatrix m;
    EXPECT_TRUE(m.ParseText(c.text, " ", TRUE));
    EXPECT_TRUE(SameBits(m, FlatOf(c.rows, c.cols)));
}

// The first row sets the width: after 1 2 3, the row 4 5 gets a zero and 6 7 8 9 loses its 9. A
// line with no characters vanishes, but one of blanks or tabs ends the matrix. Only the blank
// separates here, so 1, tab, 2, tab, 3 is one field that reads as its leading number 1, while a
// tab between blanks is a field of its own and reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineFormParseTest,
    ::testing::Values(ParseCase{"OneLine", "1 2 3", 3, {{1, 2, 3}}},
                      ParseCase{"ShortAndLongRows", "1 2 3\r\n4 5\r\n6 7 8 9", 3, {{1, 2, 3}, {4, 5, 0}, {6, 7, 8}}},
                      ParseCase{"BlankLineEndsTheMatrix", "1 2\r\n3 4\r\n  \r\n5 6", 2, {{1, 2}, {3, 4}}},
                      ParseCase{"BlanksAndTabsEndTheMatrix", "1 2\n \t \n5 6", 2, {{1, 2}}},
                      ParseCase{"RunsOfBlanksAndEnds", "  1   2 ", 2, {{1, 2}}},
                      ParseCase{"EmptyLinesVanish", "\r\n\r\n1\r\n\r\n\n\r2\n", 1, {{1}, {2}}},
                      ParseCase{"AnyMixOfLineEnds", "1\r2\n3\r\n4\n\r5", 1, {{1}, {2}, {3}, {4}, {5}}},
                      ParseCase{"TabsJoinFields", "1\t2\t3\r\n4\t5\t6", 1, {{1}, {4}}},
                      ParseCase{"LoneTabIsAColumn", "1 \t 2", 3, {{1, 0, 2}}},
                      ParseCase{"DecimalCommaIsNoNumber", "1,5 2", 2, {{1, 2}}},
                      ParseCase{"ExponentForms", "1e3 1D3 1e", 3, {{1000, 1000, 1}}},
                      ParseCase{"IdeographicSpaceSeparatesNothing",
                                "1\xE3\x80\x80"
                                "2 3",
                                2,
                                {{1, 3}}},
                      ParseCase{"ChineseTextIsZero", "矩阵 2", 2, {{0, 2}}},
                      ParseCase{"SurplusDropped", "1 2 3\r\n4 5 6 7", 3, {{1, 2, 3}, {4, 5, 6}}},
                      ParseCase{"MissingAreZero", "1 2 3\r\n4", 3, {{1, 2, 3}, {4, 0, 0}}},
                      ParseCase{"Prompt", "请输入 m*n型 矩阵一:", 3, {{0, 0, 0}}},
                      ParseCase{"NegativeZeroKept", "-0 0", 2, {{-0.0, 0.0}}},
                      // No line is collected: a 0 x 0 matrix.
                      ParseCase{"OnlyLineBreaks", "\r\n\n\r", 0, {}}, ParseCase{"FirstLineBlank", " \t\r\n1 2", 0, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return p.param.name; });

TEST(ParseTextTest, EmptyTextFailsAndChangesNothing)
{
    CRealMatrix m;
    EXPECT_FALSE(m.ParseText("", " ", TRUE));
    // A new matrix is 1 x 1 and holds zero; the failed parse has to leave it so.
    EXPECT_TRUE(SameBits(m, MakeMatrix({{0}})));
    CRealMatrix n = MakeMatrix({{1, 2}});
    EXPECT_FALSE(n.ParseText("", " ", FALSE));
    EXPECT_TRUE(SameBits(n, MakeMatrix({{1, 2}})));
}

TEST(ParseTextTest, OtherDelimiterSets)
{
    CRealMatrix m;
    EXPECT_TRUE(m.ParseText("1,2;3\r\n4", ",;", TRUE));
    EXPECT_TRUE(SameBits(m, MakeMatrix({{1, 2, 3}, {4, 0, 0}})));
    EXPECT_TRUE(m.ParseText("1 2\r\n3", "", TRUE));  // each line one field
    EXPECT_TRUE(SameBits(m, MakeMatrix({{1}, {3}})));
}

TEST(ParseTextTest, FlatForm)
{
    CRealMatrix m;
    EXPECT_TRUE(m.ParseText("2 2 1 2 3 4 5", " ", FALSE));
    EXPECT_TRUE(SameBits(m, MakeMatrix({{1, 2}, {3, 4}})));
    EXPECT_TRUE(m.ParseText("2 3 1 2", " ", FALSE));
    EXPECT_TRUE(SameBits(m, MakeMatrix({{1, 2, 0}, {0, 0, 0}})));
    // With the line breaks among the delimiters the flat form runs across lines: 1 and 2 are the
    // counts, and 3 4 is the single row.
    EXPECT_TRUE(m.ParseText("1 2\r\n3 4", " \r\n", FALSE));
    EXPECT_TRUE(SameBits(m, MakeMatrix({{3, 4}})));
    EXPECT_TRUE(m.ParseText("0 4 1 2", " ", FALSE));
    EXPECT_EQ(m.GetRowCount(), 0);
    EXPECT_EQ(m.GetColCount(), 4);
    EXPECT_TRUE(m.ParseText("x", " ", FALSE));  // no counts: 0 x 0
    EXPECT_EQ(m.GetRowCount(), 0);
    EXPECT_EQ(m.GetColCount(), 0);
}

TEST(ParseTextTest, FlatFormRefusesCountsWithoutAnArray)
{
    // After such a refusal the matrix keeps the counts it read but has no array, so the counts
    // alone do not show that there are values to read. In the second case the counts multiply to
    // about 4.6e18 values, and at 8 bytes each that is past what 64 bits can count.
    CRealMatrix m;
    EXPECT_FALSE(m.ParseText("-2 3 1 2", " ", FALSE));
    EXPECT_EQ(m.GetRowCount(), -2);
    EXPECT_EQ(m.GetColCount(), 3);
    EXPECT_EQ(m.Data(), nullptr);
    EXPECT_FALSE(m.ParseText("2147483647 2147483647 1", " ", FALSE));
    EXPECT_EQ(m.Data(), nullptr);
}

struct FormatCase {
    const char* name;
    Rows rows;
    int cols;
    const char* delims;
    BOOL byLines;
    std::string text;
};

class FormatTextTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTextTest, WritesNineCharacterFields)
{
    const FormatCase& c = GetParam();
    const CRealMatrix m = testing_support::FromFlat(FlatOf(c.rows, c.cols));
    EXPECT_EQ(m.FormatText(c.delims, c.byLines).str(), c.text);
}

// A field is at least nine characters wide with four decimals and grows when the number needs
// more: 12345.6780 takes ten and, without a delimiter, touches its neighbour. Delimiters and line
// breaks stand only between items, so three rows without columns give two line breaks. In the flat
// form the delimiter also stands between rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTextTest,
    ::testing::Values(
        FormatCase{
            "WorkedExampleLines", {{1, -2.5}, {1234.5, 0}}, 2, " ", TRUE, "   1.0000   -2.5000\r\n1234.5000    0.0000"},
        FormatCase{"WorkedExampleNoDelimiter",
                   {{1, -2.5}, {1234.5, 0}},
                   2,
                   "",
                   TRUE,
                   "   1.0000  -2.5000\r\n1234.5000   0.0000"},
        FormatCase{
            "WorkedExampleFlat", {{1, -2.5}, {1234.5, 0}}, 2, " ", FALSE, "   1.0000   -2.5000 1234.5000    0.0000"},
        FormatCase{"Zero", {{0}}, 1, " ", TRUE, "   0.0000"},
        FormatCase{"TinyNegative", {{-0.00004}}, 1, " ", TRUE, "  -0.0000"},
        FormatCase{"WideFieldRunsIntoTheLast", {{1, 12345.678}}, 2, "", TRUE, "   1.000012345.6780"},
        FormatCase{"SeveralDelimiterBytes", {{1, 2}}, 2, ", ", TRUE, "   1.0000,    2.0000"},
        FormatCase{"NoRows", {}, 3, " ", TRUE, ""},
        FormatCase{"RowsWithoutColumns", {{}, {}, {}}, 0, " ", TRUE, "\r\n\r\n"}),
    [](const ::testing::TestParamInfo<FormatCase>& p) { return p.param.name; });

TEST(FormatTextTest, WorkedExampleLengths)
{
    // Four fields of nine characters make 36. By lines, two blanks and one two-byte line break
    // bring 40; flat, three blanks bring 39.
    const CRealMatrix m = MakeMatrix({{1, -2.5}, {1234.5, 0}});
    EXPECT_EQ(m.FormatText(" ", TRUE).GetLength(), 40);
    EXPECT_EQ(m.FormatText(" ", FALSE).GetLength(), 39);
}

}  // namespace
