#pragma once
// Message boxes with no owner window. The engine's refusals (inversion,
// least-squares fit) are shown this way: the window stays usable meanwhile.
// The default writes "caption: text" to standard error; a host installs the
// real box, tests install a recorder.

#include "base/String.h"

#include <functional>

constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

using OwnerlessMessageBoxHandler = std::function<int(const CString& text, const CString& caption, unsigned type)>;

// Shows a box with no owner; returns the button that closed it (IDOK).
int MessageBox(const CString& text, const CString& caption, unsigned type);

// Installs handler and returns the one it replaces; an empty handler
// restores the default.
OwnerlessMessageBoxHandler SetOwnerlessMessageBoxHandler(OwnerlessMessageBoxHandler handler);
