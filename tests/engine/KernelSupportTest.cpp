// What the kernels stand on: the row splits, the aligned scratch buffers,
// the large-page advice, the choice of instruction set and the thread count.
#include "matrix/kernels/AlignedBuffer.h"
#include "matrix/kernels/CacheSizes.h"
#include "matrix/kernels/KernelSet.h"
#include "matrix/kernels/LargePages.h"
#include "matrix/kernels/RowOps.h"
#include "matrix/parallel/ThreadPool.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kernels::kParallelElements;

// One ForRows call to try. The rows run from begin up to but not including end, columns is the
// work per row, and threads is the count set just before the call.
struct Split {
    int begin, end;
    long columns;
    int threads;
};

// What ForRows did with its callback. The callback may run on several threads at once, so both
// containers are filled under the mutex; the test reads them without it, after ForRows has
// returned.
struct Calls {
    std::mutex mutex;
    std::vector<std::pair<int, int>> ranges;
    std::set<std::thread::id> threads;

    // The returned function holds a pointer to this object, so the Calls must outlive the ForRows
    // call that uses it.
    std::function<void(int, int)> Recorder()
    {
        return [this](int first, int last) {
            std::lock_guard<std::mutex> lock(mutex);
            ranges.emplace_back(first, last);
            threads.insert(std::this_thread::get_id());
        };
    }
};

class RowSplitTest : public ::testing::Test {
protected:
    // The thread count outlives a test. Restoring it here, not at the end of the body, also covers
    // a test that a failed ASSERT leaves early.
    void TearDown() override { parallel::SetThreadCount(0); }

    // Every row of [begin, end) exactly once, in ranges that are not empty.
    static void ExpectEachRowOnce(const Split& s, const std::vector<std::pair<int, int>>& ranges)
    {
        // One counter per row, indexed from s.begin: for rows 3 to 43 there are 40 counters and
        // row 3 is seen[0].
        std::vector<int> seen(static_cast<std::size_t>(std::max(0, s.end - s.begin)), 0);
        for (const auto& [first, last] : ranges) {
            // These checks must come before the counting, because a range outside the split would
            // index past the vector. A failing ASSERT leaves only this helper, not the test that
            // called it.
            ASSERT_LT(first, last);
            ASSERT_GE(first, s.begin);
            ASSERT_LE(last, s.end);
            for (int r = first; r < last; ++r) ++seen[static_cast<std::size_t>(r - s.begin)];
        }
        for (std::size_t r = 0; r < seen.size(); ++r) ASSERT_EQ(seen[r], 1) << "row " << s.begin + static_cast<int>(r);
    }

    // Little work, or a single thread: one call for all the rows, on the caller's thread.
    static bool StaysOnTheCaller(const Split& s)
    {
        // The row count is widened to long before the multiplication. Ten rows of
        // kParallelElements / 10 - 1 columns give at most kParallelElements - 10, which stays on
        // the caller; with + 1 the product exceeds the threshold, even when the division by 10
        // drops a remainder.
        return static_cast<long>(s.end - s.begin) * s.columns < kParallelElements || s.threads <= 1;
    }

    const std::vector<Split> kSplits = {
        {5, 5, kParallelElements, 8},            // no rows
        {0, 10, kParallelElements / 10 - 1, 8},  // just below the threshold
        {0, 10, kParallelElements / 10 + 1, 8},  // just above it
        {3, 43, kParallelElements, 1},           // one thread
        {2, 5, kParallelElements, 8},            // fewer rows than threads
        {7, 1007, kParallelElements / 100, 3},   // many rows
        {0, 1, 2 * kParallelElements, 8},        // a single row
    };
};

TEST_F(RowSplitTest, ForRowsCoversEachRowOnce)
{
    for (const Split& s : kSplits) {
        // The helper's own messages name a row at most, so this trace tells which split failed.
        SCOPED_TRACE(std::to_string(s.begin) + ".." + std::to_string(s.end) + " x " + std::to_string(s.columns) +
                     " on " + std::to_string(s.threads));
        parallel::SetThreadCount(s.threads);
        Calls calls;
        kernels::ForRows(s.begin, s.end, s.columns, calls.Recorder());
        ExpectEachRowOnce(s, calls.ranges);
        // Three cases: no rows means no call at all, and little work or one thread means exactly
        // one call. Beyond that only the coverage is checked, since how many ranges ForRows makes
        // is its own choice.
        if (s.begin == s.end) {
            EXPECT_TRUE(calls.ranges.empty());
        } else if (StaysOnTheCaller(s)) {
            ASSERT_EQ(calls.ranges.size(), 1u);
            EXPECT_EQ(calls.ranges[0], std::make_pair(s.begin, s.end));
            EXPECT_EQ(*calls.threads.begin(), std::this_thread::get_id());
        }
    }
}

