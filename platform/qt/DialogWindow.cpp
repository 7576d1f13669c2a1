/*
 * Builds the widgets of a dialog from its template and turns what the user does with them into
 * WM_COMMAND and WM_SYSCOMMAND messages. The constructor sets the font, makes the client widget
 * and lets BuildControls fill it; the maps filled there later lead from an id to its widget and
 * from an edit back to its id. Signals, menus, Enter, Esc and the close box all go through
 * commands::Deliver, and none of them closes the window by itself: End does that. Painting goes
 * another way, sent directly to the dialog from eventFilter while m_painter is set.
 */
#include "platform/qt/DialogWindow.h"
#include "res/Resources.h"

#include "platform/core/ChineseOrder.h"
#include "platform/core/Dialog.h"
#include "platform/core/DialogUnits.h"
#include "platform/core/MessageMap.h"
#include "platform/core/WindowMessages.h"
#include "platform/qt/BackgroundWork.h"
#include "platform/qt/EditText.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/IconImage.h"
#include "platform/qt/TextLinesEdit.h"
#include "platform/qt/UserCommands.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qthost {

namespace {

// Template texts are UTF-8 and may be null; null gives an empty string, so callers pass optional
// fields without a check.
QString FromBytes(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}

// The text a screen reader speaks: without the "&" that marks an access key.
QString WithoutAccessKey(QString text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A doubled "&" stands for one visible "&", so "A&&B &C" becomes "A&B C". The bound check
        // leaves an "&" at the very end in place, since it has no letter to mark.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] == '&') {
                out += '&';
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool IsMultiLineEdit(const ControlTemplate& c)
{
    return c.kind == ControlKind::Edit && (c.style & ES_MULTILINE);
}

// A push button drawn as its template says: a default-style button has the
// heavier frame of a default button, whichever button Enter presses (the
// dialog routes Enter itself, see keyPressEvent).
class TemplateButton final : public QPushButton {
public:
    TemplateButton(const QString& text, bool defaultStyle, QWidget* parent)
        : QPushButton(text, parent), m_defaultStyle(defaultStyle)
    {
        setProperty("defaultStyle", defaultStyle);
    }

protected:
    void initStyleOption(QStyleOptionButton* option) const override
    {
        QPushButton::initStyleOption(option);
        // This changes the drawing alone; the button's own default property is not touched, so the
        // heavier frame has no say in what Enter does.
        if (m_defaultStyle) option->features |= QStyleOptionButton::DefaultButton;
    }

private:
    bool m_defaultStyle;
};

// A static text whose rectangle holds a single line keeps its text on that
// line, reaching past the rectangle towards the client area's right edge
// if it must, rather than breaking it and cutting off the second line.
void KeepOnOneLine(QLabel& label, int clientWidth)
{
    // Needs the label's final geometry and font. With a line spacing of 16, a height of 31 counts
    // as a single line, while 32 has room for two and keeps its word wrap.
    if (label.height() >= 2 * label.fontMetrics().lineSpacing()) return;
    label.setWordWrap(false);
    const int needed = label.fontMetrics().horizontalAdvance(label.text()) + 2 * label.margin();
    // The label only grows when its text does not fit. At x 200 in a client 320 wide, a text that
    // needs 150 gets 120, which ends exactly at the client's edge.
    if (needed > label.width()) label.resize(std::min(needed, clientWidth - label.x()), label.height());
}

}  // namespace

// The dialog and its template are held by reference, so both must outlive the window.
DialogWindow::DialogWindow(CDialog& dialog, QWidget* parent)
    : QDialog(parent), m_dialog(dialog), m_template(dialog.GetTemplate())
{
    setObjectName(QString("dialog-%1").arg(m_template.id));
    setWindowTitle(FromBytes(m_template.caption));
    setAccessibleName(WithoutAccessKey(FromBytes(m_template.caption)));
    // Must come before BuildControls: the dialog units are converted with this font's measures,
    // and the controls inherit it.
    setFont(DialogFont(m_template.fontName, m_template.fontPoints));
    // Window-modal: a parentless window blocks no other, so a box without
    // an owner stays usable while the calculator runs its modal loop.
    setWindowModality(Qt::WindowModal);

    Qt::WindowFlags flags = (m_template.exStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    // CustomizeWindowHint turns off the platform's default decorations, so the window shows just
    // the hints named here: title and close button for every dialog, system menu and minimize
    // button by style, and no maximize button.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (m_template.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint;
    if (m_template.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window's size now follows its contents, the fixed client plus the menu bar, so
    // SetMenuBar needs no resize of its own.
    layout->setSizeConstraint(QLayout::SetFixedSize);  // no resizing
    m_client = new QWidget(this);
    m_client->setObjectName("client");
    // The filter is how this class gets the client's paint and context menu events without
    // subclassing the widget.
    m_client->installEventFilter(this);
    layout->addWidget(m_client);
    BuildControls();

    // Without WS_SYSMENU the item list starts empty and Alt+Space is not bound; eventFilter in
    // turn opens the menu on a right click only when the list has entries.
    if (m_template.style & WS_SYSMENU) {
        m_systemMenu = StandardSystemMenu(m_template.style);
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        connect(shortcut, &QShortcut::activated, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
    }
}

DialogWindow::~DialogWindow() = default;

// Each widget gets its template geometry first and its corrections after, because those compare
// against the size just set. Template order also fixes the tab order.
void DialogWindow::BuildControls()
{
    const DialogBaseUnits base = BaseUnitsOf(font());
    m_client->setFixedSize(DialogUnitsToPixelsX(m_template.cx, base), DialogUnitsToPixelsY(m_template.cy, base));
    QWidget* previousStop = nullptr;
    for (const ControlTemplate& c : m_template.controls) {
        QWidget* w = BuildControl(c, base);
        w->setGeometry(DialogUnitsToPixelsX(c.x, base), DialogUnitsToPixelsY(c.y, base),
                       DialogUnitsToPixelsX(c.cx, base), DialogUnitsToPixelsY(c.cy, base));
        // A drop-down list's template height includes its dropped list.
        if (c.kind == ControlKind::ComboBox) w->resize(w->width(), std::min(w->height(), w->sizeHint().height()));
        // An icon control takes the size of its icon, whatever its rectangle.
        if (c.kind == ControlKind::Icon) w->resize(w->sizeHint());
        // The no-wrap style is a value of more than one bit, so it is compared whole; a plain "&"
        // test would also match other static styles that share one of its bits.
        if (c.kind == ControlKind::Label && (c.style & SS_LEFTNOWORDWRAP) != SS_LEFTNOWORDWRAP)
            KeepOnOneLine(*static_cast<QLabel*>(w), m_client->width());
        // A spoken name given by the template is used as it stands; only the fallback, the visible
        // text, has its access key marks removed.
        w->setAccessibleName(c.accessibleName ? FromBytes(c.accessibleName) : WithoutAccessKey(FromBytes(c.text)));
        if (c.accessibleDescription) w->setAccessibleDescription(FromBytes(c.accessibleDescription));
        // The id -1 marks a control nobody addresses: it stays out of the map and Control(-1)
        // gives null. If an id occurs twice, emplace keeps the first widget.
        if (c.id != -1) {
            w->setObjectName(QString("control-%1").arg(c.id));
            m_controls.emplace(c.id, w);
        }
        if (c.style & WS_TABSTOP) {
            w->setFocusPolicy(Qt::StrongFocus);
            // Links each tab stop to the one before it, skipping the controls between them; the
            // first stop has nothing to link to and is only remembered.
            if (previousStop) QWidget::setTabOrder(previousStop, w);
            previousStop = w;
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
}

// Every widget is created as a child of m_client, which owns and deletes it, so the maps hold
// plain pointers.
QWidget* DialogWindow::BuildControl(const ControlTemplate& c, const DialogBaseUnits& base)
{
    switch (c.kind) {
    case ControlKind::GroupBox: {
        auto* group = new QGroupBox(FromBytes(c.text), m_client);
        group->setFlat(c.style & BS_FLAT);
        return group;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: return BuildButton(c);
    case ControlKind::Label: return BuildLabel(c);
    case ControlKind::Icon: return BuildIcon(c);
    case ControlKind::Edit: return IsMultiLineEdit(c) ? BuildMultiLineEdit(c) : BuildLineEdit(c);
    case ControlKind::ComboBox: return BuildComboBox(c, base);
    }
    // A kind outside the switch still yields a widget, as BuildControls uses the result without a
    // null check.
    return new QWidget(m_client);
}

QWidget* DialogWindow::BuildButton(const ControlTemplate& c)
{
    auto* button = new TemplateButton(FromBytes(c.text), c.kind == ControlKind::DefPushButton, m_client);
    // Enter goes to the dialog, which picks the command: the focused
    // button's, or the default button's (see keyPressEvent).
    button->setAutoDefault(false);
    // Mouse, Space and the click() in keyPressEvent all arrive here. The id is copied into the
    // handler, which therefore does not depend on the reference c.
    connect(button, &QPushButton::clicked, this, [this, id = c.id] { Notify(id, BN_CLICKED); });
    return button;
}

QWidget* DialogWindow::BuildLabel(const ControlTemplate& c)
{
    auto* label = new QLabel(FromBytes(c.text), m_client);
    // Qt would otherwise guess the format and render a text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap((c.style & SS_LEFTNOWORDWRAP) != SS_LEFTNOWORDWRAP);
    label->setAlignment(Qt::AlignLeft | ((c.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
    return label;
}

QWidget* DialogWindow::BuildIcon(const ControlTemplate& c)
{
    auto* label = new QLabel(m_client);
    // An unknown icon id leaves the label empty instead of failing.
    if (const IconResource* icon = FindIconResource(c.iconId)) {
        // The large image's size, drawn for the screen's pixel density.
        const int size = icon->large.size;
        label->setPixmap(ToIcon(*icon).pixmap(QSize(size, size), devicePixelRatioF()));
    }
    return label;
}

QWidget* DialogWindow::BuildMultiLineEdit(const ControlTemplate& c)
{
    auto* edit = new TextLinesEdit(m_client);
    // The sunken client edge (WS_EX_CLIENTEDGE) or the plain border alone.
    const bool clientEdge = (c.exStyle & WS_EX_CLIENTEDGE) != 0;
    edit->setFrameStyle(clientEdge ? (QFrame::Panel | QFrame::Sunken) : (QFrame::Box | QFrame::Plain));
    edit->setLineWidth(clientEdge ? 2 : 1);
    edit->setProperty("clientEdge", clientEdge);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(edit, &TextLinesEdit::textChanged, this, [this, id = c.id] {
        // SetControlBytes raises m_settingText around its change, so only the user's edits are
        // reported. Windows does the same for multi-line edits, and unlike single-line ones.
        if (!m_settingText) Notify(id, EN_CHANGE);
    });
    edit->installEventFilter(this);
    // The event filter is handed only the object that got the focus; this map gives it the id for
    // EN_SETFOCUS.
    m_editIds.emplace(edit, c.id);
    return edit;
}

QWidget* DialogWindow::BuildLineEdit(const ControlTemplate& c)
{
    auto* edit = new QLineEdit(m_client);
    // Every change, those the program makes included: the window logic
    // reacts to the counts whoever set them.
    connect(edit, &QLineEdit::textChanged, this, [this, id = c.id] { Notify(id, EN_CHANGE); });
    edit->installEventFilter(this);
    m_editIds.emplace(edit, c.id);
    return edit;
}

// The base units serve the dropped list: a template height of 100 pixels over a font height of 16
// shows 6 rows, and there is never less than one.
QWidget* DialogWindow::BuildComboBox(const ControlTemplate& c, const DialogBaseUnits& base)
{
    auto* combo = new QComboBox(m_client);
    combo->setEditable(false);
    QStringList items;
    for (const char* item : c.items) {
        const QString entry = FromBytes(item);
        // A sorted list in the order of a Chinese list, as the headless host.
        auto at = (c.style & CBS_SORT)
                      ? std::upper_bound(items.begin(), items.end(), entry,
                                         [](const QString& a, const QString& b) {
                                             return ChineseListLess(a.toUtf8().toStdString(), b.toUtf8().toStdString());
                                         })
                      : items.end();
        // With CBS_SORT the entries before this one are already in order, so inserting at the
        // upper bound keeps them so; entries that compare equal stay in template order.
        items.insert(at, entry);
    }
    combo->addItems(items);
    // Qt selects the first item when a list that was empty is filled; this puts the box back to no
    // selection.
    combo->setCurrentIndex(-1);
    // The activated signal comes from the user's choice, also when the same item is picked again,
    // and not from a change of index made by the program.
    connect(combo, &QComboBox::activated, this, [this, id = c.id] { Notify(id, CBN_SELENDOK); });
    // The height of the template includes the dropped list.
    combo->setMaxVisibleItems(
        std::max(1, DialogUnitsToPixelsY(c.cy, base) / std::max(1, combo->fontMetrics().height())));
    return combo;
}

// Null for an unknown id. The text functions rely on this: each qobject_cast of null fails, so
// reading gives an empty text and writing does nothing.
QWidget* DialogWindow::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QString DialogWindow::ControlText(int id) const
{
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<TextLinesEdit*>(w)) {
        // Going through the bytes gives the text the form handlers expect, with "\r\n" between
        // lines, which the edit's own text does not have.
        const CString bytes = EditTextToBytes(edit->Text());
        return QString::fromUtf8(bytes.GetString(), bytes.GetLength());
    }
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    return {};
}

// This and SetControlBytes call each other without looping: multi-line edits are always handled
// there and the other kinds here. A combo box is left unchanged.
void DialogWindow::SetControlText(int id, const QString& text)
{
    QWidget* w = Control(id);
    if (qobject_cast<TextLinesEdit*>(w)) {
        SetControlBytes(id, CString(text.toUtf8().toStdString()));
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        // A text that differs from the present one raises EN_CHANGE through the handler of
        // BuildLineEdit.
        line->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
    }
}

CString DialogWindow::ControlBytes(int id) const
{
    if (auto* edit = qobject_cast<TextLinesEdit*>(Control(id))) return EditTextToBytes(edit->Text());
    return CString(ControlText(id).toUtf8().toStdString());
}

void DialogWindow::SetControlBytes(int id, const CString& text)
{
    if (auto* edit = qobject_cast<TextLinesEdit*>(Control(id))) {
        // Silences the handler connected in BuildMultiLineEdit for as long as SetText runs; the
        // flag must be lowered again, or the user's typing would go unreported.
        m_settingText = true;
        edit->SetText(EditTextFromBytes(text));
        m_settingText = false;
        return;
    }
    SetControlText(id, QString::fromUtf8(text.GetString(), text.GetLength()));
}

// Replaces the present menu bar, or only removes it when menu is null. The old bar is taken out of
// the layout before it is deleted.
void DialogWindow::SetMenuBar(const MenuTemplate* menu)
{
    if (m_menuBar) {
        layout()->setMenuBar(nullptr);
        delete m_menuBar;
        m_menuBar = nullptr;
    }
    if (menu == nullptr) return;
    m_menuBar = new QMenuBar(this);
    // Keeps the bar inside the window on desktops that would move it to a shared bar of the
    // screen.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setObjectName("menubar");
    for (const MenuPopupTemplate& popup : menu->popups) {
        QMenu* sub = m_menuBar->addMenu(FromBytes(popup.text));
        sub->setAccessibleName(WithoutAccessKey(FromBytes(popup.text)));
        for (const MenuItemTemplate& item : popup.items) {
            QAction* action = sub->addAction(FromBytes(item.text));
            action->setObjectName(QString("command-%1").arg(item.id));
            connect(action, &QAction::triggered, this, [this, id = item.id] { Command(id); });
        }
    }
    // As the layout's menu bar it sits outside the client, so the controls keep their coordinates
    // and the window grows by the bar's height.
    layout()->setMenuBar(m_menuBar);
}

// The caller shows the menu and decides when it is deleted; failing that, it goes with the window,
// its parent.
QMenu* DialogWindow::CreateSystemMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName("system-menu");
    menu->setAccessibleName(QString::fromUtf8("系统菜单"));
    for (const SystemMenuItem& item : m_systemMenu) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(FromBytes(item.text.GetString()));
        action->setObjectName(QString("syscommand-%1").arg(item.id));
        // The window has a fixed size, so Size and Maximize are always disabled, and Restore is
        // enabled only while the window is minimized. This is worked out once here, so a menu kept
        // for later could show a stale state.
        const bool supported = item.id != SC_SIZE && item.id != SC_MAXIMIZE;
        action->setEnabled(supported && (item.id != SC_RESTORE || isMinimized()));
        connect(action, &QAction::triggered, this,
                [this, id = item.id] { commands::Deliver(*this, WM_SYSCOMMAND, static_cast<WPARAM>(id), 0); });
    }
    return menu;
}

void DialogWindow::ShowSystemMenu(const QPoint& globalPosition)
{
    QMenu* menu = CreateSystemMenu();
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise each
    // opening would leave one more child on the window.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void DialogWindow::End(int code)
{
    // Raised before anything else, because closeEvent refuses to close as long as it is false.
    m_ending = true;
    CancelWorkOf(*this);  // work of its commands still waiting for a box ends unseen
    done(code);
}

void DialogWindow::Notify(int id, unsigned code)
{
    // The id goes into the low word and the code into the high word: id 1001 with EN_CHANGE
    // (0x0300) makes 0x030003E9. The last parameter carries the widget's pointer, where Windows
    // passes the control's handle.
    commands::Deliver(*this, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code),
                      reinterpret_cast<LPARAM>(Control(id)));
}

void DialogWindow::Command(int id)
{
    // Code 0 and no control is the form of a menu command; accept and reject use it too.
    commands::Deliver(*this, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), 0), 0);
}

// The first default-style button in template order, or IDOK when the template has none.
int DialogWindow::DefaultButtonId() const
{
    for (const ControlTemplate& c : m_template.controls)
        if (c.kind == ControlKind::DefPushButton) return c.id;
    return IDOK;
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter clicks a focused push button, else the default command: the
    // calculator's empty OnOK when the focus is on a single-line edit.
    // A multi-line edit keeps Enter for its new line and never gets here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() runs the same path as the mouse and does nothing on a disabled button. The key
        // is accepted either way and kept from QDialog, which would look for a default button of
        // its own.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else {
            commands::Deliver(*this, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(DefaultButtonId()), BN_CLICKED), 0);
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);  // Esc reaches reject()
}

void DialogWindow::reject()
{
    // The base class is not called, so Esc only asks: the window stays open unless the handler of
    // IDCANCEL ends it.
    Command(IDCANCEL);
}

void DialogWindow::accept()
{
    Command(IDOK);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    // Once End has begun, the close is its own doing and must pass, or the window would ask the
    // dialog again.
    if (m_ending) {
        event->accept();
        return;
    }
    // The close box is a system command: the window logic decides whether to close.
    event->ignore();
    commands::Deliver(*this, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_client) {
        if (event->type() == QEvent::ContextMenu && !m_systemMenu.empty()) {
            ShowSystemMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        if (event->type() == QEvent::Paint) {
            QPainter painter(m_client);
            // The painter lives on this stack frame, so WM_PAINT is sent directly instead of
            // through Deliver, where it might wait its turn, and the pointer is cleared before the
            // painter goes.
            m_painter = &painter;
            m_dialog.SendMessage(WM_PAINT);
            m_painter = nullptr;
            // The event is consumed, so the client's own painting is skipped; the controls get
            // paint events of their own.
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        const auto it = m_editIds.find(watched);
        // Only reports the focus; the event is then passed on, since the edit needs it to show its
        // cursor.
        if (it != m_editIds.end()) Notify(it->second, EN_SETFOCUS);
    }
    return false;
}

}  // namespace qthost
