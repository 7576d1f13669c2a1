#include "platform/qt/BackgroundWork.h"

#include "matrix/Cancellation.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/UserCommands.h"
#include "platform/qt/WorkProgressDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qthost {

namespace {

using Clock = std::chrono::steady_clock;

// Work that ends within this runs without the window handling a single
// event meanwhile, exactly as if it ran in place.
constexpr auto kQuietWait = std::chrono::milliseconds(40);
// How often the progress dialog's count of seconds moves on.
constexpr int kRefreshMilliseconds = 100;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the work's thread and the window's thread share for one run; every
// field but the flag and the step under the mutex.
struct Shared {
    DialogWindow* owner = nullptr;  // whose command it is; window thread only
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point start = Clock::now();
    CCancelFlag flag;
    std::atomic<int> step{static_cast<int>(WorkStep::Computing)};
    std::vector<std::pair<WorkStep, double>> newSteps;  // not yet reported
    bool finished = false;
    bool cancelled = false;
    std::exception_ptr error;
    const std::function<void()>* call = nullptr;  // waiting for the window's thread
    bool callDone = false;
    std::exception_ptr callError;
    // Receives a nudge whenever something changed, while the window's
    // thread runs its loop for this work.
    QObject* nudged = nullptr;
    std::function<void()> nudge;

    // With the mutex held.
    void Changed()
    {
        changed.notify_all();
        if (nudged) QMetaObject::invokeMethod(nudged, nudge, Qt::QueuedConnection);
    }
};

thread_local Shared* t_running = nullptr;  // the run of this thread's work

// Every run under way, nested ones last; on the window's thread.
std::vector<Shared*> g_runs;

class Progress final : public CWorkProgress {
public:
    explicit Progress(Shared& shared) : m_shared(shared) {}

    void Step(WorkStep step) override
    {
        m_shared.step.store(static_cast<int>(step));
        const double seconds = SecondsSince(m_shared.start);
        std::lock_guard<std::mutex> lock(m_shared.mutex);
        m_shared.newSteps.emplace_back(step, seconds);
        m_shared.Changed();
    }

private:
    Shared& m_shared;
};

// The window thread's side of one run.
class Watcher {
public:
    Watcher(DialogWindow& owner, std::shared_ptr<Shared> shared, const BackgroundSettings& settings)
        : m_owner(&owner), m_shared(std::move(shared)), m_settings(settings)
    {
    }

    ~Watcher()
    {
        delete m_progress;
        SetBusyCursor(false);
    }

    // Waits, handling nothing, until the work ends or kQuietWait has passed;
    // serves the work's calls meanwhile. True when the work has ended.
    bool WaitQuietly()
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        const Clock::time_point until = m_shared->start + kQuietWait;
        for (;;) {
            if (m_shared->call) {
                lock.unlock();
                Serve();
                lock.lock();
                continue;
            }
            if (m_shared->finished) break;
            if (m_shared->changed.wait_until(lock, until) == std::cv_status::timeout && !m_shared->call) break;
        }
        const bool finished = m_shared->finished;
        lock.unlock();
        ReportSteps();
        return finished;
    }

    // Handles events until the work ends.
    void WaitResponsively()
    {
        SetBusyCursor(true);
        QEventLoop loop;
        QObject receiver;
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, &receiver, [this] { Refresh(); });
        refresh.start(kRefreshMilliseconds);
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->nudged = &receiver;
            m_shared->nudge = [this, &loop] { Poll(loop); };
        }
        Refresh();
        Poll(loop);
        if (!Finished()) loop.exec();
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->nudged = nullptr;
        m_shared->nudge = nullptr;
    }

