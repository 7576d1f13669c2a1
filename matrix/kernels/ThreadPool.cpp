#include "matrix/kernels/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kernels {

namespace {

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int DefaultThreadCount()
{
    if (const char* text = std::getenv("VELTRANE_THREADS")) {
        const int value = std::atoi(text);
        if (value > 0) return value;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::atomic<int> g_override{0};

class Pool {
public:
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_workers) t.join();
    }

    void Run(std::size_t count, const std::function<void(std::size_t)>& task, int threads, bool fixedShares)
    {
        std::unique_lock<std::mutex> runLock(m_runMutex);  // one parallel job at a time
        Grow(threads - 1);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_task = &task;
            m_count = count;
            m_next.store(0);
            m_done.store(0);
            m_error = nullptr;
            m_helpers = std::min<std::size_t>(static_cast<std::size_t>(threads - 1), count);
            m_fixedShares = fixedShares;
            m_oversubscribed.store(threads > static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
            m_generation.store(m_generation.load() + 1, std::memory_order_release);
        }
        m_wake.notify_all();
        Work(0);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [this] { return m_done.load() == m_count && m_active == 0; });
        m_task = nullptr;
        if (m_error) std::rethrow_exception(m_error);
    }

private:
    void Grow(int helpers)
    {
        while (static_cast<int>(m_workers.size()) < helpers) {
            const std::size_t index = m_workers.size();
            m_workers.emplace_back([this, index] { Loop(index); });
        }
    }

    void Loop(std::size_t index)
    {
        unsigned long seen = 0;
        for (;;) {
            // Jobs often follow one another closely: wait awake a little
            // before sleeping, so the next one starts without a wake-up.
            // (Not when there are more threads than processors: a spinning
            // thread would take the time of a working one.)
            const int spins = m_oversubscribed.load() ? 0 : kSpins;
            for (int spin = 0; spin < spins && m_generation.load(std::memory_order_acquire) == seen; ++spin)
                Relax();
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
                if (m_stopping) return;
                seen = m_generation;
                // A job that closed before this thread woke, or one that
                // needs fewer threads: nothing to do until the next.
                if (m_task == nullptr || index >= m_helpers) continue;
                ++m_active;
            }
            Work(index + 1);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_active;
            }
            m_finished.notify_all();
        }
    }

    // participant 0 is the calling thread, participant w + 1 worker w.
    void Work(std::size_t participant)
    {
        const std::size_t participants = m_helpers + 1;
        std::size_t mine = participant;
        for (;;) {
            std::size_t i;
            if (m_fixedShares) {
                i = mine;
                mine += participants;
            } else {
                i = m_next.fetch_add(1);
            }
            if (i >= m_count) return;
            try {
                (*m_task)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_error) m_error = std::current_exception();
            }
            if (m_done.fetch_add(1) + 1 == m_count) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_finished.notify_all();
            }
        }
    }

    std::mutex m_runMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::vector<std::thread> m_workers;
    const std::function<void(std::size_t)>* m_task = nullptr;
    std::size_t m_count = 0;
    std::size_t m_helpers = 0;
    bool m_fixedShares = false;
    std::atomic<bool> m_oversubscribed{false};
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_done{0};
    // Changed only under m_mutex; atomic so that spinning workers may read it without.
    std::atomic<unsigned long> m_generation{0};
    static constexpr int kSpins = 20000;
    int m_active = 0;
    bool m_stopping = false;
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
    const int forced = g_override.load();
    if (forced > 0) return forced;
    static const int fromEnvironment = DefaultThreadCount();
    return fromEnvironment;
}

void SetThreadCount(int threads) { g_override.store(threads > 0 ? threads : 0); }

namespace {

void Run(std::size_t count, const std::function<void(std::size_t)>& task, bool fixedShares)
{
    const int threads = ThreadCount();
    if (count == 0) return;
    if (threads <= 1 || count == 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    ThePool().Run(count, task, threads, fixedShares);
}

}  // namespace

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& task)
{
    Run(count, task, false);
}

void ParallelForStatic(std::size_t count, const std::function<void(std::size_t)>& task)
{
    Run(count, task, true);
}

}  // namespace kernels
