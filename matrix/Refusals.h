#pragma once
// How the engine tells the user that it refuses an operation (a matrix it
// cannot invert, a fit it cannot make): through a handler that the layers
// above install, which shows the text in a box of its own, without an owner
// window, and returns when the user has closed it. Without a handler the
// refusal goes to standard error as "caption: text".

#include "base/String.h"

#include <functional>

namespace engine {

using RefusalHandler = std::function<void(const CString& text, const CString& caption)>;

// Reports a refusal and waits for the handler.
void ReportRefusal(const CString& text, const CString& caption);

// Installs handler and returns the one it replaces; an empty handler
// restores the default.
RefusalHandler SetRefusalHandler(RefusalHandler handler);

}  // namespace engine
