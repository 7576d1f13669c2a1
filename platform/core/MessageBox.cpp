#include "platform/core/MessageBox.h"

#include <cstdio>
#include <utility>

namespace {

int WriteToStandardError(const CString& text, const CString& caption, unsigned)
{
    std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
    return IDOK;
}

OwnerlessMessageBoxHandler& CurrentHandler()
{
    static OwnerlessMessageBoxHandler handler;
    return handler;
}

}  // namespace

int MessageBox(const CString& text, const CString& caption, unsigned type)
{
    // Copied so a handler may replace itself while it runs.
    const OwnerlessMessageBoxHandler handler = CurrentHandler();
    return handler ? handler(text, caption, type) : WriteToStandardError(text, caption, type);
}

OwnerlessMessageBoxHandler SetOwnerlessMessageBoxHandler(OwnerlessMessageBoxHandler handler)
{
    return std::exchange(CurrentHandler(), std::move(handler));
}
