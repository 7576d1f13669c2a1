/*
 * Routes refusal messages to the installed handler, with standard error as the fallback.
 */
#include "matrix/Refusals.h"

#include "base/GlobalSlot.h"

#include <cstdio>
#include <utility>

namespace engine {

namespace {

GlobalSlot<void(const CString&, const CString&)>& Handler()
{
    // Built on the first call, so a handler can be installed even while other files' globals are
    // being initialised.
    static GlobalSlot<void(const CString&, const CString&)> slot;
    return slot;
}

void WriteToStandardError(const CString& text, const CString& caption)
{
    std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
}

}  // namespace

void ReportRefusal(const CString& text, const CString& caption)
{
    Handler().Call(WriteToStandardError, text, caption);
}

RefusalHandler SetRefusalHandler(RefusalHandler handler)
{
    return Handler().Set(std::move(handler));
}

}  // namespace engine