private:
    bool Finished()
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        return m_shared->finished;
    }

    void Poll(QEventLoop& loop)
    {
        ReportSteps();
        bool callWaiting = false, finished = false;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            callWaiting = m_shared->call != nullptr && !m_serving;
            finished = m_shared->finished;
        }
        if (callWaiting) Serve();
        if (finished) loop.quit();
        Refresh();
    }

    void ReportSteps()
    {
        std::vector<std::pair<WorkStep, double>> steps;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            steps.swap(m_shared->newSteps);
        }
        if (m_settings.onStep)
            for (const auto& [step, seconds] : steps) m_settings.onStep(step, seconds);
    }

    // The progress dialog once the delay has passed, with the step and the seconds.
    void Refresh()
    {
        if (m_serving) return;
        const double seconds = SecondsSince(m_shared->start);
        if (m_progress == nullptr && m_owner && seconds * 1000.0 >= m_settings.progressDelayMilliseconds) {
            std::shared_ptr<Shared> shared = m_shared;
            m_progress = new WorkProgressDialog(m_owner, [shared] { shared->flag.Raise(); });
        }
        if (m_progress) m_progress->Show(static_cast<WorkStep>(m_shared->step.load()), seconds);
    }

    // Runs the work's call (a message box): the work waits, so nothing is
    // busy meanwhile; a box without an owner leaves the window usable.
    void Serve()
    {
        const std::function<void()>* call = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            call = m_shared->call;
        }
        if (call == nullptr) return;
        m_serving = true;
        const bool progressShown = m_progress && m_progress->isVisible();
        if (progressShown) m_progress->hide();
        const bool busyCursor = m_busyCursor;
        SetBusyCursor(false);
        commands::EndBusy();
        std::exception_ptr error;
        try {
            (*call)();
        } catch (...) {
            error = std::current_exception();
        }
        commands::BeginBusy();
        SetBusyCursor(busyCursor);
        m_serving = false;
        if (progressShown) m_progress->show();
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->call = nullptr;
        m_shared->callDone = true;
        m_shared->callError = error;
        m_shared->changed.notify_all();
    }

    void SetBusyCursor(bool busy)
    {
        if (busy == m_busyCursor) return;
        m_busyCursor = busy;
        if (busy) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    }

    QPointer<DialogWindow> m_owner;
    std::shared_ptr<Shared> m_shared;
    const BackgroundSettings& m_settings;
    WorkProgressDialog* m_progress = nullptr;
    bool m_busyCursor = false;
    bool m_serving = false;
};

}  // namespace

bool RunInBackground(DialogWindow& owner, const LongWork& work, const BackgroundSettings& settings)
{
    auto shared = std::make_shared<Shared>();
    commands::BeginBusy();
    struct EndBusy {
        ~EndBusy() { commands::EndBusy(); }
    } endBusy;

    shared->owner = &owner;
    g_runs.push_back(shared.get());
    struct Unlist {
        Shared* run;
        ~Unlist() { g_runs.erase(std::find(g_runs.begin(), g_runs.end(), run)); }
    } unlist{shared.get()};

    auto task = [shared, &work] {
        t_running = shared.get();
        bool cancelled = false;
        std::exception_ptr error;
        {
            const CCancelScope scope(shared->flag);
            Progress progress(*shared);
            try {
                work(progress);
            } catch (const COperationCancelled&) {
                cancelled = true;
            } catch (...) {
                error = std::current_exception();
            }
        }
        t_running = nullptr;
        // The last touch of the caller's work; it may return from here on.
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->cancelled = cancelled;
        shared->error = error;
        shared->finished = true;
        shared->Changed();
    };
    // A command started inside another's box while that one's work waits
    // for it: each nesting holds a thread. When the pool has none free, the
    // work gets a thread of its own rather than wait behind threads that
    // cannot end before it.
    std::thread own;
    if (!settings.threads->tryStart(task)) {
        try {
            own = std::thread(task);
        } catch (const std::system_error&) {
            throw std::bad_alloc();  // no room for one more thread: the window's out-of-memory box
        }
    }
    struct Join {
        std::thread& thread;
        ~Join()
        {
            if (thread.joinable()) thread.join();
        }
    } join{own};

    {
        Watcher watcher(owner, shared, settings);
        if (!watcher.WaitQuietly()) watcher.WaitResponsively();
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Cancel pressed at any moment before here cancels, even when the work
    // had passed its last check: nothing of it is shown, not even its error.
    if (shared->cancelled || shared->flag.IsRaised()) return false;
    if (shared->error) std::rethrow_exception(shared->error);
    return true;
}

void CancelWorkOf(const DialogWindow& owner)
{
    for (Shared* run : g_runs)
        if (run->owner == &owner) run->flag.Raise();
}

bool RunOnWindowThread(const std::function<void()>& call)
{
    Shared* shared = t_running;
    if (shared == nullptr) return false;
    // Cancelled work shows no further box.
    if (shared->flag.IsRaised()) throw COperationCancelled{};
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->call = &call;
    shared->callDone = false;
    shared->Changed();
    shared->changed.wait(lock, [shared] { return shared->callDone; });
    if (shared->callError) std::rethrow_exception(std::exchange(shared->callError, nullptr));
    return true;
}

}  // namespace qthost
