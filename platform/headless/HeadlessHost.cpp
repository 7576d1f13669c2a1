/*
 * Plays scripted user actions against dialogs whose controls live in memory, turning them into the
 * messages a window would send. RunModal builds a WindowState, then passes actions from the front
 * of m_script to Deliver until EndModal marks the window ended. A handler that opens another
 * dialog re-enters RunModal, which draws on the same queue. Dialog code calls back through the
 * Host methods, which find their window by the dialog's address in StateOf. Ended windows stay in
 * m_windows for later reading, while m_running holds the open modal loops.
 */
#include "platform/headless/HeadlessHost.h"

#include "platform/core/ChineseOrder.h"
#include "platform/core/Dialog.h"
#include "platform/core/DialogUnits.h"
#include "platform/core/MessageMap.h"
#include "platform/core/WindowMessages.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace headless {

namespace {

Action Make(Action::Kind kind, int id = 0, CString text = CString())
{
    Action a;
    a.kind = kind;
    a.id = id;
    a.text = std::move(text);
    return a;
}

bool IsEdit(const ControlTemplate& c)
{
    return c.kind == ControlKind::Edit;
}
bool IsMultiLineEdit(const ControlTemplate& c)
{
    return IsEdit(c) && (c.style & ES_MULTILINE);
}
bool IsButton(const ControlTemplate& c)
{
    return c.kind == ControlKind::PushButton || c.kind == ControlKind::DefPushButton;
}
// MoveFocus throws for a control of another kind, and Tab passes over it.
bool TakesFocus(const ControlTemplate& c)
{
    return IsButton(c) || IsEdit(c) || c.kind == ControlKind::ComboBox;
}

// Length of the UTF-8 character that starts with byte b (1 for a stray byte).
std::size_t CharacterLength(unsigned char b)
{
    // Continuation bytes, 0x80 to 0xBF, reach the last line and count as 1. A byte of 0xF8 or more
    // fails the first test and gets 1 from the second; 0xE4 gets 3 there.
    if (b >= 0xF0 && b <= 0xF7) return 4;
    if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
    if (b >= 0xC0) return 2;
    return 1;
}

[[noreturn]] void ScriptError(const std::string& what)
{
    throw std::invalid_argument("headless script: " + what);
}

// Sizes fall into two groups, so a 12-point dialog is measured like a 10-point one, and an 8-point
// one like 9.
DialogBaseUnits BaseUnitsFor(const DialogTemplate& t)
{
    // The base units of the Song face the Qt host uses at 9 and 10 points.
    return t.fontPoints >= 10 ? DialogBaseUnits{7, 14} : DialogBaseUnits{6, 12};
}

}  // namespace

Action Focus(int id)
{
    return Make(Action::Kind::Focus, id);
}
Action Type(const CString& text)
{
    return Make(Action::Kind::Type, 0, text);
}
Action Paste(const CString& text)
{
    return Make(Action::Kind::Paste, 0, text);
}
Action Press(Key key)
{
    Action a = Make(Action::Kind::Press);
    a.key = key;
    return a;
}
Action Click(int id)
{
    return Make(Action::Kind::Click, id);
}
Action Menu(int commandId)
{
    return Make(Action::Kind::Menu, commandId);
}
Action SysCommand(UINT id)
{
    return Make(Action::Kind::SysCommand, static_cast<int>(id));
}
Action Select(int comboId, const CString& item)
{
    return Make(Action::Kind::Select, comboId, item);
}
Action ChooseFiles(std::vector<CString> paths)
{
    Action a = Make(Action::Kind::ChooseFiles);
    a.files = std::move(paths);
    return a;
}
Action CancelFiles()
{
    return Make(Action::Kind::CancelFiles);
}
Action Paint()
{
    return Make(Action::Kind::Paint);
}
Action Call(std::function<void(HeadlessHost&)> code)
{
    Action a = Make(Action::Kind::Call);
    a.run = std::move(code);
    return a;
}

ControlState* WindowState::Find(int id)
{
    // With repeated ids the first control in template order wins. The pointer stays good while the
    // window exists, because RunModal fills the list before it sends the first message.
    for (ControlState& c : controls)
        if (c.control->id == id) return &c;
    return nullptr;
}

const ControlState* WindowState::Find(int id) const
{
    // Shares the search above, which only reads, so casting the const away changes nothing.
    return const_cast<WindowState*>(this)->Find(id);
}

HeadlessHost::HeadlessHost()
{
    SetHost(this);
}

HeadlessHost::~HeadlessHost()
{
    SetHost(nullptr);
}

