/*
 * Holds the one installed host and routes the engine's ownerless boxes, refusals and string
 * lookups while it is installed.
 */
#include "platform/core/Host.h"

#include "matrix/Refusals.h"
#include "platform/core/MessageBox.h"
#include "res/Resources.h"

#include <cstdio>
#include <cstdlib>

namespace {

Host* g_host = nullptr;

}  // namespace

bool Host::RunLongWork(CDialog&, const LongWork& work)
{
    RunInPlace(work);
    return true;
}

Host& GetHost()
{
    // The returned reference cannot express absence, so a call before SetHost, or after
    // SetHost(nullptr), ends the program.
    if (g_host == nullptr) {
        std::fputs("veltrane: no host is installed for the window layer\n", stderr);
        std::abort();
    }
    return *g_host;
}

void SetHost(Host* host)
{
    // Not owned: the handlers below capture this raw pointer, so call SetHost(nullptr) or install
    // another host before destroying it.
    g_host = host;
    if (host == nullptr) {
        SetOwnerlessMessageBoxHandler({});
        engine::SetRefusalHandler({});
        SetStringTable(nullptr);
        return;
    }
    SetOwnerlessMessageBoxHandler([host](const CString& text, const CString& caption, unsigned type) {
        return host->ShowMessageBox(nullptr, text, caption, type);
    });
    // The engine's refusals are boxes without an owner, straight to the host.
    engine::SetRefusalHandler([host](const CString& text, const CString& caption) {
        host->ShowMessageBox(nullptr, text, caption, MB_ICONINFORMATION);
    });
    SetStringTable(&FindStringResource);
}
