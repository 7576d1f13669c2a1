// The thread pool: how many threads a job takes, the workers' stacks, how a
// job stops, loops inside loops and callers side by side, and, in child
// processes, the default count under a restricted CPU mask and a pool whose
// threads cannot all be created.
#include "matrix/parallel/ThreadPool.h"

#include "matrix/Cancellation.h"

#include <gtest/gtest.h>

#include <pthread.h>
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

// POSIX leaves this declaration to the program; RunProbe copies the parent's environment from it.
extern char** environ;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// True under a sanitizer, which loosens the stack size bound and skips the address-space test
// below. The __has_feature calls sit in an #if of their own because a preprocessor without that
// operator could not parse them.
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

class PoolJobTest : public ::testing::Test {
protected:
    // A count set by one test would otherwise still hold in the next.
    void TearDown() override { parallel::SetThreadCount(0); }
};

// The threads that ran a job's tasks, task by task. Each task holds its
// thread a moment, so that every thread allowed to help gets a task.
struct ThreadsSeen {
    // Guards both vectors while the job runs. The tests read them without it, after ParallelFor
    // has returned.
    std::mutex mutex;
    std::vector<std::thread::id> byTask;
    std::vector<int> runs;

    // A slot keeps the default thread id, which belongs to no running thread, until its task has
    // run.
    explicit ThreadsSeen(std::size_t count) : byTask(count), runs(count, 0) {}

    std::function<void(std::size_t)> Task()
    {
        // Captures this, so the object must outlive the job that runs the task.
        return [this](std::size_t i) {
            // Sleeps before taking the lock; under the lock the tasks would run one after another
            // and the other threads would find little to do.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> lock(mutex);
            byTask[i] = std::this_thread::get_id();
            ++runs[i];
        };
    }
    // A task that never ran would count as one more thread through its default id, so this is
    // meaningful together with EachRanOnce.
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
    parallel::SetThreadCount(8);
    for (const int maxThreads : {1, 2, 3, 5}) {
        ThreadsSeen seen(64);
        parallel::ParallelFor(seen.byTask.size(), seen.Task(), maxThreads);
        EXPECT_TRUE(seen.EachRanOnce()) << maxThreads;
        // An upper bound only, since scheduling may let fewer threads take part.
        EXPECT_LE(seen.Distinct(), static_cast<std::size_t>(maxThreads));
        if (maxThreads == 1) {
            // With one thread allowed, the bound above leaves a single id, so the first task
            // speaks for all 64: the job ran on the caller.
            EXPECT_EQ(seen.byTask[0], std::this_thread::get_id());
        }
    }
}

