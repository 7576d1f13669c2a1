#include "platform/qt/UserCommands.h"

#include "platform/core/Dialog.h"
#include "platform/qt/DialogWindow.h"

#include <QPointer>

#include <deque>

namespace qthost::commands {

namespace {

struct Waiting {
    QPointer<DialogWindow> window;  // null once the window is gone: the message is dropped
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// All on the window's thread.
std::deque<Waiting> g_waiting;
int g_busy = 0;
int g_depth = 0;  // deliveries on the stack

void Send(DialogWindow& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++g_depth;
    struct Leave {
        ~Leave() { --g_depth; }
    } leave;
    window.Dialog().SendMessage(message, wParam, lParam);
}

}  // namespace

void Deliver(DialogWindow& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_waiting.push_back({&window, message, wParam, lParam});
    // Behind a computing command, or, inside a command, behind what already
    // waits for the outermost delivery to hand it on.
    if (g_busy > 0 || (g_depth > 0 && g_waiting.size() > 1)) return;
    while (!g_waiting.empty() && g_busy == 0) {
        const Waiting next = g_waiting.front();
        g_waiting.pop_front();
        if (next.window && !next.window->IsEnding()) Send(*next.window, next.message, next.wParam, next.lParam);
    }
}

void BeginBusy()
{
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
