// The default thread count's inputs: cgroup CPU quotas, read from a tree
// of files built here, and the VELTRANE_THREADS setting.
#include "matrix/kernels/CpuBudget.h"
#include "tests/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// A result of 0 means no limit, which malformed text, a zero period and a zero or negative quota
// give as well.
TEST(CpuBudgetTest, ACpuMaxTextGrantsItsQuotaOverItsPeriodRoundedUp)
{
    // 150000 over 100000 is 1.5 and rounds up to 2; 50000 gives 0.5 and becomes 1. A quota without
    // a period is still accepted, and one too large for an integer ends at 1 << 20 instead of
    // overflowing.
    const std::pair<const char*, int> cases[] = {
        {"max 100000\n", 0},
        {"max", 0},
        {"200000 100000\n", 2},
        {"150000 100000", 2},
        {"50000 100000", 1},
        {"100000", 1},
        {"1600000 100000", 16},
        {"  300000   100000  ", 3},
        {"0 100000", 0},
        {"200000 0", 0},
        {"", 0},
        {"-1 100000", 0},
        {"abc 100000", 0},
        {"200000 x", 0},
        {"99999999999999999999999 1", 1 << 20},
    };
    for (const auto& [text, cpus] : cases) EXPECT_EQ(kernels::CpusFromCpuMax(text), cpus) << '"' << text << '"';
}

// Quota and period come as two texts here, and -1 stands for no quota; 250000 over 100000 is 2.5,
// hence 3.
TEST(CpuBudgetTest, CfsQuotaTextsGrantTheSame)
{
    EXPECT_EQ(kernels::CpusFromCfsQuota("-1\n", "100000\n"), 0);
    EXPECT_EQ(kernels::CpusFromCfsQuota("400000\n", "100000\n"), 4);
    EXPECT_EQ(kernels::CpusFromCfsQuota("250000", "100000"), 3);
    EXPECT_EQ(kernels::CpusFromCfsQuota("", "100000"), 0);
}

// Builds a small cgroup tree in a temporary directory, so the results do not depend on the
// machine's own quotas. GoogleTest makes a new fixture for each test, so no files carry over.
class CgroupTreeTest : public ::testing::Test {
protected:
    void Write(const std::string& relative, const std::string& text) const { m_root.Write(relative, text); }
    int Limit(const std::string& selfCgroup) const
    {
        return kernels::CgroupCpuLimit(m_root.Path().string(), selfCgroup);
    }

    testing_support::TemporaryDirectory m_root{"veltrane-cgroup"};
};

TEST_F(CgroupTreeTest, TheTightestQuotaOnTheWayToTheRootCounts)
{
    Write("a/cpu.max", "300000 100000\n");
    Write("a/b/cpu.max", "max 100000\n");
    EXPECT_EQ(Limit("0::/a/b\n"), 3);  // the parent's quota binds the child
    // 1.2 rounds up to 2, now tighter than the parent's 3.
    Write("a/b/cpu.max", "120000 100000\n");
    EXPECT_EQ(Limit("0::/a/b\n"), 2);
    Write("cpu.max", "100000 100000\n");  // a container's own root
    EXPECT_EQ(Limit("0::/a/b\n"), 1);
}

TEST_F(CgroupTreeTest, NoQuotaWhereNoneIsSetOrReadable)
{
    Write("a/cpu.max", "max 100000\n");
    // The root has no cpu.max in this test, and the last entry's path lacks its leading slash.
    const char* cases[] = {"0::/a\n", "0::/\n", "0::/not/there\n", "", "garbage", "1:cpu:relative\n"};
    for (const char* self : cases) EXPECT_EQ(Limit(self), 0) << '"' << self << '"';
}

// The line's controller list names the directory under the root, and the job's path follows it;
// 1.5 CPUs round up to 2.
TEST_F(CgroupTreeTest, AVersionOneCpuControllerCountsToo)
{
    Write("cpu,cpuacct/job/cpu.cfs_quota_us", "150000\n");
    Write("cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(Limit("4:cpu,cpuacct:/job\n0::/\n"), 2);
    EXPECT_EQ(Limit("4:memory:/job\n0::/\n"), 0);  // not the cpu controller's line
    Write("cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n");
    EXPECT_EQ(Limit("4:cpu,cpuacct:/job\n"), 0);
}

// Blanks around the number are accepted, but a sign, a fraction or trailing letters make the whole
// setting count as unset, which is 0. Numbers above the bound are clamped, even those too long for
// an integer.
TEST(CpuBudgetTest, TheSettingIsAWholeNumberFromOneClampedToTheBound)
{
    const std::pair<const char*, int> cases[] = {
        {nullptr, 0},
        {"", 0},
        {"   ", 0},
        {"0", 0},
        {"-3", 0},
        {"4x", 0},
        {"+5", 0},
        {"1.5", 0},
        {"two", 0},
        {"7", 7},
        {" 12\n", 12},
        {"256", kernels::kMaxThreads},
        {"257", kernels::kMaxThreads},
        {"1000", kernels::kMaxThreads},
        {"99999999999999999999999", kernels::kMaxThreads},
    };
    for (const auto& [text, threads] : cases)
        EXPECT_EQ(kernels::ThreadsFromSetting(text), threads) << (text ? text : "(unset)");
}

}  // namespace
