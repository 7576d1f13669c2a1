#include "matrix/kernels/ThreadPool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace kernels {

namespace {

using Clock = std::chrono::steady_clock;

// How long an idle thread waits awake for the next job before it sleeps:
// jobs often follow one another closely, and a wake-up costs microseconds.
constexpr auto kSpinTime = std::chrono::microseconds(250);

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins while keepWaiting() holds, for kSpinTime at most (not at all when
// there are more threads than processors: a spinning thread would take the
// time of a working one). True when the wait ended by itself.
template <typename KeepWaiting>
bool SpinWhile(bool spin, KeepWaiting keepWaiting)
{
    if (!spin) return !keepWaiting();
    const Clock::time_point until = Clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (!keepWaiting()) return true;
            Relax();
        }
        if (Clock::now() > until) return false;
    }
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel sleeps on the atomic's own word");

// One thread sleeps on a doorbell, others ring it. The sleeper arms it,
// checks its condition, and sleeps only while it is still armed; a ringer
// that finds it armed disarms it and wakes the sleeper. Every step is
// sequentially consistent, so of "arm, then check" and "make the condition
// true, then ring" one always sees the other: no wake-up is lost, and a
// ringer pays a system call only when someone sleeps.
class Doorbell {
public:
    template <typename Ready>
    void SleepUntil(Ready ready)
    {
        for (;;) {
            m_armed.store(1);
            if (ready()) break;
            syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_armed), FUTEX_WAIT_PRIVATE, 1u, nullptr, nullptr, 0);
        }
        m_armed.store(0, std::memory_order_relaxed);
    }

    bool Armed() const { return m_armed.load(std::memory_order_relaxed) != 0; }

    // True when it woke a thread that was, or was about to go, asleep.
    bool Ring()
    {
        if (m_armed.load() == 0 || m_armed.exchange(0) == 0) return false;
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_armed), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        return true;
    }

private:
    std::atomic<std::uint32_t> m_armed{0};
};

// The state of the open job in one word, so that joining it, leaving it and
// closing it are single atomic steps: a worker can join only the job that
// is published and not yet closed, and the caller closes it only when no
// worker is inside, after which the next job may reuse every field.
namespace entry {
constexpr int kFieldBits = 10;  // room for kMaxThreads helpers
static_assert(kMaxThreads < (1 << kFieldBits), "helper counts fit their fields");
constexpr std::uint64_t kFieldMask = (1u << kFieldBits) - 1;
constexpr std::uint64_t kOneInside = 1;
constexpr std::uint64_t kOneJoined = 1ULL << kFieldBits;
constexpr int kCapShift = 2 * kFieldBits;
constexpr std::uint64_t kFixedShares = 1ULL << 30;
constexpr std::uint64_t kClosed = 1ULL << 31;

inline std::uint64_t Open(std::uint64_t generation, int helpers, bool fixedShares)
{
    return (generation << 32) | (static_cast<std::uint64_t>(helpers) << kCapShift) | (fixedShares ? kFixedShares : 0);
}
inline std::uint32_t Tag(std::uint64_t e)
{
    return static_cast<std::uint32_t>(e >> 32);
}
inline int Inside(std::uint64_t e)
{
    return static_cast<int>(e & kFieldMask);
}
inline int Joined(std::uint64_t e)
{
    return static_cast<int>((e >> kFieldBits) & kFieldMask);
}
inline int Helpers(std::uint64_t e)
{
    return static_cast<int>((e >> kCapShift) & kFieldMask);
}
}  // namespace entry

// Set on the pool's threads, and on a caller while its job runs: a
// ParallelFor from inside a task runs on its own thread.
thread_local bool t_insideJob = false;

struct InsideJob {
    InsideJob() { t_insideJob = true; }
    ~InsideJob() { t_insideJob = false; }
    InsideJob(const InsideJob&) = delete;
    InsideJob& operator=(const InsideJob&) = delete;
};

// Lowered to the threads there are once one could not be created.
std::atomic<int> g_capacity{kMaxThreads};
std::atomic<int> g_override{0};

struct alignas(64) Worker {
    Doorbell bell;
    std::thread thread;
};

class Pool {
public:
    Pool() : m_workers(new Worker[kMaxThreads - 1]) {}

    ~Pool()
    {
        m_stopping.store(true);
        const int started = m_started.load();
        for (int w = 0; w < started; ++w) m_workers[w].bell.Ring();
        for (int w = 0; w < started; ++w) m_workers[w].thread.join();
    }

