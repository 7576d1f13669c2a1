#include "matrix/Refusals.h"

#include <cstdio>
#include <utility>

namespace engine {

namespace {

RefusalHandler& CurrentHandler()
{
    static RefusalHandler handler;
    return handler;
}

}  // namespace

void ReportRefusal(const CString& text, const CString& caption)
{
    // Copied so that a handler may replace itself while it runs.
    const RefusalHandler handler = CurrentHandler();
    if (handler) {
        handler(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
}

RefusalHandler SetRefusalHandler(RefusalHandler handler)
{
    return std::exchange(CurrentHandler(), std::move(handler));
}

}  // namespace engine