bool Aligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

// More doubles than any machine has room for.
constexpr std::size_t kImpossibleCount = PTRDIFF_MAX / sizeof(double) - 8;

TEST(AlignedBufferTest, AlignedForEveryCountAndRefusesTheImpossible)
{
    // A count of zero must still give an aligned pointer that is not null. The other counts are
    // written and read to the last element.
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        kernels::AlignedBuffer buffer(count);
        ASSERT_NE(buffer.data(), nullptr) << count;
        EXPECT_TRUE(Aligned(buffer.data())) << count;
        EXPECT_EQ(buffer.size(), count);
        for (std::size_t i = 0; i < count; ++i) buffer.data()[i] = static_cast<double>(i);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(buffer.data()[i], static_cast<double>(i));
    }
    // Refused with bad_alloc, never handed out as a null buffer.
    EXPECT_THROW(kernels::AlignedBuffer{kImpossibleCount}, std::bad_alloc);
}

TEST(AlignedBufferTest, ScratchIsKeptPerThreadAndSlotAndGrowsOnDemand)
{
    // On threads of their own, each of which leaves with one slot never used.
    std::thread([] {
        double* small = kernels::ScratchOfThisThread(0, 100);
        ASSERT_TRUE(Aligned(small));
        small[99] = 4.5;
        // Asking for less returns the 100 doubles already there, so index 99 is valid although
        // only 50 were requested.
        double* again = kernels::ScratchOfThisThread(0, 50);
        EXPECT_EQ(again, small);  // large enough already: the same buffer
        EXPECT_EQ(again[99], 4.5);
        // Growing may replace the buffer, so small and again are not used from here on. The last
        // element is written to show that the full 2^20 doubles are there.
        double* grown = kernels::ScratchOfThisThread(0, 1 << 20);
        ASSERT_TRUE(Aligned(grown));
        grown[(1 << 20) - 1] = 1.0;
        // A later small request must not shrink the slot or swap its buffer.
        EXPECT_EQ(kernels::ScratchOfThisThread(0, 10), grown);
    }).join();
    // A growth that fails leaves the slot usable for the next request.
    std::thread([] {
        // With a 64-bit ptrdiff_t the count comes to 2^63 - 72 bytes. That still fits in size_t,
        // so the request fails for its size and not through a wrapped multiplication. The slot is
        // empty at this point, as the thread is new.
        EXPECT_THROW(kernels::ScratchOfThisThread(1, kImpossibleCount), std::bad_alloc);
        double* after = kernels::ScratchOfThisThread(1, 100);
        ASSERT_TRUE(Aligned(after));
        after[99] = 2.0;
        EXPECT_EQ(after[99], 2.0);
    }).join();
    double* mine = kernels::ScratchOfThisThread(0, 64);
    double* other = kernels::ScratchOfThisThread(1, 64);
    EXPECT_NE(mine, other);
    // This thread still holds mine while the other one allocates, so equal addresses could only
    // mean a shared buffer, not freed memory used again.
    std::thread([mine] { EXPECT_NE(kernels::ScratchOfThisThread(0, 64), mine); }).join();
}

