#pragma once
// What the user starts on the windows reaches the dialogs one command at a
// time, in the order it was started. While long work runs off the window's
// thread (BackgroundWork.h) the window keeps handling events; a click or a
// key meanwhile would start a second command inside the first, so it waits
// here and is delivered once the running command has ended: the messages of
// the dialogs (a click, a menu command, the close box) and the raw input on
// their windows (mouse buttons, the wheel, keys, typed text, context menus),
// all in one queue, in the order they came. A drop of dragged data is
// refused meanwhile: its data is gone once the drag ends.
//
// The close box and Esc on a window during its long work also cancel that
// work, so the window ends as soon as the work has stopped.

#include "platform/core/WindowTypes.h"

class CDialog;

namespace qthost {

class DialogWindow;

namespace commands {

// Sends the message to the window's dialog now, or queues it behind the
// command that runs.
void Deliver(DialogWindow& window, UINT message, WPARAM wParam, LPARAM lParam);

// Long work is computing: what the user starts waits. Nested: each Begin
// has its End.
void BeginBusy();
void EndBusy();
bool IsBusy();

}  // namespace commands

}  // namespace qthost
