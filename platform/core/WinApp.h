#pragma once
// CWinApp: the application object. Exactly one exists; InitInstance runs
// the program, and its FALSE result ends it without a loop of its own.

#include "base/String.h"
#include "platform/core/MessageMap.h"
#include "platform/core/WindowTypes.h"

class CDialog;

class CWinApp : public CCmdTarget {
public:
    // appName null: the executable's name.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();

    HICON LoadIcon(int id) const;
    const CString& GetAppName() const { return m_strAppName; }

    // Routes a command no window handled through the application's table.
    bool OnCmdMsg(int id, UINT code);

    // The standard help command; this platform has no help viewer, so it
    // shows nothing.
    void OnHelp();

    CDialog* m_pMainWnd = nullptr;

protected:
    virtual const MessageMapBase* GetMessageMap() const { return nullptr; }

private:
    CString m_strAppName;
};

CWinApp* AfxGetApp();

// Kept for the start-up sequence; there is nothing to enable here.
void AfxEnableControlContainer();
void Enable3dControlsStatic();

int GetSystemMetrics(int index);
