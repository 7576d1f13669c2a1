// The thread pool: how many threads a job takes, which thread runs which
// share, loops inside loops and callers side by side, and, in child
// processes, the default count under a restricted CPU mask and a pool whose
// threads cannot all be created.
#include "matrix/kernels/ThreadPool.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. RunProbe copies the list to build the child's
// environment.
extern char** environ;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer by macros, Clang by __has_feature. The __has_feature test needs an #if
// of its own: a preprocessor that lacks it could not parse the call, even behind a defined() in
// the same condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The thread count belongs to the whole process, so a count forced by one test would carry over
// into the next. Setting 0 gives the choice back to the pool.
class PoolJobTest : public ::testing::Test {
protected:
    void TearDown() override { kernels::SetThreadCount(0); }
};

// The threads that ran a job's tasks, task by task. Each task holds its
// thread a moment, so that every thread allowed to help gets a task.
struct ThreadsSeen {
    // Guards byTask and runs, which tasks on different threads write.
    std::mutex mutex;
    std::vector<std::thread::id> byTask;
    std::vector<int> runs;

    explicit ThreadsSeen(std::size_t count) : byTask(count), runs(count, 0) {}

    // The returned function keeps a pointer to this object, which must outlive the job. The sleep
    // comes before the lock: sleeping under it would make the tasks wait in a row instead of side
    // by side.
    std::function<void(std::size_t)> Task()
    {
        return [this](std::size_t i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> lock(mutex);
            byTask[i] = std::this_thread::get_id();
            ++runs[i];
        };
    }
    // A task that never ran leaves a default id, which would count as one more thread, so the
    // result means something only once EachRanOnce holds.
    std::size_t Distinct() const { return std::set<std::thread::id>(byTask.begin(), byTask.end()).size(); }
    bool EachRanOnce() const
    {
        for (int r : runs)
            if (r != 1) return false;
        return true;
    }
};

TEST_F(PoolJobTest, AJobTakesNoMoreThreadsThanItAsksFor)
{
    // More threads than any job below asks for, so the limit that counts is the job's own.
    kernels::SetThreadCount(8);
    for (const bool fixedShares : {false, true}) {
        for (const int maxThreads : {1, 2, 3, 5}) {
            ThreadsSeen seen(64);
            if (fixedShares) {
                kernels::ParallelForStatic(seen.byTask.size(), seen.Task(), maxThreads);
            } else {
                kernels::ParallelFor(seen.byTask.size(), seen.Task(), maxThreads);
            }
            EXPECT_TRUE(seen.EachRanOnce()) << maxThreads;
            // An upper bound only: how many helpers actually get a task depends on scheduling.
            // With a limit of one there is no choice, and the calling thread itself must run the
            // job.
            EXPECT_LE(seen.Distinct(), static_cast<std::size_t>(maxThreads)) << "fixed " << fixedShares;
            if (maxThreads == 1) {
                EXPECT_EQ(seen.byTask[0], std::this_thread::get_id());
            }
        }
    }
}

TEST_F(PoolJobTest, TheTasksOfAShareRunOnOneThread)
{
    // P threads: tasks i, i + P, i + 2P ... form share i.
    kernels::SetThreadCount(4);
    // The pool has 4 threads, so the first limit gives 4 participants and the second 3. With 4,
    // the 37 tasks split into shares of 10, 9, 9 and 9; with 3, into 13, 12 and 12.
    for (const int maxThreads : {kernels::kMaxThreads, 3}) {
        const std::size_t participants = static_cast<std::size_t>(std::min(4, maxThreads));
        // Repeated because thread timing differs from job to job, and a wrong assignment might
        // show only now and then.
        for (int job = 0; job < 20; ++job) {
            ThreadsSeen seen(37);
            kernels::ParallelForStatic(seen.byTask.size(), seen.Task(), maxThreads);
            ASSERT_TRUE(seen.EachRanOnce());
            // The first tasks, one per share, are the reference: with 4 participants, task 9 must
            // have run on the thread of task 1. Whether two shares ran on different threads is not
            // asked.
            for (std::size_t i = participants; i < seen.byTask.size(); ++i)
                ASSERT_EQ(seen.byTask[i], seen.byTask[i % participants]) << "task " << i << ", job " << job;
        }
    }
}

