#pragma once
// Long work (LongWork.h) off the window's thread. The window's thread waits
// a moment without handling anything, so short work behaves exactly as if
// it ran in place; past that it keeps handling events: the windows repaint,
// the cursor shows that the program is busy, what the user starts waits
// its turn (UserCommands.h), and after a delay a progress dialog over the
// window names the step, the seconds passed and offers Cancel. Message
// boxes the work shows are shown on the window's thread, in order, while
// the work waits for them.

#include "platform/core/LongWork.h"

#include <functional>

class QThreadPool;

namespace qthost {

class DialogWindow;

struct BackgroundSettings {
    QThreadPool* threads = nullptr;  // where the work runs
    int progressDelayMilliseconds = 500;
    // Each step as the work enters it, with the seconds since the work
    // began, measured on the work's thread; called on the window's thread.
    std::function<void(WorkStep step, double seconds)> onStep;
};

// Runs work for the command of owner's dialog. True when it ran to its end,
// false when the user cancelled it; the work's exception, if any, is thrown
// here.
bool RunInBackground(DialogWindow& owner, const LongWork& work, const BackgroundSettings& settings);

// From the thread of long work: runs call on the window's thread and returns
// when it has returned. False, running nothing, on any other thread. Once
// the work is cancelled it throws COperationCancelled instead of calling.
bool RunOnWindowThread(const std::function<void()>& call);

// Raises the cancel flag of every run of owner's commands, the nested ones
// and those waiting for a box: the window is ending.
void CancelWorkOf(const DialogWindow& owner);

}  // namespace qthost
