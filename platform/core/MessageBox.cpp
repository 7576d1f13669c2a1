/*
 * Sends each ownerless box through one shared handler slot, with standard error as the fallback.
 */
#include "platform/core/MessageBox.h"

#include "base/GlobalSlot.h"

#include <cstdio>
#include <utility>

namespace {

int WriteToStandardError(const CString& text, const CString& caption, unsigned)
{
    std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
    return IDOK;
}

GlobalSlot<int(const CString&, const CString&, unsigned)>& Handler()
{
    // Built on the first call, so a handler can be installed even during another file's static
    // initialisation.
    static GlobalSlot<int(const CString&, const CString&, unsigned)> slot;
    return slot;
}

}  // namespace

int MessageBox(const CString& text, const CString& caption, unsigned type)
{
    return Handler().Call(WriteToStandardError, text, caption, type);
}

OwnerlessMessageBoxHandler SetOwnerlessMessageBoxHandler(OwnerlessMessageBoxHandler handler)
{
    return Handler().Set(std::move(handler));
}