void HeadlessHost::Script(std::vector<Action> actions)
{
    // Adds behind the actions still queued, so a second call extends the script instead of
    // replacing it.
    for (Action& a : actions) m_script.push_back(std::move(a));
}

void HeadlessHost::Append(Action action)
{
    m_script.push_back(std::move(action));
}

const WindowState* HeadlessHost::Window(int templateId) const
{
    // Newest first: a dialog opened twice is found in its latest run.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        if ((*it)->dialogTemplate->id == templateId) return it->get();
    return nullptr;
}

const WindowState* HeadlessHost::TopWindow() const
{
    return m_running.empty() ? nullptr : m_running.back();
}

// Empty text also stands for a missing window or control, so an empty result does not prove that
// the control exists.
CString HeadlessHost::Text(int templateId, int controlId) const
{
    const WindowState* w = Window(templateId);
    const ControlState* c = w ? w->Find(controlId) : nullptr;
    return c ? c->text : CString();
}

WindowState& HeadlessHost::StateOf(const CDialog& dialog)
{
    // Matches running windows only, because RunModal clears the dialog pointer at its end. A new
    // dialog at a reused address therefore cannot find the old window.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        if ((*it)->dialog == &dialog) return **it;
    ScriptError("a dialog without a window called the host");
}

WindowState* HeadlessHost::Top()
{
    return m_running.empty() ? nullptr : m_running.back();
}

int HeadlessHost::RunModal(CDialog& dialog)
{
    auto owned = std::make_unique<WindowState>();
    // The state is on the heap, so this reference and the pointers in m_running hold when a nested
    // dialog makes m_windows grow.
    WindowState& window = *owned;
    window.dialog = &dialog;
    window.dialogTemplate = &dialog.GetTemplate();
    for (const ControlTemplate& c : window.dialogTemplate->controls) {
        // Edits and combo boxes start empty whatever text the template has; other controls take it
        // as their caption. No list item is selected at first.
        ControlState state{&c, (IsEdit(c) || c.kind == ControlKind::ComboBox) ? CString() : CString(c.text), {}, -1};
        for (const char* item : c.items) {
            // A sorted list keeps its items in the order of a Chinese list.
            auto at = (c.style & CBS_SORT)
                          ? std::upper_bound(state.items.begin(), state.items.end(), CString(item), ChineseListLess)
                          : state.items.end();
            // Equal items keep their template order, since upper_bound gives the place behind
            // those already there.
            state.items.insert(at, CString(item));
        }
        window.controls.push_back(std::move(state));
    }
    if (window.dialogTemplate->style & WS_SYSMENU) window.systemMenu = StandardSystemMenu(window.dialogTemplate->style);

    // The windows below a modal dialog are disabled while it runs.
    std::vector<bool> wasEnabled;
    // The old flags are kept because a lower window may be disabled already. With A, B and C
    // nested, the end of C enables B again but leaves A disabled.
    for (WindowState* below : m_running) {
        wasEnabled.push_back(below->enabled);
        below->enabled = false;
    }
    // Listed before any message goes out, as handlers call the host and StateOf must find the
    // window.
    m_windows.push_back(std::move(owned));
    m_running.push_back(&window);

    dialog.BeginModalLoop();
    // A zero result leaves the focus where the handler put it. A dialog that ended itself during
    // initialisation gets neither focus nor actions.
    if (dialog.SendMessage(WM_INITDIALOG) && !window.ended) {
        for (const ControlState& c : window.controls)
            if ((c.control->style & WS_TABSTOP) && TakesFocus(*c.control)) {
                MoveFocus(window, c.control->id);
                break;
            }
    }
    while (!window.ended) {
        if (m_script.empty()) {
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);  // as Esc would
            // The dialog may refuse the cancel; with no action left to end it, the host does.
            if (!window.ended) EndModal(dialog, IDCANCEL);
            break;
        }
        // Taken off the queue before delivery, because the handler may open a dialog or file
        // dialog that expects the next action at the front.
        const Action action = std::move(m_script.front());
        m_script.pop_front();
        Deliver(window, action);
    }

    m_running.pop_back();
    // After the pop, m_running holds the same windows as when wasEnabled was filled, so the
    // indexes agree.
    for (std::size_t i = 0; i < m_running.size(); ++i) m_running[i]->enabled = wasEnabled[i];
    window.dialog = nullptr;  // the window is gone; its last state stays readable
    return window.endCode;
}

// Only marks the window. Its loop stops once the handler that called this has returned, so code
// after the call still runs with the window present.
void HeadlessHost::EndModal(CDialog& dialog, int code)
{
    WindowState& window = StateOf(dialog);
    window.ended = true;
    window.endCode = code;
}