TEST_F(PoolJobTest, ErrorsReachTheCaller)
{
    parallel::SetThreadCount(6);
    std::vector<std::atomic<int>> runs(200);
    auto task = [&](std::size_t i) {
        runs[i].fetch_add(1);
        // Tasks 7, 57, 107 and 157 throw. Each has counted itself first, so the final check covers
        // the throwing tasks too.
        if (i % 50 == 7) throw std::runtime_error("task " + std::to_string(i));
    };
    try {
        parallel::ParallelFor(runs.size(), task);
        ADD_FAILURE() << "no error reached the caller";
    } catch (const std::runtime_error& e) {
        // Which of the four errors arrives depends on timing, so only the common start of the text
        // is compared.
        EXPECT_EQ(std::string(e.what()).rfind("task ", 0), 0u);
    }
    // The other tasks still ran, each once.
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

TEST_F(PoolJobTest, ATaskMayRunParallelLoopsOfItsOwn)
{
    parallel::SetThreadCount(4);
    constexpr std::size_t kOuter = 12, kInner = 30;
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    parallel::ParallelFor(kOuter, [&](std::size_t outer) {
        // Twelve outer tasks on four threads can keep all threads busy when the inner loops begin,
        // so an inner loop has to finish without waiting for a free worker. Outer task 2 with
        // inner index 5 marks slot 65, and no two pairs share a slot.
        parallel::ParallelFor(kInner, [&](std::size_t i) { runs[outer * kInner + i].fetch_add(1); });
    });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

TEST_F(PoolJobTest, CallersOnSeveralThreadsEachGetTheirOwnJobsDone)
{
    parallel::SetThreadCount(5);
    std::atomic<int> wrong{0};
    auto caller = [&](int seed) {
        for (int round = 0; round < 400; ++round) {
            // The step of 11 shares no factor with 50, so the sizes walk through all of 1 to 50;
            // with seed 1 they start 2, 13, 24.
            const std::size_t count = 1 + static_cast<std::size_t>((round * 11 + seed) % 50);
            // Lives for one round only: a task still running after ParallelFor returned would
            // write to freed memory.
            std::vector<std::atomic<int>> runs(count);
            auto task = [&](std::size_t i) { runs[i].fetch_add(1); };
            parallel::ParallelFor(count, task);
            for (const auto& r : runs)
                if (r.load() != 1) wrong.fetch_add(1);
        }
    };
    std::thread other(caller, 1);
    caller(2);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PoolJobTest, WorkersRunOnStacksOfTheStatedSize)
{
    parallel::SetThreadCount(4);
    std::mutex mutex;
    std::set<std::size_t> sizes;
    const std::thread::id caller = std::this_thread::get_id();
    ThreadsSeen seen(32);
    // Recording and sleeping come from ThreadsSeen, which gives the workers time to take tasks
    // beside the caller.
    const auto hold = seen.Task();
    parallel::ParallelFor(seen.byTask.size(), [&](std::size_t i) {
        hold(i);
        // The caller's stack was not made by the pool, so its size says nothing here.
        if (std::this_thread::get_id() == caller) return;
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
        std::lock_guard<std::mutex> lock(mutex);
        sizes.insert(size);
    });
    ASSERT_GT(seen.Distinct(), 1u) << "no worker took a task";
    // The comparisons below dereference begin() and rbegin(), which an empty set does not allow.
    ASSERT_FALSE(sizes.empty());
    // ThreadSanitizer enlarges every stack by room of its own.
    EXPECT_EQ(*sizes.begin(), *sizes.rbegin()) << "all workers alike";
    EXPECT_GE(*sizes.begin(), parallel::kWorkerStackBytes);
    // The added 1 turns "less than" into "at most": without a sanitizer this and the line above
    // pin the exact size, with one up to twice the size passes.
    EXPECT_LT(*sizes.begin(), (kSanitized ? 2 : 1) * parallel::kWorkerStackBytes + 1);
}

TEST_F(PoolJobTest, ARaisedFlagStopsTheJobAndReachesTheCaller)
{
    for (const int threads : {1, 6}) {
        parallel::SetThreadCount(threads);
        // Up before the job: no task runs.
        {
            CCancelFlag flag;
            flag.Raise();
            const CCancelScope scope(flag);
            std::atomic<int> ran{0};
            EXPECT_THROW(parallel::ParallelFor(100, [&](std::size_t) { ran.fetch_add(1); }), COperationCancelled);
            EXPECT_EQ(ran.load(), 0) << threads;
        }
        // Raised by a task: the tasks taken are finished, no further one starts.
        {
            CCancelFlag flag;
            const CCancelScope scope(flag);
            std::vector<std::atomic<int>> runs(2000);
            std::atomic<int> begun{0}, finished{0};
            EXPECT_THROW(parallel::ParallelFor(runs.size(),
                                               [&](std::size_t i) {
                                                   begun.fetch_add(1);
                                                   runs[i].fetch_add(1);
                                                   // The raising task is not cut short; it goes on to
                                                   // count itself as finished.
                                                   if (i == 10) flag.Raise();
                                                   std::this_thread::yield();
                                                   finished.fetch_add(1);
                                               }),
                         COperationCancelled);
            // Equal counts show that the call did not throw while a task was still between its two
            // counters, which matters because the tasks hold references to locals of this block.
            EXPECT_EQ(begun.load(), finished.load());
            EXPECT_LT(finished.load(), static_cast<int>(runs.size())) << threads;
            for (const auto& r : runs) ASSERT_LE(r.load(), 1);
        }
        // Raised from another thread while the tasks run.
        {
            CCancelFlag flag;
            const CCancelScope scope(flag);
            std::atomic<int> ran{0};
            std::thread raiser([&] {
                while (ran.load() < 5) std::this_thread::yield();
                // Waits for five tasks first, so the flag goes up during the job and not before
                // it.
                flag.Raise();
            });
            // At 20 microseconds or more each, the tasks would take at least 2 seconds on one
            // thread and about a third of a second on six, which leaves the raiser time to stop
            // them.
            EXPECT_THROW(parallel::ParallelFor(100000,
                                               [&](std::size_t) {
                                                   ran.fetch_add(1);
                                                   std::this_thread::sleep_for(std::chrono::microseconds(20));
                                               }),
                         COperationCancelled);
            raiser.join();
            EXPECT_LT(ran.load(), 100000) << threads;
        }
        // Workers have no flag of their own: the job after a stopped one runs in full.
        std::atomic<int> ran{0};
        parallel::ParallelFor(300, [&](std::size_t) { ran.fetch_add(1); });
        EXPECT_EQ(ran.load(), 300);
    }
}

TEST_F(PoolJobTest, ACountAskedForIsClampedToTheBound)
{
    parallel::SetThreadCount(100000);
    EXPECT_EQ(parallel::ThreadCount(), parallel::kMaxThreads);
    // A later, smaller count replaces the clamped one.
    parallel::SetThreadCount(3);
    EXPECT_EQ(parallel::ThreadCount(), 3);
}

// --- child processes ----------------------------------------------------

struct ChildRun {
    bool exited = false;
    // The exit code if exited is true, otherwise the negated signal number, such as -9 for
    // SIGKILL. These defaults come back unchanged when no pipe can be made.
    int status = -1;
    std::string out;
};

// Runs the probe with `argument` and `setting` as VELTRANE_THREADS (none
// when null). `beforeExec` runs in the child between fork and exec: only
// system calls there.
ChildRun RunProbe(const char* argument, const char* setting, const std::function<void()>& beforeExec)
{
    // Everything that allocates is done before the fork: in the child of a process with several
    // threads, the allocator's lock may be held by a thread that no longer exists there.
    std::vector<std::string> env;
    // An inherited setting is dropped, so that a null setting really means none; 17 is the length
    // of the name with its equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VELTRANE_THREADS=", 17) != 0) env.emplace_back(*e);
    if (setting) env.push_back(std::string("VELTRANE_THREADS=") + setting);
    std::vector<char*> envp;
    // These pointers reach into the strings of env, which must not change from here until execve.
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
        execve(argv[0], argv, envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent holds a write end, the read loop would never see the end of the output.
    close(pipes[1]);
    ChildRun run;
    char buffer[256];
    // Reads to the end before waiting, since a child blocked on a full pipe would never exit.
    ssize_t got;
    while ((got = read(pipes[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(got));
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

// The first `count` processors of this process's mask.
cpu_set_t FirstCpus(int count)
{
    cpu_set_t mine, chosen;
    CPU_ZERO(&chosen);
    // The set was cleared first, so a failure gives an empty mask.
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return chosen;
    // Follows the mask rather than counting from 0: with processors 4 to 7 allowed and a count of
    // 2, it picks 4 and 5. A mask with fewer than asked for is taken whole.
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu)
        if (CPU_ISSET(cpu, &mine)) CPU_SET(cpu, &chosen);
    return chosen;
}

TEST(ThreadPoolMaskTest, TheDefaultCountFollowsTheCpuMask)
{
    const int available = parallel::CpusInAffinityMask();
    const int quota = parallel::CgroupCpuLimit();
    struct Case {
        int cpus;
        const char* setting;
        int expected;  // 0: the mask, lowered by the quota
    };
    // A numeric setting outranks the mask, even above the processors at hand; "lots" is no number
    // and leaves the mask in charge; 1000 is clamped.
    const Case cases[] = {
        {1, nullptr, 0}, {2, nullptr, 0}, {3, nullptr, 0},
        {2, "5", 5},     {1, "lots", 0},  {2, "1000", parallel::kMaxThreads},
    };
    for (const Case& c : cases) {
        const int cpus = std::min(c.cpus, available);
        const cpu_set_t mask = FirstCpus(cpus);
        // With three processors and a quota of 2 the answer is 2; a quota of 0 or below counts as
        // no limit.
        const int expected = c.expected != 0 ? c.expected : (quota > 0 ? std::min(cpus, quota) : cpus);
        // The mask is set in the child alone and survives exec, so this process keeps its own.
        const ChildRun run = RunProbe("count", c.setting, [&] { sched_setaffinity(0, sizeof mask, &mask); });
        ASSERT_TRUE(run.exited && run.status == 0) << run.status;
        EXPECT_EQ(std::atoi(run.out.c_str()), expected)
            << cpus << " processors, setting " << (c.setting ? c.setting : "none");
    }
}

TEST(ThreadPoolLimitsTest, ThreadsThatCannotBeCreatedAreDoneWithout)
{
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    // 1000 threads asked for (clamped to kMaxThreads), under a limit that
    // holds the probe's 64 MiB of ballast and the stacks of about half of them.
    const rlim_t bytes = (rlim_t{64} << 20) + parallel::kMaxThreads * parallel::kWorkerStackBytes / 2;
    const rlimit space{bytes, bytes};
    // glibc takes its default thread stack size from this limit, so it is fixed here instead of
    // inherited.
    const rlimit stack{8u << 20, 8u << 20};
    const ChildRun run = RunProbe("work", "1000", [&] {
        setrlimit(RLIMIT_STACK, &stack);
        setrlimit(RLIMIT_AS, &space);
    });
    ASSERT_TRUE(run.exited) << "ended by signal " << -run.status;
    ASSERT_EQ(run.status, 0) << run.out;
    int threads = 0;
    // Fifteen characters and the closing null, matching the width in the format below.
    char verdict[16] = {};
    ASSERT_EQ(std::sscanf(run.out.c_str(), "%d %15s", &threads, verdict), 2) << run.out;
    EXPECT_STREQ(verdict, "ok");
    // Even with no worker created, the calling thread still counts as one.
    EXPECT_GE(threads, 1);
    EXPECT_LT(threads, parallel::kMaxThreads) << "every thread could be created: the limit did not bite";
}

}  // namespace
