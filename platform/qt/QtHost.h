#pragma once
// The Qt host: the dialogs as real Qt widgets. The only part of the program
// that includes Qt Widgets. Needs a QApplication.

#include "platform/core/Host.h"

#include <QFileDialog>
#include <QThreadPool>
#include <QTranslator>

#include <functional>

#include <memory>
#include <vector>

namespace qthost {

class DialogWindow;

class QtHost final : public Host {
public:
    // Installs itself as the host, and Qt's own texts in Chinese (the
    // buttons of message boxes, the file dialog, the context menus),
    // whatever the process locale.
    QtHost();
    ~QtHost() override;
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    // The window of a running dialog; null when it has none.
    DialogWindow* WindowOf(const CDialog& dialog) const;
    // The innermost running dialog's window.
    DialogWindow* TopWindow() const { return m_windows.empty() ? nullptr : m_windows.back(); }

    // Options of the open-file dialog (tests force the non-native one).
    QFileDialog::Options fileDialogOptions;
    // Long work shows its progress dialog after this long.
    int progressDelayMilliseconds = 500;
    // Told of each step of long work as the work enters it, with the seconds
    // since it began (BackgroundWork.h).
    std::function<void(WorkStep step, double seconds)> onWorkStep;

    int RunModal(CDialog& dialog) override;
    void EndModal(CDialog& dialog, int code) override;
    CString GetControlText(const CDialog& dialog, int id) override;
    void SetControlText(CDialog& dialog, int id, const CString& text) override;
    int ShowMessageBox(CDialog* owner, const CString& text, const CString& caption, UINT type) override;
    bool HasSystemMenu(const CDialog& dialog) override;
    void AppendSystemMenu(CDialog& dialog, UINT flags, UINT id, const CString& text) override;
    void SetMenuBar(CDialog& dialog, const MenuTemplate* menu) override;
    void SetIcon(CDialog& dialog, HICON icon, bool big) override;
    bool IsIconic(const CDialog& dialog) override;
    CRect GetClientRect(const CDialog& dialog) override;
    int GetSystemMetrics(int index) override;
    void BeginPaint(CDialog& dialog) override;
    void EndPaint(CDialog& dialog) override;
    void EraseIconBackground(CDialog& dialog) override;
    void DrawIcon(CDialog& dialog, int x, int y, HICON icon) override;
    void DefaultSysCommand(CDialog& dialog, UINT id) override;
    FileDialogResult RunFileDialog(const FileDialogRequest& request) override;
    bool ApplySkin(const char* fileName, std::string_view styleSheet) override;
    // Off the window's thread, the window responsive meanwhile.
    bool RunLongWork(CDialog& owner, const LongWork& work) override;

    // Whether Qt's Chinese translation was found and installed.

private:
    std::vector<DialogWindow*> m_windows;  // running modal loops, innermost last
    std::unique_ptr<QTranslator> m_qtTexts;
    // The threads of long work; they stay, with the kernels' per-thread
    // scratch, from one command to the next.
    QThreadPool m_workThreads;
};

}  // namespace qthost