    void Run(std::size_t count, const std::function<void(std::size_t)>& task, int threads, bool fixedShares)
    {
        std::lock_guard<std::mutex> runLock(m_runMutex);  // one parallel job at a time
        const InsideJob inside;
        const int helpers = static_cast<int>(std::min<std::size_t>(
            {static_cast<std::size_t>(threads - 1), count - 1, static_cast<std::size_t>(Grow(threads - 1))}));
        if (helpers <= 0) {
            for (std::size_t i = 0; i < count; ++i) task(i);
            return;
        }
        m_spin.store(threads <= m_cpus, std::memory_order_relaxed);
        m_task = &task;
        m_count = count;
        m_error = nullptr;
        m_jobGeneration = m_generation.load(std::memory_order_relaxed) + 1;
        m_next.store(0, std::memory_order_relaxed);
        m_done.store(0, std::memory_order_relaxed);
        m_entry.store(entry::Open(m_jobGeneration, helpers, fixedShares), std::memory_order_release);
        m_generation.store(m_jobGeneration);
        WakeSleepers(helpers, fixedShares);

        Work(0, helpers + 1, fixedShares);
        if (!SpinWhile(m_spin.load(std::memory_order_relaxed),
                       [&] { return m_done.load(std::memory_order_acquire) != count; }))
            m_callerBell.SleepUntil([&] { return m_done.load() == count; });
        Close();
        m_task = nullptr;
        if (m_error) std::rethrow_exception(m_error);
    }

private:
    // Starts workers up to `wanted`; returns how many there are. A thread
    // that cannot be created ends the growing for good: the pool works on
    // with those it has.
    int Grow(int wanted)
    {
        wanted = std::min(wanted, kMaxThreads - 1);
        int started = m_started.load(std::memory_order_relaxed);
        while (started < wanted && !m_growthStopped) {
            try {
                m_workers[started].thread = std::thread([this, started] { Loop(started); });
                m_started.store(++started);
            } catch (const std::system_error&) {
                m_growthStopped = true;
            } catch (const std::bad_alloc&) {
                m_growthStopped = true;
            }
            if (m_growthStopped) g_capacity.store(started + 1);
        }
        return started;
    }

    // Rings the sleepers the job needs: for fixed shares the first `helpers`
    // workers, each of which owns a share; otherwise sleepers in turn until
    // the awake and the woken together make `helpers`.
    void WakeSleepers(int helpers, bool fixedShares)
    {
        const int started = m_started.load(std::memory_order_relaxed);
        if (fixedShares) {
            for (int w = 0; w < helpers; ++w) m_workers[w].bell.Ring();
            return;
        }
        int awake = 0;
        for (int w = 0; w < started; ++w) awake += m_workers[w].bell.Armed() ? 0 : 1;
        for (int w = 0; w < started && awake < helpers; ++w)
            if (m_workers[w].bell.Ring()) ++awake;
    }

    void Loop(int index)
    {
        t_insideJob = true;
        Worker& self = m_workers[index];
        std::uint64_t seen = 0;  // the last job looked at
        for (;;) {
            auto nothingNew = [&] { return m_generation.load() == seen && !m_stopping.load(); };
            if (!SpinWhile(m_spin.load(std::memory_order_relaxed), nothingNew))
                self.bell.SleepUntil([&] { return !nothingNew(); });
            if (m_stopping.load()) return;
            seen = m_generation.load(std::memory_order_acquire);
            std::uint64_t joined;
            if (Join(index, seen, joined)) {
                Work(static_cast<std::size_t>(index) + 1, static_cast<std::size_t>(entry::Helpers(joined)) + 1,
                     (joined & entry::kFixedShares) != 0);
                m_entry.fetch_sub(entry::kOneInside, std::memory_order_release);
            }
        }
    }

    // Enters job `generation` unless it has closed, has all the helpers it
    // asked for, or gives this worker no share.
    bool Join(int index, std::uint64_t generation, std::uint64_t& joined)
    {
        std::uint64_t e = m_entry.load(std::memory_order_acquire);
        for (;;) {
            if (entry::Tag(e) != static_cast<std::uint32_t>(generation) || (e & entry::kClosed) != 0) return false;
            const int helpers = entry::Helpers(e);
            if (entry::Joined(e) >= helpers) return false;
            if ((e & entry::kFixedShares) != 0 && index >= helpers) return false;
            joined = e + entry::kOneJoined + entry::kOneInside;
            if (m_entry.compare_exchange_weak(e, joined, std::memory_order_acq_rel, std::memory_order_acquire))
                return true;
        }
    }

