#include "platform/qt/UserCommands.h"

#include "platform/core/Dialog.h"
#include "platform/core/MessageBox.h"
#include "platform/core/WindowMessages.h"
#include "platform/qt/BackgroundWork.h"
#include "platform/qt/DialogWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <algorithm>
#include <deque>
#include <memory>

namespace qthost::commands {

namespace {

// A message for a dialog, or an input event held for a widget of a dialog's
// window. Keys go to the window's focus widget when they are replayed: the
// clicks held before them may have moved the focus.
struct Waiting {
    QPointer<DialogWindow> window;  // null once the window is gone: dropped
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    QPointer<QWidget> receiver;  // held input: its widget, for the mouse
    std::shared_ptr<QEvent> input;
};

// All on the window's thread.
std::deque<Waiting> g_waiting;
int g_busy = 0;
int g_depth = 0;           // deliveries on the stack
int g_replayDepth = -1;    // the depth at which held input is being replayed
bool g_filtering = false;  // the input filter is installed

void Send(DialogWindow& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++g_depth;
    struct Leave {
        ~Leave() { --g_depth; }
    } leave;
    window.Dialog().SendMessage(message, wParam, lParam);
}

bool IsKeyInput(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod;
}

// A click activates its window, as on the display, so that the focus it
// gives raises the focus notifications at once. The window may still be
// inactive here: the progress dialog above it has only just closed.
void Activate(QWidget* window)
{
    if (window->isActiveWindow()) return;
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(window);
#else
    window->activateWindow();  // as soon as the window system grants it
#endif
}

void Replay(const Waiting& held)
{
    QWidget* target = held.receiver;
    const QEvent::Type type = held.input->type();
    if (IsKeyInput(type)) {
        target = held.window->focusWidget();
        if (target == nullptr) target = held.window;
    }
    if (target == nullptr) return;
    // What the event raises (the activation's focus included) goes out now.
    const int previous = g_replayDepth;
    g_replayDepth = g_depth;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) Activate(held.window);
    QCoreApplication::sendEvent(target, held.input.get());
    g_replayDepth = previous;
}

// Hands on what waits, in order, until a command computes again.
void SendWaiting()
{
    while (!g_waiting.empty() && g_busy == 0) {
        const Waiting next = g_waiting.front();
        g_waiting.pop_front();
        if (!next.window || next.window->IsEnding()) continue;
        if (next.input) {
            Replay(next);
        } else {
            Send(*next.window, next.message, next.wParam, next.lParam);
        }
    }
}

// Whether what comes for window must wait now: behind a computing command,
// or, inside a command, behind what already waits for that window (a dialog
// opened meanwhile, by what was waiting, takes its own input at once). The
// message of input being replayed goes out in its place.
bool MustWait(const DialogWindow* window)
{
    if (g_busy > 0) return true;
    if (g_depth == 0 || g_replayDepth == g_depth) return false;
    return std::any_of(g_waiting.begin(), g_waiting.end(), [window](const Waiting& w) { return w.window == window; });
}

// Ending a window during its long work: the work stops first.
void CancelIfEnding(DialogWindow& window, UINT message, WPARAM wParam)
{
    const bool closes = (message == WM_SYSCOMMAND && (static_cast<UINT>(wParam) & 0xFFF0u) == SC_CLOSE) ||
                        (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL);
    if (closes && g_busy > 0) CancelWorkOf(window);
}

bool IsHeldInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu: return true;
    default: return false;
    }
}

bool IsDrop(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

// Holds the user's input on the dialogs' windows while it must wait.
class InputFilter final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (!IsHeldInput(type) && !IsDrop(type) && type != QEvent::MouseMove) return false;
        if (g_busy == 0 && g_waiting.empty()) return false;
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        auto* window = dynamic_cast<DialogWindow*>(widget->window());
        if (window == nullptr || !MustWait(window)) return false;
        if (IsDrop(type)) {
            event->ignore();  // the drag shows that it cannot drop here
            return true;
        }
        if (type == QEvent::MouseMove) {
            // A drag over an edit would select text; plain moves only hover.
            return static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
        }
        if (type == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && g_busy > 0)
                CancelWorkOf(*window);  // Esc ends the window: its work stops first
        }
        g_waiting.push_back({window, 0, 0, 0, widget, std::shared_ptr<QEvent>(event->clone())});
        return true;
    }
};

}  // namespace

void Deliver(DialogWindow& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (MustWait(&window)) {
        CancelIfEnding(window, message, wParam);
        g_waiting.push_back({&window, message, wParam, lParam, nullptr, nullptr});
        return;
    }
    // In its place: replayed input's own message, or one of a dialog opened
    // while what waits for others is still to go out.
    if (g_replayDepth == g_depth || (g_depth > 0 && !g_waiting.empty())) {
        Send(window, message, wParam, lParam);
        return;
    }
    g_waiting.push_back({&window, message, wParam, lParam, nullptr, nullptr});
    SendWaiting();
}

void BeginBusy()
{
    if (!g_filtering && qApp != nullptr) {
        // Once for the application: one more filter costs nothing while nothing waits.
        auto* filter = new InputFilter;
        filter->setParent(qApp);
        QObject::connect(filter, &QObject::destroyed, [] { g_filtering = false; });
        qApp->installEventFilter(filter);
        g_filtering = true;
    }
    ++g_busy;
}

void EndBusy()
{
    --g_busy;
}

bool IsBusy()
{
    return g_busy > 0;
}

}  // namespace qthost::commands
