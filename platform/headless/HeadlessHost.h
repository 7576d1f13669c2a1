#pragma once
// The headless host: the dialogs' controls kept in memory, driven by a
// script of user actions. Tests and the command-line driver use it; the
// window classes run unchanged on it.
//
// DoModal takes the next action from the script and delivers it to the
// topmost dialog, until that dialog ends; a nested dialog keeps taking
// actions from the same script. When the script runs dry, the topmost
// dialog ends as Esc would end it. Message boxes are recorded and answered
// OK at once.

#include "matrix/Cancellation.h"
#include "platform/core/Host.h"
#include "platform/core/SystemMenu.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace headless {

class HeadlessHost;

enum class Key { Enter, Escape, Tab, F1 };

struct Action {
    enum class Kind {
        Focus,
        Type,
        Paste,
        Press,
        Click,
        Menu,
        SysCommand,
        Select,
        ChooseFiles,
        CancelFiles,
        Paint,
        Call
    };
    Kind kind = Kind::Call;
    int id = 0;
    CString text;
    Key key = Key::Enter;
    std::vector<CString> files;
    std::function<void(HeadlessHost&)> run;
};

// Keyboard focus to control id (as a click or Tab would put it there).
Action Focus(int id);
// Types text into the focused edit, one character at a time.
Action Type(const CString& text);
// Inserts text into the focused edit as one change, as a paste does.
Action Paste(const CString& text);
Action Press(Key key);
// Clicks a push button: focus moves to it, then BN_CLICKED.
Action Click(int id);
Action Menu(int commandId);
Action SysCommand(UINT id);
// Chooses the item with this text in a combo box's list.
Action Select(int comboId, const CString& item);
// Answers the next file dialog.
Action ChooseFiles(std::vector<CString> paths);
Action CancelFiles();
Action Paint();
// Runs code at this point of the script, for instance to read the controls.
Action Call(std::function<void(HeadlessHost&)> code);

struct ControlState {
    const ControlTemplate* control;
    CString text;
    std::vector<CString> items;  // combo box list, in display order
    int selected = -1;
};

struct PaintRecord {
    enum class What { Begin, EraseIconBackground, DrawIcon, End } what;
    int x = 0;
    int y = 0;
    HICON icon = nullptr;
};

struct WindowState {
    CDialog* dialog = nullptr;
    const DialogTemplate* dialogTemplate = nullptr;
    std::vector<ControlState> controls;  // template order
    int focusId = 0;                     // 0: no control has the focus
    bool enabled = true;
    bool iconic = false;
    bool ended = false;
    int endCode = 0;
    std::vector<SystemMenuItem> systemMenu;
    const MenuTemplate* menuBar = nullptr;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::vector<PaintRecord> paints;

    ControlState* Find(int id);
    const ControlState* Find(int id) const;
};

struct RecordedMessageBox {
    CString text;
    CString caption;
    UINT type;
    int ownerTemplate;  // the owning dialog's template; 0 for no owner
};

struct RecordedFileDialog {
    FileDialogRequest request;
    int code;
};

class HeadlessHost final : public Host {
public:
    HeadlessHost();  // installs itself as the host
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // The script: actions to deliver, in order.
    void Script(std::vector<Action> actions);
    void Append(Action action);

    // Delivers one action to the topmost running dialog now (from a Run
    // action, or while a box is shown). False when that dialog is disabled.
    bool Perform(const Action& action);

    // Called for each message box while it is shown, before it is answered.
    std::function<void(const RecordedMessageBox&, HeadlessHost&)> onMessageBox;

    // Long work runs in place, on the calling thread, with a cancel flag.
    // Told as the work enters each step, and once more with no step when it
    // has ended, just before the command learns whether it ran to its end.
    std::function<void(std::optional<WorkStep> step)> onWorkStep;
    // Cancels the innermost long work that runs, as Cancel of the progress
    // dialog would; from any thread. Nothing when none runs.
    void CancelWork();

    // The latest window built from template id (running or ended).
    const WindowState* Window(int templateId) const;
    // The topmost running window; null when none runs.
    const WindowState* TopWindow() const;
    // Text of control id in the latest window of templateId.
    CString Text(int templateId, int controlId) const;

    const std::vector<RecordedMessageBox>& MessageBoxes() const { return m_boxes; }
    void ClearMessageBoxes() { m_boxes.clear(); }
    const std::vector<RecordedFileDialog>& FileDialogs() const { return m_fileDialogs; }
    const std::vector<CString>& AppliedSkins() const { return m_skins; }

    // Host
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
    bool RunLongWork(CDialog& owner, const LongWork& work) override;

private:
    WindowState& StateOf(const CDialog& dialog);
    WindowState* Top();
    void Deliver(WindowState& window, const Action& action);
    void PressKey(WindowState& window, Key key);
    void PressEnter(WindowState& window);
    void ClickButton(WindowState& window, int id);
    void ChooseMenuItem(WindowState& window, int id);
    void SelectItem(WindowState& window, int id, const CString& text);
    void MoveFocus(WindowState& window, int id);
    void InsertText(WindowState& window, const CString& text, bool oneChange);
    void Notify(WindowState& window, int id, UINT code);

    std::deque<Action> m_script;
    std::vector<std::unique_ptr<WindowState>> m_windows;  // every window built, oldest first
    std::vector<WindowState*> m_running;                  // modal loops, innermost last
    std::vector<RecordedMessageBox> m_boxes;
    std::vector<RecordedFileDialog> m_fileDialogs;
    std::vector<CString> m_skins;
    std::mutex m_workMutex;         // guards m_work against CancelWork
    CCancelFlag* m_work = nullptr;  // the innermost long work's flag
};

}  // namespace headless
