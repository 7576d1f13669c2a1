#include "ui/CalculatorApp.h"

#include "platform/skin/Skin.h"
#include "ui/CalculatorDlg.h"

CCalculatorApp theApp;

CCalculatorApp::CCalculatorApp() = default;

const MessageMapBase& CCalculatorApp::MessageMapTable()
{
    using Map = MessageMap<CCalculatorApp>;
    static const Map map{
        Map::OnCommand<&CWinApp::OnHelp>(ID_HELP),
    };
    return map;
}

BOOL CCalculatorApp::InitInstance()
{
    AfxEnableControlContainer();
    InitializeSkin("XPCorona.ssk");  // the window behaves the same without it
    Enable3dControlsStatic();

    CCalculatorDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The window has ended: end the application instead of running a loop.
    return FALSE;
}