bool HeadlessHost::Perform(const Action& action)
{
    WindowState* top = Top();
    // A message box disables its owner, so an action performed from onMessageBox is refused when
    // the owner is the top window. A box without an owner does not block it.
    if (top == nullptr || !top->enabled) return false;
    Deliver(*top, action);
    return true;
}

void HeadlessHost::Deliver(WindowState& window, const Action& action)
{
    CDialog& dialog = *window.dialog;
    switch (action.kind) {
    case Action::Kind::Focus: MoveFocus(window, action.id); break;
    case Action::Kind::Type: InsertText(window, action.text, false); break;
    case Action::Kind::Paste: InsertText(window, action.text, true); break;
    case Action::Kind::Press: PressKey(window, action.key); break;
    case Action::Kind::Click: ClickButton(window, action.id); break;
    case Action::Kind::Menu: ChooseMenuItem(window, action.id); break;
    case Action::Kind::SysCommand: dialog.SendMessage(WM_SYSCOMMAND, static_cast<WPARAM>(action.id), 0); break;
    case Action::Kind::Select: SelectItem(window, action.id, action.text); break;
    case Action::Kind::ChooseFiles:
    // RunFileDialog takes these off the queue itself, so one that arrives here has no file dialog
    // to answer. The throw also keeps the case from running on into Paint.
    case Action::Kind::CancelFiles: ScriptError("no file dialog is open to answer");
    case Action::Kind::Paint: dialog.SendMessage(WM_PAINT); break;
    case Action::Kind::Call: action.run(*this); break;
    }
}

void HeadlessHost::PressKey(WindowState& window, Key key)
{
    CDialog& dialog = *window.dialog;
    switch (key) {
    case Key::Enter: PressEnter(window); break;
    case Key::Escape: dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); break;
    case Key::F1: dialog.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0); break;
    case Key::Tab: {
        std::vector<int> stops;
        for (const ControlState& c : window.controls)
            if ((c.control->style & WS_TABSTOP) && TakesFocus(*c.control)) stops.push_back(c.control->id);
        if (stops.empty()) break;
        auto at = std::find(stops.begin(), stops.end(), window.focusId);
        // Goes forward in template order and wraps: with stops 3, 5 and 9, Tab leads from 5 to 9
        // and from 9 to 3. Without a focused stop it starts at the first.
        MoveFocus(window, (at == stops.end() || at + 1 == stops.end()) ? stops.front() : *(at + 1));
        break;
    }
    }
}

// Enter: a line break in a multi-line edit that wants it, a click on a
// focused button, else the default button's command (IDOK without one).
void HeadlessHost::PressEnter(WindowState& window)
{
    const ControlState* focused = window.Find(window.focusId);
    if (focused && IsMultiLineEdit(*focused->control) && (focused->control->style & ES_WANTRETURN)) {
        // Inserted as one change; typed, the two bytes would send EN_CHANGE twice.
        InsertText(window, "\r\n", true);
    } else if (focused && IsButton(*focused->control)) {
        Notify(window, window.focusId, BN_CLICKED);
    } else {
        // The first default button's command, or IDOK when there is none.
        int defaultId = IDOK;
        for (const ControlState& c : window.controls)
            if (c.control->kind == ControlKind::DefPushButton) {
                defaultId = c.control->id;
                break;
            }
        // Unlike a click, this leaves the focus where it was.
        window.dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(defaultId), BN_CLICKED), 0);
    }
}

void HeadlessHost::ClickButton(WindowState& window, int id)
{
    const ControlState* c = window.Find(id);
    if (c == nullptr || !IsButton(*c->control)) ScriptError("no push button " + std::to_string(id));
    MoveFocus(window, id);
    Notify(window, id, BN_CLICKED);
}

void HeadlessHost::ChooseMenuItem(WindowState& window, int id)
{
    bool found = false;
    // Searches the menu bar alone; commands of the system menu are scripted with SysCommand.
    if (window.menuBar)
        for (const MenuPopupTemplate& popup : window.menuBar->popups)
            for (const MenuItemTemplate& item : popup.items) found = found || item.id == id;
    if (!found) ScriptError("no menu item " + std::to_string(id));
    window.dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), 0), 0);
}