    // participant 0 is the calling thread, participant w + 1 worker w.
    void Work(std::size_t participant, std::size_t participants, bool fixedShares)
    {
        std::size_t ran = 0;
        if (!fixedShares) {
            for (std::size_t i; (i = m_next.fetch_add(1, std::memory_order_relaxed)) < m_count; ++ran) RunTask(i);
        } else if (participant != 0) {
            if (ClaimShare(participant)) ran = RunShare(participant, participants);
        } else {
            // The caller's own share, then the shares of workers not there
            // yet (asleep, or without a processor): the job never waits
            // for a thread that has not started its share.
            ran = RunShare(0, participants);
            for (std::size_t p = 1; p < participants; ++p)
                if (ClaimShare(p)) ran += RunShare(p, participants);
        }
        if (ran != 0 && m_done.fetch_add(ran) + ran == m_count) m_callerBell.Ring();
    }

    bool ClaimShare(std::size_t participant)
    {
        return m_shareClaims[participant].exchange(m_jobGeneration, std::memory_order_relaxed) != m_jobGeneration;
    }

    std::size_t RunShare(std::size_t participant, std::size_t participants)
    {
        std::size_t ran = 0;
        for (std::size_t i = participant; i < m_count; i += participants, ++ran) RunTask(i);
        return ran;
    }

    void RunTask(std::size_t i)
    {
        try {
            (*m_task)(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_errorMutex);
            if (!m_error) m_error = std::current_exception();
        }
    }

    // Waits until no worker is inside the job and closes it in the same step.
    void Close()
    {
        std::uint64_t e = m_entry.load(std::memory_order_acquire);
        for (int round = 0;; ++round) {
            if (entry::Inside(e) == 0) {
                if (m_entry.compare_exchange_weak(e, e | entry::kClosed, std::memory_order_acq_rel,
                                                  std::memory_order_acquire))
                    return;
                continue;
            }
            // A worker inside has found no task left and is on its way out.
            if (round < 1000) {
                Relax();
            } else {
                std::this_thread::yield();
            }
            e = m_entry.load(std::memory_order_acquire);
        }
    }

    std::mutex m_runMutex;
    const int m_cpus = CpusInAffinityMask();
    std::unique_ptr<Worker[]> m_workers;
    std::atomic<int> m_started{0};
    bool m_growthStopped = false;

    // The job: written by the caller before it is published, read by the
    // workers that joined it.
    const std::function<void(std::size_t)>* m_task = nullptr;
    std::size_t m_count = 0;
    std::uint64_t m_jobGeneration = 0;
    // Share p of a job with fixed shares is taken by whoever first writes
    // the job's generation here: its worker, or the caller.
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_shareClaims { new std::atomic<std::uint64_t>[ kMaxThreads ]() };

    alignas(64) std::atomic<std::uint64_t> m_generation{0};
    std::atomic<bool> m_spin{true};
    std::atomic<bool> m_stopping{false};
    alignas(64) std::atomic<std::uint64_t> m_entry{entry::kClosed};
    alignas(64) std::atomic<std::size_t> m_next{0};
    alignas(64) std::atomic<std::size_t> m_done{0};
    alignas(64) Doorbell m_callerBell;
    std::mutex m_errorMutex;
    std::exception_ptr m_error;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

void Run(std::size_t count, const std::function<void(std::size_t)>& task, int maxThreads, bool fixedShares)
{
    if (count == 0) return;
    const int threads = std::min(ThreadCount(), maxThreads);
    if (threads <= 1 || count == 1 || t_insideJob) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    ThePool().Run(count, task, threads, fixedShares);
}

}  // namespace

int ThreadCount()
{
    const int forced = g_override.load(std::memory_order_relaxed);
    static const int fromSystem = DefaultThreadCount();
    return std::min(forced > 0 ? forced : fromSystem, g_capacity.load(std::memory_order_relaxed));
}

void SetThreadCount(int threads)
{
    g_override.store(std::clamp(threads, 0, kMaxThreads));
}

int ThreadsForWork(double operations)
{
    if (!(operations >= 2 * kOperationsPerThread)) return 1;  // also for NaN
    return static_cast<int>(std::min<double>(ThreadCount(), std::floor(operations / kOperationsPerThread)));
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task)
{
    Run(count, task, kMaxThreads, false);
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task, int maxThreads)
{
    Run(count, task, maxThreads, false);
}

void ParallelForStatic(std::size_t count, const std::function<void(std::size_t)>& task)
{
    Run(count, task, kMaxThreads, true);
}

void ParallelForStatic(std::size_t count, const std::function<void(std::size_t)>& task, int maxThreads)
{
    Run(count, task, maxThreads, true);
}

}  // namespace kernels