// The VmFlags of the mapping that holds address, from /proc/self/smaps.
std::string VmFlagsAt(std::uintptr_t address)
{
    // In smaps a header line "low-high ..." opens each mapping and its attribute lines follow. So
    // inside, once set by a header, holds for the lines up to the next header.
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t low = 0, high = 0;
        char dash = 0;
        std::istringstream range(line);
        // Attribute names can begin with a hex digit: "AnonHugePages:" yields low = 0xA and then
        // 'n' where the dash should be. Requiring the dash and a second number keeps such lines
        // from passing as headers.
        if (range >> std::hex >> low >> dash >> high && dash == '-') {
            inside = low <= address && address < high;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    // Reached when no mapping holds the address or it has no VmFlags line; AdvisedLargePages then
    // answers false.
    return {};
}

// The kernel lists "hg" for a mapping advised with MADV_HUGEPAGE. It splits a mapping at the edges
// of an advised range, so the answer holds for this address even inside one mmap region.
bool AdvisedLargePages(std::uintptr_t address)
{
    std::istringstream flags(VmFlagsAt(address));
    std::string flag;
    while (flags >> flag)
        if (flag == "hg") return true;
    return false;
}

TEST(LargePagesTest, OnlyTheAlignedInteriorOfALargeBlockIsAdvised)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this system has no transparent large pages";
    const std::size_t page = kernels::kLargePageBytes;
    // The two extra large pages leave room to round the start up to a large page and shift it by
    // 4096 bytes with the whole block still inside the mapping.
    const std::size_t mapped = kernels::kLargePagesFrom + 2 * page;
    void* const region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    const auto base = reinterpret_cast<std::uintptr_t>(region);
    // A block that starts off a large page, one that is one byte short of
    // the threshold, each in its own part of the mapping.
    const std::uintptr_t block = (base + page - 1) / page * page + 4096;
    auto* values = reinterpret_cast<unsigned char*>(block);
    // One byte in each 4096 gets a value that repeats after 256 steps. The loop at the end reads
    // them back to show that the advice did not discard the contents.
    for (std::size_t i = 0; i < kernels::kLargePagesFrom; i += 4096) values[i] = static_cast<unsigned char>(i / 4096);

    // The refused size comes first: after the successful call the flag would already be set on the
    // same addresses. The address looked at, block + page, is one the second call does advise.
    kernels::AdviseLargePages(values, kernels::kLargePagesFrom - 1);
    EXPECT_FALSE(AdvisedLargePages(block + page)) << "below the threshold";

    kernels::AdviseLargePages(values, kernels::kLargePagesFrom);
    // The start is rounded up and the end down. If P is the large-page boundary below block, block
    // is P + 4096 and first is P + page, so the page - 4096 bytes in front stay out. last is
    // exclusive, hence the checks at last - 1 and at last.
    const std::uintptr_t first = (block + page - 1) / page * page;
    const std::uintptr_t last = (block + kernels::kLargePagesFrom) / page * page;
    EXPECT_FALSE(AdvisedLargePages(block)) << "the partial page in front";
    EXPECT_TRUE(AdvisedLargePages(first));
    EXPECT_TRUE(AdvisedLargePages(last - 1));
    EXPECT_FALSE(AdvisedLargePages(last)) << "the partial page behind";
    for (std::size_t i = 0; i < kernels::kLargePagesFrom; i += 4096)
        ASSERT_EQ(values[i], static_cast<unsigned char>(i / 4096)) << "contents kept";
    munmap(region, mapped);
}