void HeadlessHost::SelectItem(WindowState& window, int id, const CString& text)
{
    ControlState* c = window.Find(id);
    if (c == nullptr || c->control->kind != ControlKind::ComboBox) ScriptError("no combo box " + std::to_string(id));
    auto item = std::find(c->items.begin(), c->items.end(), text);
    if (item == c->items.end()) ScriptError("no item \"" + text.str() + "\"");
    MoveFocus(window, id);
    // Selection and text are set before the notification, so the handler reads the new choice.
    // Choosing the current item again still notifies.
    c->selected = static_cast<int>(item - c->items.begin());
    c->text = *item;
    Notify(window, id, CBN_SELENDOK);
}

void HeadlessHost::MoveFocus(WindowState& window, int id)
{
    const ControlState* c = window.Find(id);
    if (c == nullptr || !TakesFocus(*c->control)) ScriptError("control " + std::to_string(id) + " takes no focus");
    // Focus that does not move sends no second EN_SETFOCUS, so clicking or tabbing to the same
    // control is silent.
    if (window.focusId == id) return;
    window.focusId = id;
    if (IsEdit(*c->control)) Notify(window, id, EN_SETFOCUS);
}

// Appends at the end, as no caret or selection is kept. A paste sends one EN_CHANGE, typing one
// per character: a three-byte character followed by "a" sends two.
void HeadlessHost::InsertText(WindowState& window, const CString& text, bool oneChange)
{
    // Read once: typing goes on in this control even if a handler moves the focus midway.
    const int id = window.focusId;
    if (window.Find(id) == nullptr || !IsEdit(*window.Find(id)->control)) ScriptError("typing with no edit focused");
    if (oneChange) {
        window.Find(id)->text += text;
        Notify(window, id, EN_CHANGE);
        return;
    }
    const std::string& bytes = text.str();
    for (std::size_t i = 0; i < bytes.size();) {
        // The limit matters for a character cut off at the end: a lead byte that asks for 3 with 2
        // bytes left takes 2.
        const std::size_t n = std::min(CharacterLength(static_cast<unsigned char>(bytes[i])), bytes.size() - i);
        // A handler may have replaced the text meanwhile: look it up afresh.
        window.Find(id)->text += CString(bytes.data() + i, n);
        Notify(window, id, EN_CHANGE);
        i += n;
    }
}

void HeadlessHost::Notify(WindowState& window, int id, UINT code)
{
    const ControlState* c = window.Find(id);
    // The control's address goes along as lParam, whereas menu, Escape and default-button commands
    // pass 0.
    window.dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code), reinterpret_cast<LPARAM>(c));
}

CString HeadlessHost::GetControlText(const CDialog& dialog, int id)
{
    const ControlState* c = StateOf(dialog).Find(id);
    return c ? c->text : CString();
}

void HeadlessHost::SetControlText(CDialog& dialog, int id, const CString& text)
{
    WindowState& window = StateOf(dialog);
    ControlState* c = window.Find(id);
    if (c == nullptr) return;
    c->text = text;
    // A single-line edit reports changes made by code too, so an EN_CHANGE handler that sets its
    // own edit's text on each call would recurse without end. Multi-line edits and other controls
    // stay silent.
    if (IsEdit(*c->control) && !IsMultiLineEdit(*c->control)) Notify(window, id, EN_CHANGE);
}

int HeadlessHost::ShowMessageBox(CDialog* owner, const CString& text, const CString& caption, UINT type)
{
    ThrowIfCancelled();  // a box of cancelled long work is not shown
    m_boxes.push_back({text, caption, type, owner ? owner->GetTemplateId() : 0});
    WindowState* ownerWindow = owner ? &StateOf(*owner) : nullptr;
    const bool wasEnabled = ownerWindow ? ownerWindow->enabled : true;
    // Disabled while the callback runs, as under a modal box. The former value is restored, not
    // simply true, since a dialog above may have disabled the owner before.
    if (ownerWindow) ownerWindow->enabled = false;
    if (onMessageBox) onMessageBox(m_boxes.back(), *this);
    if (ownerWindow) ownerWindow->enabled = wasEnabled;
    return IDOK;
}

bool HeadlessHost::HasSystemMenu(const CDialog& dialog)
{
    return (StateOf(dialog).dialogTemplate->style & WS_SYSMENU) != 0;
}

void HeadlessHost::AppendSystemMenu(CDialog& dialog, UINT flags, UINT id, const CString& text)
{
    StateOf(dialog).systemMenu.push_back({flags, id, text});
}

// Keeps the pointer, so the menu must outlive its use here. With null, ChooseMenuItem finds no
// item.
void HeadlessHost::SetMenuBar(CDialog& dialog, const MenuTemplate* menu)
{
    StateOf(dialog).menuBar = menu;
}

void HeadlessHost::SetIcon(CDialog& dialog, HICON icon, bool big)
{
    (big ? StateOf(dialog).bigIcon : StateOf(dialog).smallIcon) = icon;
}

