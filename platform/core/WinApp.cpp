/*
 * Keeps the running application object reachable through AfxGetApp and gives it default behaviour:
 * a start-up that succeeds, and commands looked up in the table from GetMessageMap, where a null
 * table means not handled.
 */
#include "platform/core/WinApp.h"
#include "res/Resources.h"

#include "platform/core/Host.h"

#include <cerrno>

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(const char* appName) : m_strAppName(appName ? appName : program_invocation_short_name)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    // Another object may have registered since; its pointer must stay.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

HICON CWinApp::LoadIcon(int id) const
{
    return FindIconResource(id);
}

bool CWinApp::OnCmdMsg(int id, UINT code)
{
    const MessageMapBase* map = GetMessageMap();
    LRESULT ignored = 0;
    return map && map->Dispatch(*this, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code), 0, ignored);
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp()
{
    return g_app;
}

void AfxEnableControlContainer() {}

void Enable3dControlsStatic() {}

int GetSystemMetrics(int index)
{
    return GetHost().GetSystemMetrics(index);
}
