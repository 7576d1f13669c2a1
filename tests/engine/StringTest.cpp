/*
 * Checks CString as a string of bytes: lengths count bytes and not characters, Format gives what
 * printf would, and trimming takes six ASCII white-space bytes from the ends and nothing else. The
 * trimming cases come from a table that gives one input and its three expected results; the other
 * tests build their strings in place.
 */
#include "base/String.h"

#include <gtest/gtest.h>

TEST(CStringTest, HoldsBytesIncludingMultiByteCharacters)
{
    const CString s("矩阵");  // two characters, six bytes of UTF-8
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_TRUE(CString().IsEmpty());
    // The cast picks the constructor from a C string; a null pointer has to give an empty string.
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(CString(std::string("a\0b", 3)).GetLength(), 3);  // counted, not zero-terminated
}

TEST(CStringTest, AppendsAndCompares)
{
    CString s("1 2");
    s += "\r\n";
    s += CString("3");
    s += '4';
    EXPECT_EQ(s, CString("1 2\r\n34"));
    EXPECT_NE(s, CString("1 2"));
    EXPECT_LT(CString("a"), CString("b"));
    EXPECT_EQ(CString("x") + CString("y"), CString("xy"));
}

TEST(CStringTest, FormatFollowsPrintfRules)
{
    CString s;
    s.Format("%f", 2.0);
    EXPECT_EQ(s.str(), "2.000000");
    s.Format("所耗费时间:%8.6f秒", 0.0);
    EXPECT_EQ(s.str(), "所耗费时间:0.000000秒");
    s.Format("< %d >\r\n%s", 3, "x");
    EXPECT_EQ(s.str(), "< 3 >\r\nx");
    // 5000 letters and two brackets make 5002 bytes, so output cut to a smaller fixed buffer would
    // show in the length.
    const std::string longText(5000, 'z');
    s.Format("[%s]", longText.c_str());
    EXPECT_EQ(s.GetLength(), 5002);
}

struct TrimCase {
    const char* input;
    const char* both;
    const char* left;
    const char* right;
};

class CStringTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(CStringTrimTest, TrimsTheSixWhiteSpaceBytesOnly)
{
    const TrimCase& c = GetParam();
    // Each call starts from a new CString, so one trimming cannot feed the next.
    EXPECT_EQ(CString(c.input).Trim().str(), c.both);
    EXPECT_EQ(CString(c.input).TrimLeft().str(), c.left);
    EXPECT_EQ(CString(c.input).TrimRight().str(), c.right);
}

// The bytes 0x85 and 0xA0 are spaces in Latin-1, so a test by locale might trim them. The literals
// are split because 1 and a are hex digits and would otherwise be read as part of the escape
// before them.
INSTANTIATE_TEST_SUITE_P(Cases, CStringTrimTest,
                         ::testing::Values(TrimCase{" \t\n\v\f\rx y\r\f\v\n\t ", "x y", "x y\r\f\v\n\t ",
                                                    " \t\n\v\f\rx y"},
                                           TrimCase{"   ", "", "", ""}, TrimCase{"", "", "", ""},
                                           // the ideographic space is no white space
                                           TrimCase{"\xE3\x80\x80"
                                                    "1 ",
                                                    "\xE3\x80\x80"
                                                    "1",
                                                    "\xE3\x80\x80"
                                                    "1 ",
                                                    "\xE3\x80\x80"
                                                    "1"},
                                           TrimCase{"\x85"
                                                    "a\xA0",
                                                    "\x85"
                                                    "a\xA0",
                                                    "\x85"
                                                    "a\xA0",
                                                    "\x85"
                                                    "a\xA0"}));