bool HeadlessHost::IsIconic(const CDialog& dialog)
{
    return StateOf(dialog).iconic;
}

CRect HeadlessHost::GetClientRect(const CDialog& dialog)
{
    // Worked out from the template, so the size stays the same when the window is iconic.
    const DialogTemplate& t = *StateOf(dialog).dialogTemplate;
    const DialogBaseUnits base = BaseUnitsFor(t);
    return {0, 0, DialogUnitsToPixelsX(t.cx, base), DialogUnitsToPixelsY(t.cy, base)};
}

int HeadlessHost::GetSystemMetrics(int index)
{
    return (index == SM_CXICON || index == SM_CYICON) ? 32 : 0;
}

// Painting is recorded, not drawn; the order of the records shows what happened between Begin and
// End.
void HeadlessHost::BeginPaint(CDialog& dialog)
{
    StateOf(dialog).paints.push_back({PaintRecord::What::Begin});
}

void HeadlessHost::EndPaint(CDialog& dialog)
{
    StateOf(dialog).paints.push_back({PaintRecord::What::End});
}

void HeadlessHost::EraseIconBackground(CDialog& dialog)
{
    StateOf(dialog).paints.push_back({PaintRecord::What::EraseIconBackground});
}

void HeadlessHost::DrawIcon(CDialog& dialog, int x, int y, HICON icon)
{
    StateOf(dialog).paints.push_back({PaintRecord::What::DrawIcon, x, y, icon});
}

// Other commands, SC_CLOSE and SC_MAXIMIZE among them, change nothing here.
void HeadlessHost::DefaultSysCommand(CDialog& dialog, UINT id)
{
    if (id == SC_MINIMIZE) StateOf(dialog).iconic = true;
    if (id == SC_RESTORE) StateOf(dialog).iconic = false;
}

FileDialogResult HeadlessHost::RunFileDialog(const FileDialogRequest& request)
{
    // Cancel is the answer unless the next action chooses files. An action of another kind stays
    // queued for the dialog.
    FileDialogResult result{IDCANCEL, {}};
    if (!m_script.empty() && m_script.front().kind == Action::Kind::ChooseFiles) {
        result = {IDOK, m_script.front().files};
        m_script.pop_front();
    } else if (!m_script.empty() && m_script.front().kind == Action::Kind::CancelFiles) {
        m_script.pop_front();
    }
    m_fileDialogs.push_back({request, result.code});
    return result;
}

bool HeadlessHost::ApplySkin(const char* fileName, std::string_view)
{
    // Notes the name alone; the style sheet is ignored and success reported.
    m_skins.push_back(fileName);
    return true;
}

void HeadlessHost::CancelWork()
{
    const std::lock_guard<std::mutex> lock(m_workMutex);
    // The flag is a local of RunLongWork. Holding the mutex across Raise keeps that call from
    // unlisting and destroying it meanwhile.
    if (m_work) m_work->Raise();
}

bool HeadlessHost::RunLongWork(CDialog&, const LongWork& work)
{
    struct Progress final : CWorkProgress {
        HeadlessHost& host;
        explicit Progress(HeadlessHost& h) : host(h) {}
        void Step(WorkStep step) override
        {
            if (host.onWorkStep) host.onWorkStep(step);
        }
    } progress(*this);
    CCancelFlag flag;
    CCancelFlag* outer = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_workMutex);
        // The outer work's flag is set aside, so CancelWork reaches the innermost run only.
        outer = std::exchange(m_work, &flag);
    }
    // Puts the outer flag back on every way out, exceptions included. Declared after flag, it is
    // destroyed first, so m_work never points to a dead flag.
    struct Restore {
        HeadlessHost& host;
        CCancelFlag* outer;
        ~Restore()
        {
            const std::lock_guard<std::mutex> lock(host.m_workMutex);
            host.m_work = outer;
        }
    } restore{*this, outer};
    bool ended = true;
    {
        const CCancelScope scope(flag);
        try {
            work(progress);
        } catch (const COperationCancelled&) {
            ended = false;
        } catch (...) {
            // A failure without a cancel goes straight to the caller and skips the closing
            // onWorkStep call.
            if (!flag.IsRaised()) throw;
            ended = false;  // cancelled: its failure is not shown either
        }
        if (onWorkStep) onWorkStep(std::nullopt);
    }
    // The flag is read again because a cancel may come after the work's last check, even from the
    // onWorkStep call above; the result is then false although the work finished.
    return ended && !flag.IsRaised();
}

}  // namespace headless