TEST(LargePagesTest, TheWholeLargePagesOfABlockAreFaultedInOnTheThreads)
{
    const std::size_t page = kernels::kLargePageBytes;
    const std::size_t mapped = kernels::kLargePagesFrom + 2 * page;
    void* const region = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    // A trial on the first small page of the mapping, which lies in front of block even when base
    // is already on a large page. The region is unmapped before the skip because GTEST_SKIP
    // returns from the test.
    if (madvise(region, 4096, MADV_POPULATE_WRITE) != 0) {
        munmap(region, mapped);
        GTEST_SKIP() << "this kernel cannot fault pages in ahead (before Linux 5.14)";
    }
    const auto base = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t block = (base + page - 1) / page * page + 4096;  // off a large page
    const std::uintptr_t first = (block + page - 1) / page * page;
    const std::uintptr_t last = (block + kernels::kLargePagesFrom) / page * page;
    // mincore fills one byte per 4096-byte page and defines only its lowest bit, so the others are
    // masked off. Its start address must lie on a page boundary, as block, first and last do.
    auto resident = [](std::uintptr_t from, std::uintptr_t to) {
        std::vector<unsigned char> pages((to - from) / 4096);
        EXPECT_EQ(mincore(reinterpret_cast<void*>(from), to - from, pages.data()), 0);
        return static_cast<std::size_t>(
            std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
    };
    // Nothing in the block has been written yet. Without this check, pages already present would
    // make the count after the call meaningless.
    ASSERT_EQ(resident(first, last), 0u);

    parallel::SetThreadCount(4);
    kernels::FaultInOnAllThreads(reinterpret_cast<void*>(block), kernels::kLargePagesFrom);
    parallel::SetThreadCount(0);
    EXPECT_EQ(resident(first, last), (last - first) / 4096) << "every page of the whole large pages";
    EXPECT_EQ(resident(block, first), 0u) << "the partial page in front is left to its first write";
    EXPECT_EQ(resident(last, block + kernels::kLargePagesFrom), 0u) << "and the one behind";
    munmap(region, mapped);
}

TEST(CacheSizesTest, SysfsFormsAndTheMachinesCaches)
{
    // K and M are binary units: "48K" is 48 * 1024 = 49152 bytes.
    EXPECT_EQ(kernels::ParseCacheSize("48K"), 48u << 10);
    EXPECT_EQ(kernels::ParseCacheSize("32M"), 32u << 20);
    EXPECT_EQ(kernels::ParseCacheSize("4096"), 4096u);
    EXPECT_EQ(kernels::ParseCacheSize(""), 0u);
    // A suffix without digits gives 0, and so does an unknown suffix: "12X" is not read as 12.
    EXPECT_EQ(kernels::ParseCacheSize("K"), 0u);
    EXPECT_EQ(kernels::ParseCacheSize("12X"), 0u);
    const kernels::CacheSizes& caches = kernels::MachineCaches();
    // These bounds have to hold on whatever machine runs the test. l3 is compared with l1 only, so
    // one reported smaller than l2 passes.
    EXPECT_GE(caches.l1, 4u << 10);
    EXPECT_GE(caches.l2, caches.l1);
    EXPECT_GE(caches.l3, caches.l1);
}

TEST(KernelSetTest, ForcedAndResetKernelSets)
{
    // The list is ordered, with the best set first and the portable one last. Sets are compared by
    // address, so a lookup must return the very object in the list and not an equal copy.
    const std::vector<const kernels::KernelSet*>& sets = kernels::AvailableKernels();
    ASSERT_FALSE(sets.empty());
    const kernels::KernelSet& best = kernels::BestKernels();
    EXPECT_EQ(&best, sets.front()) << "Highway's choice is the best the processor has";
    EXPECT_EQ(&kernels::ActiveKernels(), &best);  // VELTRANE_ISA is not set for the tests
    const kernels::KernelSet& portable = *sets.back();
    EXPECT_EQ(kernels::FindKernels("portable"), &portable);
    EXPECT_EQ(kernels::FindKernels("Scalar"), &portable);
    EXPECT_EQ(kernels::FindKernels(best.name), &best);
    EXPECT_EQ(kernels::FindKernels("no such set"), nullptr);
    kernels::ForceKernels(portable);
    EXPECT_EQ(&kernels::ActiveKernels(), &portable);
    // The forced set stays active until it is reset, and would otherwise carry over into later
    // tests in this process.
    kernels::ResetKernels();
    EXPECT_EQ(&kernels::ActiveKernels(), &best);
    for (const kernels::KernelSet* set : sets) {
        // The tile sizes must stay within the compile-time maxima, and gramRows must divide nr: 8
        // and 4 would pass, 8 and 3 would not.
        EXPECT_LE(set->mr, kernels::kMaxMR) << set->name;
        EXPECT_LE(set->nr, kernels::kMaxNR) << set->name;
        EXPECT_EQ(set->nr % set->gramRows, 0) << set->name;
    }
}

// The position in AvailableKernels() of the set a fresh process of this
// test program takes with VELTRANE_ISA set to value; stderr must match
// the pattern complaint.
int KernelSetOfAFreshProcess(const char* value, const char* complaint)
{
    // The child process cannot write to this variable, so it passes its result as the exit code.
    // The predicate that stores it runs in the parent once the child has ended.
    int reported = -1;
    EXPECT_EXIT(
        {
            setenv("VELTRANE_ISA", value, 1);
            const std::vector<const kernels::KernelSet*>& sets = kernels::AvailableKernels();
            const auto chosen = std::find(sets.begin(), sets.end(), &kernels::ActiveKernels());
            std::exit(static_cast<int>(chosen - sets.begin()));
        },
        [&reported](int status) {
            // A child ended by a signal has no exit code; it becomes -1, which fails the
            // expectation.
            reported = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return reported >= 0;
        },
        complaint)
        << value;
    return reported;
}

TEST(KernelSetTest, TheEnvironmentCanNameALowerSet)
{
    // In this style each child starts the program anew and runs this body up to its own
    // EXPECT_EXIT, where it sets the variable before asking for the active set. A plain fork would
    // inherit whatever set earlier tests had already settled.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int last = static_cast<int>(kernels::AvailableKernels().size()) - 1;
    const int portable = KernelSetOfAFreshProcess("scalar", "^$");
    const int named = KernelSetOfAFreshProcess(kernels::AvailableKernels().back()->name, "^$");
    // An unknown name: one line on stderr, and the best set.
    const int unknown =
        KernelSetOfAFreshProcess("avx1024", "^VELTRANE_ISA=avx1024 is none of [^\n]*: using [a-z0-9_]+\n$");
    // Positions in the list are compared: with three sets available, both names of the portable
    // set must report 2, and the unknown name 0.
    EXPECT_EQ(portable, last);
    EXPECT_EQ(named, last);
    EXPECT_EQ(unknown, 0);
}

// The thread count a fresh process of this test program reports with
// VELTRANE_THREADS set to value (unset for nullptr), clamped to an exit code.
int ThreadCountOfAFreshProcess(const char* value)
{
    // An exit code keeps only eight bits, so a count of 256 would arrive as 0. The child therefore
    // caps it at 255, and the predicate requires at least 1.
    int reported = -1;
    EXPECT_EXIT(
        {
            if (value)
                setenv("VELTRANE_THREADS", value, 1);
            else
                unsetenv("VELTRANE_THREADS");
            std::exit(std::min(parallel::ThreadCount(), 255));
        },
        [&reported](int status) {
            reported = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return reported >= 1;
        },
        "")
        << (value ? value : "unset");
    return reported;
}

TEST(ThreadCountTest, FollowsTheEnvironmentWhenItNamesACount)
{
    // A fresh process each: the count is read from the environment once.
    // (Each child runs this body up to its own EXPECT_EXIT: the counts are
    // gathered first and judged after.)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int three = ThreadCountOfAFreshProcess("3");
    const int one = ThreadCountOfAFreshProcess("1");
    const int unset = ThreadCountOfAFreshProcess(nullptr);
    const std::vector<const char*> unusable = {"0", "-2", "many", ""};
    // In a child, the EXPECT_EXIT calls before its own are passed over and their function returns
    // -1. A check placed between the calls would therefore fail there.
    std::vector<int> fallback;
    for (const char* value : unusable) fallback.push_back(ThreadCountOfAFreshProcess(value));
    EXPECT_EQ(three, 3);
    EXPECT_EQ(one, 1);
    // The default depends on the machine, so only its lower bound is fixed. The unusable values
    // are then compared with this measured count.
    EXPECT_GE(unset, 1);
    for (std::size_t i = 0; i < unusable.size(); ++i)
        EXPECT_EQ(fallback[i], unset) << "VELTRANE_THREADS=\"" << unusable[i] << "\" counts as unset";
}

TEST(ThreadCountTest, SetThreadCountOverridesAndZeroRestores)
{
    // Read first, not assumed, because the environment or the machine decides it.
    const int initial = parallel::ThreadCount();
    parallel::SetThreadCount(5);
    EXPECT_EQ(parallel::ThreadCount(), 5);
    parallel::SetThreadCount(2);
    EXPECT_EQ(parallel::ThreadCount(), 2);
    parallel::SetThreadCount(0);
    EXPECT_EQ(parallel::ThreadCount(), initial);
}

TEST(ThreadPoolTest, NoTasksFewerTasksThanThreadsAndEveryTaskFailing)
{
    parallel::SetThreadCount(8);
    const auto run = [](std::size_t count, const std::function<void(std::size_t)>& task) {
        parallel::ParallelFor(count, task);
    };
    run(0, [](std::size_t) { ADD_FAILURE() << "a task of none ran"; });
    std::vector<int> runs(3, 0);
    std::mutex mutex;
    // Tasks with different indices touch different counters. The lock keeps the count exact if one
    // index were run twice, which is the mistake looked for here.
    run(runs.size(), [&](std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        ++runs[i];
    });
    EXPECT_EQ(runs, std::vector<int>(3, 1));
    // Each task throws its own index; the caller gets exactly one of them.
    const std::size_t count = 20;
    // Which of the 20 errors arrives depends on timing, so only the range of the index is checked.
    try {
        run(count, [](std::size_t i) { throw static_cast<int>(i); });
        ADD_FAILURE() << "no error reached the caller";
    } catch (int i) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, static_cast<int>(count));
    }
    // The counters start again from zero to show that the pool still runs each task once after a
    // call in which every task that ran threw.
    std::fill(runs.begin(), runs.end(), 0);
    run(runs.size(), [&](std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        ++runs[i];
    });
    EXPECT_EQ(runs, std::vector<int>(3, 1)) << "after the errors";
    parallel::SetThreadCount(0);
}

}  // namespace
