/*
 * Checks the scanner by draining it: a test builds one on a text, adds delimiters where it needs
 * them, and compares the tokens that come out. AllTokens runs the loop until NextToken returns
 * false and checks that the failing call empties the string it was handed.
 */
#include "tests/support/TextScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> AllTokens(CTextScanner& scanner)
{
    std::vector<std::string> tokens;
    CString token;
    while (scanner.NextToken(token)) tokens.push_back(token.str());
    EXPECT_TRUE(token.IsEmpty());
    return tokens;
}

}  // namespace

TEST(CTextScannerTest, RunsOfDelimitersSeparateOnceAndEndsGiveNoToken)
{
    CTextScanner scanner("  1   2 \t 3  ");
    scanner.SetDelimiters(" ");
    // The tab comes out as a token because only the blank is a delimiter here.
    EXPECT_EQ(AllTokens(scanner), (std::vector<std::string>{"1", "2", "\t", "3"}));
    // Starts filled, so the empty result proves that the failing call clears it.
    CString token("left over");
    EXPECT_FALSE(scanner.NextToken(token));  // stays at the end
    EXPECT_TRUE(token.IsEmpty());
}

TEST(CTextScannerTest, WithoutDelimitersTheWholeTextIsOneToken)
{
    CTextScanner scanner("a b\r\nc");
    scanner.SetDelimiters("");
    EXPECT_EQ(AllTokens(scanner), (std::vector<std::string>{"a b\r\nc"}));
    CTextScanner empty("");
    EXPECT_TRUE(AllTokens(empty).empty());
}

TEST(CTextScannerTest, DelimiterSetOnlyGrows)
{
    CTextScanner scanner("a,b;c d");
    scanner.SetDelimiters(",");
    scanner.SetDelimiters(";");
    scanner.SetDelimiters("");
    EXPECT_EQ(AllTokens(scanner), (std::vector<std::string>{"a", "b", "c d"}));
}

TEST(CTextScannerTest, HighBytesAreOrdinaryBytes)
{
    // "1 ideographic-space 2" and a delimiter byte of 0x80 or above.
    CTextScanner lines("\r\n\r\n1\xE3\x80\x80"
                       "2\n\n3\r");
    lines.SetDelimiters("\r\n");
    EXPECT_EQ(AllTokens(lines), (std::vector<std::string>{"1\xE3\x80\x80"
                                                          "2",
                                                          "3"}));
    // The literals are cut after each \xFF because b and c are hex digits and would be read into
    // the escape.
    CTextScanner high("a\xFF"
                      "b\xFF\xFF"
                      "c");
    high.SetDelimiters("\xFF");
    EXPECT_EQ(AllTokens(high), (std::vector<std::string>{"a", "b", "c"}));
}
