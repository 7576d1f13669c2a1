#pragma once
// One dialog as Qt widgets, built from its template: every control at its
// position and size in template (tab) order, a fixed-size client area, the
// menu bar above it. User actions become the notifications the dialog's
// message map expects, delivered one command at a time (UserCommands.h).

// First: Qt's moc reads these headers too and stops in <concepts> when
// the standard headers of base/String.h come before this one's.
#include "res/ResourceTypes.h"

#include "platform/core/DialogUnits.h"
#include "platform/core/SystemMenu.h"

#include <QDialog>

#include <map>
#include <vector>

class CDialog;
class CString;
class QMenu;
class QMenuBar;
class QPainter;

namespace qthost {

class DialogWindow final : public QDialog {
public:
    DialogWindow(CDialog& dialog, QWidget* parent);
    ~DialogWindow() override;

    CDialog& Dialog() const { return m_dialog; }
    QWidget* Client() const { return m_client; }
    QWidget* Control(int id) const;

    QString ControlText(int id) const;
    void SetControlText(int id, const QString& text);
    // The same as the handlers' UTF-8 bytes, converted once, without an
    // intermediate QString of their own.
    CString ControlBytes(int id) const;
    void SetControlBytes(int id, const CString& text);

    void SetMenuBar(const MenuTemplate* menu);
    void AppendSystemMenu(const SystemMenuItem& item) { m_systemMenu.push_back(item); }
    // The system menu (the title bar's menu belongs to the window manager
    // here, so the window offers its own); built afresh on each opening.
    QMenu* CreateSystemMenu();
    void ShowSystemMenu(const QPoint& globalPosition);

    // Ends the modal loop with code.
    void End(int code);
    bool IsEnding() const { return m_ending; }

    // The painter of the paint in progress, for DrawIcon; null otherwise.
    QPainter* Painter() const { return m_painter; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QWidget* BuildControl(const ControlTemplate& c, const DialogBaseUnits& base);
    QWidget* BuildButton(const ControlTemplate& c);
    QWidget* BuildLabel(const ControlTemplate& c);
    QWidget* BuildIcon(const ControlTemplate& c);
    QWidget* BuildMultiLineEdit(const ControlTemplate& c);
    QWidget* BuildLineEdit(const ControlTemplate& c);
    QWidget* BuildComboBox(const ControlTemplate& c, const DialogBaseUnits& base);
    void Notify(int id, unsigned code);
    void Command(int id);
    int DefaultButtonId() const;

    CDialog& m_dialog;
    const DialogTemplate& m_template;
    QWidget* m_client = nullptr;
    QMenuBar* m_menuBar = nullptr;
    std::map<int, QWidget*> m_controls;
    std::map<QObject*, int> m_editIds;  // edits whose focus-in is EN_SETFOCUS
    std::vector<SystemMenuItem> m_systemMenu;
    QPainter* m_painter = nullptr;
    bool m_settingText = false;  // a programmatic change of a multi-line edit
    bool m_ending = false;
};

}  // namespace qthost
