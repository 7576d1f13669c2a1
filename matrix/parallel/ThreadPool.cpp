#include "matrix/parallel/ThreadPool.h"

#include "matrix/parallel/JobStop.h"
#include "matrix/parallel/SpinWait.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace parallel {

namespace {

using Clock = std::chrono::steady_clock;

// How long an idle thread waits awake for the next job before it sleeps:
// jobs often follow one another closely, and a wake-up costs microseconds.
constexpr auto kSpinTime = std::chrono::microseconds(250);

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
            PauseProcessor();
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
constexpr std::uint64_t kClosed = 1ULL << 31;

inline std::uint64_t Open(std::uint64_t generation, int helpers)
{
    return (generation << 32) | (static_cast<std::uint64_t>(helpers) << kCapShift);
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

// After a job: the flag up at its end means it was cancelled, whether or
// not a task was left out for it.
void ThrowIfCancelledJob(JobStop& stop)
{
    if (stop.Requested()) stop.ThrowIfStopped();
}

// A job on the calling thread alone, stopped as the pool stops one.
void RunInPlace(std::size_t count, const std::function<void(std::size_t)>& task, JobStop& stop)
{
    for (std::size_t i = 0; i < count && !stop.Requested(); ++i) task(i);
    ThrowIfCancelledJob(stop);
}

class Pool;

struct alignas(64) Worker {
    Doorbell bell;
    pthread_t thread{};
    Pool* pool = nullptr;
    int index = 0;
};

class Pool {
public:
    Pool() : m_workers(new Worker[kMaxThreads - 1]) {}

    ~Pool()
    {
        m_stopping.store(true);
        const int started = m_started.load();
        for (int w = 0; w < started; ++w) m_workers[w].bell.Ring();
        for (int w = 0; w < started; ++w) pthread_join(m_workers[w].thread, nullptr);
    }

    void Run(std::size_t count, const std::function<void(std::size_t)>& task, int threads, JobStop& stop)
    {
        std::lock_guard<std::mutex> runLock(m_runMutex);  // one parallel job at a time
        const InsideJob inside;
        const int helpers = static_cast<int>(std::min<std::size_t>(
            {static_cast<std::size_t>(threads - 1), count - 1, static_cast<std::size_t>(Grow(threads - 1))}));
        if (helpers <= 0) {
            RunInPlace(count, task, stop);
            return;
        }
        m_spin.store(threads <= m_cpus, std::memory_order_relaxed);
        m_task = &task;
        m_stop = &stop;
        m_count = count;
        m_error = nullptr;
        const std::uint64_t generation = m_generation.load(std::memory_order_relaxed) + 1;
        m_next.store(0, std::memory_order_relaxed);
        m_done.store(0, std::memory_order_relaxed);
        m_entry.store(entry::Open(generation, helpers), std::memory_order_release);
        m_generation.store(generation);
        WakeSleepers(helpers);

        Work();
        if (!SpinWhile(m_spin.load(std::memory_order_relaxed),
                       [&] { return m_done.load(std::memory_order_acquire) != count; }))
            m_callerBell.SleepUntil([&] { return m_done.load() == count; });
        Close();
        m_task = nullptr;
        m_stop = nullptr;
        if (m_error) std::rethrow_exception(m_error);
        ThrowIfCancelledJob(stop);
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
            if (StartWorker(started)) {
                m_started.store(++started);
            } else {
                m_growthStopped = true;
                g_capacity.store(started + 1);
            }
        }
        return started;
    }

    // Worker `index` on a stack of kWorkerStackBytes; false when the system
    // will not start it. Nothing is allocated for the start: a thread's
    // first free() would give it an arena of its own, 64 MiB of address
    // space each.
    bool StartWorker(int index)
    {
        Worker& worker = m_workers[index];
        worker.pool = this;
        worker.index = index;
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        int status = pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
        if (status == 0)
            status = pthread_create(
                &worker.thread, &attributes,
                [](void* argument) -> void* {
                    const Worker& w = *static_cast<Worker*>(argument);
                    w.pool->Loop(w.index);
                    return nullptr;
                },
                &worker);
        pthread_attr_destroy(&attributes);
        return status == 0;
    }

    // Rings sleepers in turn until the awake and the woken together make
    // `helpers`.
    void WakeSleepers(int helpers)
    {
        const int started = m_started.load(std::memory_order_relaxed);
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
            if (Join(seen)) {
                Work();
                m_entry.fetch_sub(entry::kOneInside, std::memory_order_release);
            }
        }
    }

    // Enters job `generation` unless it has closed or has all the helpers it
    // asked for.
    bool Join(std::uint64_t generation)
    {
        std::uint64_t e = m_entry.load(std::memory_order_acquire);
        for (;;) {
            if (entry::Tag(e) != static_cast<std::uint32_t>(generation) || (e & entry::kClosed) != 0) return false;
            if (entry::Joined(e) >= entry::Helpers(e)) return false;
            if (m_entry.compare_exchange_weak(e, e + entry::kOneJoined + entry::kOneInside, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
                return true;
        }
    }

    // Takes tasks until none is left, or the job is stopped: then the tasks
    // nobody has taken are counted as done in one step, so that the caller
    // waits only for those that run.
    void Work()
    {
        std::size_t finished = 0;
        for (;;) {
            if (m_stop->Requested()) {
                const std::size_t first = m_next.exchange(m_count, std::memory_order_relaxed);
                if (first < m_count) finished += m_count - first;
                break;
            }
            const std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
            if (i >= m_count) break;
            RunTask(i);
            ++finished;
        }
        if (finished != 0 && m_done.fetch_add(finished) + finished == m_count) m_callerBell.Ring();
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
                PauseProcessor();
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
    JobStop* m_stop = nullptr;
    std::size_t m_count = 0;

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

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task)
{
    ParallelFor(count, task, kMaxThreads);
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task, int maxThreads)
{
    if (count == 0) return;
    JobStop stop;
    const int threads = std::min(ThreadCount(), maxThreads);
    if (threads <= 1 || count == 1 || t_insideJob) {
        RunInPlace(count, task, stop);
        return;
    }
    ThePool().Run(count, task, threads, stop);
}

}  // namespace parallel
