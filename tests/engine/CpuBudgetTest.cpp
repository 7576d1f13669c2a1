// The default thread count's inputs: cgroup CPU quotas, read from a tree
// of files built here, and the VELTRANE_THREADS setting.
#include "matrix/parallel/CpuBudget.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the pure parts behind a thread count: quota texts turned into whole CPUs, the tightest
// quota along a cgroup path, and a thread setting read from a string. In the quota results 0
// stands for no limit and in the setting for no usable value, so malformed text and an absent
// limit look alike to the caller. The tree tests write files under a temporary root and pass the
// process's cgroup listing as a string, so the machine's own cgroups play no part.
TEST(CpuBudgetTest, ACpuMaxTextGrantsItsQuotaOverItsPeriodRoundedUp)
{
    // 150000 over 100000 is 1.5 and rounds up to 2; a quota alone still yields a count, here 1. A
    // zero quota or period gives 0 rather than a division by zero, and an overlong quota ends at 1
    // << 20 instead of wrapping.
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
    for (const auto& [text, cpus] : cases) EXPECT_EQ(parallel::CpusFromCpuMax(text), cpus) << '"' << text << '"';
}

TEST(CpuBudgetTest, CfsQuotaTextsGrantTheSame)
{
    EXPECT_EQ(parallel::CpusFromCfsQuota("-1\n", "100000\n"), 0);
    EXPECT_EQ(parallel::CpusFromCfsQuota("400000\n", "100000\n"), 4);
    EXPECT_EQ(parallel::CpusFromCfsQuota("250000", "100000"), 3);
    EXPECT_EQ(parallel::CpusFromCfsQuota("", "100000"), 0);
}

class CgroupTreeTest : public ::testing::Test {
protected:
    void Write(const std::string& relative, const std::string& text) const { m_root.Write(relative, text); }
    int Limit(const std::string& selfCgroup) const
    {
        return parallel::CgroupCpuLimit(m_root.Path().string(), selfCgroup);
    }

    // gtest builds a new fixture for each test, so files pile up only within one test, where later
    // expectations rely on earlier writes.
    testing_support::TemporaryDirectory m_root{"veltrane-cgroup"};
};

TEST_F(CgroupTreeTest, TheTightestQuotaOnTheWayToTheRootCounts)
{
    Write("a/cpu.max", "300000 100000\n");
    Write("a/b/cpu.max", "max 100000\n");
    EXPECT_EQ(Limit("0::/a/b\n"), 3);  // the parent's quota binds the child
    // 1.2 CPUs round up to 2, now tighter than the parent's 3.
    Write("a/b/cpu.max", "120000 100000\n");
    EXPECT_EQ(Limit("0::/a/b\n"), 2);
    Write("cpu.max", "100000 100000\n");  // a container's own root
    EXPECT_EQ(Limit("0::/a/b\n"), 1);
}

TEST_F(CgroupTreeTest, NoQuotaWhereNoneIsSetOrReadable)
{
    Write("a/cpu.max", "max 100000\n");
    const char* cases[] = {"0::/a\n", "0::/\n", "0::/not/there\n", "", "garbage", "1:cpu:relative\n"};
    for (const char* self : cases) EXPECT_EQ(Limit(self), 0) << '"' << self << '"';
}

TEST_F(CgroupTreeTest, AVersionOneCpuControllerCountsToo)
{
    // The controller field of the listing, "cpu,cpuacct", also names the directory under the root;
    // 150000 over 100000 rounds up to 2.
    Write("cpu,cpuacct/job/cpu.cfs_quota_us", "150000\n");
    Write("cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(Limit("4:cpu,cpuacct:/job\n0::/\n"), 2);
    EXPECT_EQ(Limit("4:memory:/job\n0::/\n"), 0);  // not the cpu controller's line
    Write("cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n");
    EXPECT_EQ(Limit("4:cpu,cpuacct:/job\n"), 0);
}

TEST(CpuBudgetTest, TheSettingIsAWholeNumberFromOneClampedToTheBound)
{
    struct Case {
        const char* text;
        int threads;
        bool clamped;
    };
    // 256 and 257 both yield the bound, and only the clamped flag tells them apart. Surrounding
    // blanks are accepted, but a sign, a fraction or a trailing letter rejects the whole text.
    const Case cases[] = {
        {nullptr, 0, false},
        {"", 0, false},
        {"   ", 0, false},
        {"0", 0, false},
        {"-3", 0, false},
        {"4x", 0, false},
        {"+5", 0, false},
        {"1.5", 0, false},
        {"two", 0, false},
        {"7", 7, false},
        {" 12\n", 12, false},
        {"256", parallel::kMaxThreads, false},
        {"257", parallel::kMaxThreads, true},
        {"1000", parallel::kMaxThreads, true},
        {"99999999999999999999999", parallel::kMaxThreads, true},
    };
    for (const Case& c : cases) {
        const parallel::ThreadSetting setting = parallel::ThreadsFromSetting(c.text);
        EXPECT_EQ(setting.threads, c.threads) << (c.text ? c.text : "(unset)");
        EXPECT_EQ(setting.clamped, c.clamped) << (c.text ? c.text : "(unset)");
    }
}

}  // namespace
