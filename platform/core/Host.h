#pragma once
// The host: what shows the dialogs to a user. The window logic talks to the
// platform layer only; the layer talks to one host, installed at start:
// the headless host (tests, command-line driver) or the Qt host (the real
// window). A host builds each dialog from its template in res/.

#include "base/String.h"
#include "platform/core/LongWork.h"
#include "platform/core/WindowTypes.h"
#include "res/ResourceTypes.h"

#include <string_view>
#include <vector>

class CDialog;

struct FileDialogRequest {
    BOOL openFile;  // TRUE: open, FALSE: save
    CString defaultExtension;
    CString fileName;  // initial name; empty for none
    UINT flags;        // OFN_*
    CString filter;    // as the caller gave it
    CDialog* parent;   // null: no parent window
};

struct FileDialogResult {
    int code;                    // IDOK or IDCANCEL
    std::vector<CString> paths;  // the chosen files, when IDOK
};

class Host {
public:
    virtual ~Host() = default;

    // Builds the dialog's window from its template, sends WM_INITDIALOG
    // (focus to the first tab stop when that returns TRUE), then runs the
    // modal loop until EndModal. Returns the end code.
    virtual int RunModal(CDialog& dialog) = 0;
    virtual void EndModal(CDialog& dialog, int code) = 0;

    virtual CString GetControlText(const CDialog& dialog, int id) = 0;
    // Replaces the whole text; a single-line edit raises EN_CHANGE.
    virtual void SetControlText(CDialog& dialog, int id, const CString& text) = 0;

    // owner null: a box with no owner window, which leaves every window enabled.
    virtual int ShowMessageBox(CDialog* owner, const CString& text, const CString& caption, UINT type) = 0;

    virtual bool HasSystemMenu(const CDialog& dialog) = 0;
    virtual void AppendSystemMenu(CDialog& dialog, UINT flags, UINT id, const CString& text) = 0;
    virtual void SetMenuBar(CDialog& dialog, const MenuTemplate* menu) = 0;
    virtual void SetIcon(CDialog& dialog, HICON icon, bool big) = 0;

    virtual bool IsIconic(const CDialog& dialog) = 0;
    virtual CRect GetClientRect(const CDialog& dialog) = 0;
    virtual int GetSystemMetrics(int index) = 0;
    virtual void BeginPaint(CDialog& dialog) = 0;
    virtual void EndPaint(CDialog& dialog) = 0;
    virtual void EraseIconBackground(CDialog& dialog) = 0;
    virtual void DrawIcon(CDialog& dialog, int x, int y, HICON icon) = 0;

    // System commands other than close, which the dialog turns into WM_CLOSE.
    virtual void DefaultSysCommand(CDialog& dialog, UINT id) = 0;

    virtual FileDialogResult RunFileDialog(const FileDialogRequest& request) = 0;

    // Applies a skin's style sheet to every window; true when it did.
    virtual bool ApplySkin(const char* fileName, std::string_view styleSheet) = 0;

    // Runs a command's long work for owner (see LongWork.h) and returns when
    // it has ended: true when it ran to its end, false when the user
    // cancelled it. An exception of the work (out of memory) is thrown here,
    // on the caller's thread. The default runs it in place.
    virtual bool RunLongWork(CDialog& owner, const LongWork& work);
};

// The installed host. Installing one also routes the ownerless message
// boxes of the engine to it; installing null restores the default.
Host& GetHost();
void SetHost(Host* host);