TEST_F(PoolJobTest, ErrorsOfEitherKindOfJobReachTheCaller)
{
    kernels::SetThreadCount(6);
    for (const bool fixedShares : {false, true}) {
        std::vector<std::atomic<int>> runs(200);
        auto task = [&](std::size_t i) {
            // Counted before the throw, so that the failing tasks also show one run in the check
            // below.
            runs[i].fetch_add(1);
            // Tasks 7, 57, 107 and 157 throw. A call can pass on only one exception, and which one
            // is left open, so just the start of its text is compared.
            if (i % 50 == 7) throw std::runtime_error("task " + std::to_string(i));
        };
        try {
            fixedShares ? kernels::ParallelForStatic(runs.size(), task) : kernels::ParallelFor(runs.size(), task);
            ADD_FAILURE() << "no error reached the caller";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("task ", 0), 0u);
        }
        // The other tasks still ran, each once.
        for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    }
}

TEST_F(PoolJobTest, ATaskMayRunParallelLoopsOfItsOwn)
{
    kernels::SetThreadCount(4);
    constexpr std::size_t kOuter = 12, kInner = 30;
    // One counter for each pair of outer and inner index: outer 3 with inner 5 is slot 95 of 360.
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    kernels::ParallelFor(kOuter, [&](std::size_t outer) {
        auto inner = [&](std::size_t i) { runs[outer * kInner + i].fetch_add(1); };
        // Even outer tasks start one kind of loop and odd ones the other, so both kinds nest at
        // the same time. An inner loop that waited for threads held by the outer tasks would hang
        // here.
        if (outer % 2 == 0) {
            kernels::ParallelFor(kInner, inner);
        } else {
            kernels::ParallelForStatic(kInner, inner);
        }
    });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

TEST_F(PoolJobTest, CallersOnSeveralThreadsEachGetTheirOwnJobsDone)
{
    kernels::SetThreadCount(5);
    std::atomic<int> wrong{0};
    auto caller = [&](int seed) {
        for (int round = 0; round < 400; ++round) {
            // Counts run from 1 to 50 in a scattered order: seed 1 gives 2 in round 0, 13 in round
            // 1 and 24 in round 2. Small jobs finish quickly, so the two callers keep meeting at
            // the pool.
            const std::size_t count = 1 + static_cast<std::size_t>((round * 11 + seed) % 50);
            std::vector<std::atomic<int>> runs(count);
            auto task = [&](std::size_t i) { runs[i].fetch_add(1); };
            (round + seed) % 3 == 0 ? kernels::ParallelForStatic(count, task) : kernels::ParallelFor(count, task);
            // The counters live only for this round. The call must not return before its own tasks
            // are done, or they would write to a destroyed vector.
            for (const auto& r : runs)
                if (r.load() != 1) wrong.fetch_add(1);
        }
    };
    std::thread other(caller, 1);
    // The test's own thread is the second caller, with a seed that makes its counts and its choice
    // of loop differ from the other's.
    caller(2);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PoolJobTest, SmallWorkTakesFewThreads)
{
    kernels::SetThreadCount(8);
    const double unit = kernels::kOperationsPerThread;
    struct Case {
        double operations;
        int threads;
    };
    // Work is rounded down to whole units: one operation short of two units still gets one thread,
    // and 5.5 units get 5. Zero, negative and NaN amounts fall back to one, and huge work stops at
    // the 8 threads set above.
    const Case cases[] = {
        {0, 1}, {-5, 1}, {NAN, 1}, {unit, 1}, {2 * unit - 1, 1}, {2 * unit, 2}, {5.5 * unit, 5}, {1e15, 8},
    };
    for (const Case& c : cases) EXPECT_EQ(kernels::ThreadsForWork(c.operations), c.threads) << c.operations;
    kernels::SetThreadCount(1);
    EXPECT_EQ(kernels::ThreadsForWork(1e15), 1);
}

TEST_F(PoolJobTest, ACountAskedForIsClampedToTheBound)
{
    kernels::SetThreadCount(100000);
    EXPECT_EQ(kernels::ThreadCount(), kernels::kMaxThreads);
    kernels::SetThreadCount(3);
    EXPECT_EQ(kernels::ThreadCount(), 3);
}

// --- child processes ----------------------------------------------------

struct ChildRun {
    // Read exited first: status is the exit code when it is true, and otherwise minus the signal
    // number. The defaults are what a failed pipe call returns.
    bool exited = false;
    int status = -1;
    std::string out;
};

// Runs the probe with `argument` and `setting` as VELTRANE_THREADS (none
// when null). `beforeExec` runs in the child between fork and exec: only
// system calls there.
ChildRun RunProbe(const char* argument, const char* setting, const std::function<void()>& beforeExec)
{
    // All strings and pointer lists are built before the fork. In a child of a process with
    // several threads, another thread may have held the heap's lock at the fork, and allocating
    // there could then hang.
    std::vector<std::string> env;
    // A setting inherited from the caller's shell is dropped, so a null setting really means none.
    // The 17 characters compared include the equals sign, which keeps longer names that begin
    // alike.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VELTRANE_THREADS=", 17) != 0) env.emplace_back(*e);
    if (setting) env.push_back(std::string("VELTRANE_THREADS=") + setting);
    // These pointers lead into the strings of env, so env must not change from here until the
    // exec.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = VELTRANE_THREAD_POOL_PROBE;
    std::string arg = argument;
    char* argv[] = {path.data(), arg.data(), nullptr};

    int pipes[2];
    if (pipe(pipes) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipes[1], STDOUT_FILENO);
        close(pipes[0]);
        close(pipes[1]);
        beforeExec();
        // Returns only on failure. Then _exit ends the child at once, without running the parent's
        // exit handlers or flushing its copied stdio buffers a second time.
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    // While the parent holds a write end, the read loop never sees the end of the output.
    close(pipes[1]);
    ChildRun run;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipes[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(got));
    close(pipes[0]);
    int status = 0;
    // Waiting comes after reading: a child with more output than the pipe holds would block, and
    // so would a parent already waiting for it.
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

// The first `count` processors of this process's mask.
cpu_set_t FirstCpus(int count)
{
    // Processor numbers may have gaps: from a mask of 2, 5 and 7, a count of 2 picks 2 and 5. The
    // set stays empty if the mask cannot be read, and holds fewer than asked if the mask does.
    cpu_set_t mine, chosen;
    CPU_ZERO(&chosen);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return chosen;
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu)
        if (CPU_ISSET(cpu, &mine)) CPU_SET(cpu, &chosen);
    return chosen;
}

TEST(ThreadPoolMaskTest, TheDefaultCountFollowsTheCpuMask)
{
    const int available = kernels::CpusInAffinityMask();
    const int quota = kernels::CgroupCpuLimit();
    struct Case {
        int cpus;
        const char* setting;
        int expected;  // 0: the mask, lowered by the quota
    };
    // A number in the setting overrides the mask, even upwards (5 threads on 2 processors), and is
    // clamped at the bound. A setting that is no number is ignored.
    const Case cases[] = {
        {1, nullptr, 0}, {2, nullptr, 0}, {3, nullptr, 0},
        {2, "5", 5},     {1, "lots", 0},  {2, "1000", kernels::kMaxThreads},
    };
    for (const Case& c : cases) {
        // A machine with fewer processors than the case wants runs it with those it has. The
        // expected count follows: 3 processors under a quota of 2 give 2.
        const int cpus = std::min(c.cpus, available);
        const cpu_set_t mask = FirstCpus(cpus);
        const int expected = c.expected != 0 ? c.expected : (quota > 0 ? std::min(cpus, quota) : cpus);
        // The child narrows its own mask, which lasts through the exec, so this process keeps all
        // its processors.
        const ChildRun run = RunProbe("count", c.setting, [&] { sched_setaffinity(0, sizeof mask, &mask); });
        ASSERT_TRUE(run.exited && run.status == 0) << run.status;
        EXPECT_EQ(std::atoi(run.out.c_str()), expected)
            << cpus << " processors, setting " << (c.setting ? c.setting : "none");
    }
}

TEST(ThreadPoolLimitsTest, ThreadsThatCannotBeCreatedAreDoneWithout)
{
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    // 1000 threads asked for (clamped to kMaxThreads), of 8 MiB stacks each,
    // under a limit that holds far fewer.
    const rlimit space{768u << 20, 768u << 20};
    const rlimit stack{8u << 20, 8u << 20};
    // Limits survive the exec. The stack limit has to be in place by then, because glibc takes the
    // default size of thread stacks from it when the program starts.
    const ChildRun run = RunProbe("work", "1000", [&] {
        setrlimit(RLIMIT_STACK, &stack);
        setrlimit(RLIMIT_AS, &space);
    });
    ASSERT_TRUE(run.exited) << "ended by signal " << -run.status;
    ASSERT_EQ(run.status, 0) << run.out;
    int threads = 0;
    char verdict[16] = {};
    ASSERT_EQ(std::sscanf(run.out.c_str(), "%d %15s", &threads, verdict), 2) << run.out;
    EXPECT_STREQ(verdict, "ok");
    EXPECT_GE(threads, 1);
    // Without this bound the test could pass on a run where no thread creation ever failed.
    EXPECT_LT(threads, kernels::kMaxThreads) << "every thread could be created: the limit did not bite";
}

}  // namespace
