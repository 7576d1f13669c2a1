// The order of a sorted list: code page 936 bytes, pinyin for the common
// characters, with the characters the code page lacks after all others.
#include "platform/core/ChineseOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct OrderCase {
    const char* name;
    std::vector<const char*> sorted;  // the expected order
};

class ChineseOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ChineseOrderTest, SortsReversedAndShuffledInputIntoTheSameOrder)
{
    const std::vector<const char*>& expected = GetParam().sorted;
    std::vector<CString> items(expected.rbegin(), expected.rend());
    std::rotate(items.begin(), items.begin() + static_cast<long>(items.size() / 2), items.end());
    std::stable_sort(items.begin(), items.end(), ChineseListLess);
    std::vector<std::string> got;
    for (const CString& item : items) got.push_back(item.str());
    EXPECT_EQ(got, std::vector<std::string>(expected.begin(), expected.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChineseOrderTest,
    ::testing::Values(OrderCase{"Pinyin", {"乘法", "加法", "减法", "求逆"}},  // in UTF-8 bytes: 乘, 减, 加, 求
                      OrderCase{"LatinBeforeChinese", {"", "2", "GAUSS", "LU", "Lu", "lu", "分解"}},
                      OrderCase{"PrefixFirst", {"矩阵", "矩阵LU分解", "矩阵分解"}},
                      OrderCase{"OutsideTheCodePageLast", {"a", "齐", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"}},
                      OrderCase{"StrayBytesLast", {"求", "\x80", "\xC3"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ChineseSortKeyTest, IsTheCodePageBytesOfTheText)
{
    EXPECT_EQ(ChineseSortKey("乘a"), std::string("\xB3\xCB"
                                                 "a"));
    EXPECT_EQ(ChineseSortKey("😀"), std::string("\xFF\xF0\x9F\x98\x80"));
    EXPECT_EQ(ChineseSortKey("\xE4\xB9"), std::string("\xFF\xE4\xB9"));  // a character cut short
    EXPECT_EQ(ChineseSortKey(""), "");
}

TEST(ChineseSortKeyTest, EqualTextsAreNeitherBefore)
{
    EXPECT_FALSE(ChineseListLess("矩阵", "矩阵"));
    EXPECT_TRUE(ChineseListLess("矩阵", "矩阵 "));
}

}  // namespace
