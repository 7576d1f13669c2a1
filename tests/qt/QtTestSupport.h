#pragma once
// Driving the calculator on real Qt widgets as a user would: clicks, key
// presses, focus changes. A test runs the window's modal loop; its steps
// run one after another inside it (a step that opens a box or a dialog finds
// the next step running inside that box's loop).

#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "res/ResourceIds.h"
#include "ui/CalculatorDlg.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

namespace qttest {

// Runs steps one by one from the event loop: each schedules the next before
// it runs, so a step that blocks in a modal loop has its successor run there.
// A QObject, so that no timer of it fires once it is gone.
class Steps : public QObject {
public:
    explicit Steps(std::vector<std::function<void()>> steps, int gapMilliseconds = 5)
        : m_steps(std::move(steps)), m_gap(gapMilliseconds)
    {
        QTimer::singleShot(0, this, [this] { Next(); });
    }

private:
    void Next()
    {
        if (m_index >= m_steps.size()) return;
        const std::function<void()> step = m_steps[m_index++];
        QTimer::singleShot(m_gap, this, [this] { Next(); });
        step();
    }

    std::vector<std::function<void()>> m_steps;
    std::size_t m_index = 0;
    int m_gap;
};

inline QString Utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// The visible top-level message box of that object name, or null.
inline QMessageBox* OpenBox(const char* objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible()) return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

// The helpers of a test class that drives calculator windows.
class WindowDriver : public QObject {
protected:
    qthost::QtHost* host = nullptr;

    // The host of every window the class runs (from initTestCase to
    // cleanupTestCase), with Qt's own file dialogs, which tests can drive.
    void StartHost()
    {
        host = new qthost::QtHost();
        host->fileDialogOptions = QFileDialog::DontUseNativeDialog;
    }
    void EndHost()
    {
        delete host;
        host = nullptr;
    }
    // Before each test of long work: the progress box after its usual
    // delay, nothing called at the work's steps.
    void ResetLongWork()
    {
        host->progressDelayMilliseconds = 500;
        host->onWorkStep = nullptr;
    }

    qthost::DialogWindow* Top() const { return host->TopWindow(); }

    // The texts of the fields a command may write, by id.
    std::map<int, QString> Fields() const
    {
        std::map<int, QString> texts;
        for (const int id :
             {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT, IDC_ROW_COUNT, IDC_COLUMN_COUNT, IDC_ELAPSED_TIME})
            texts[id] = Text(id);
        return texts;
    }
    QWidget* Control(int id) const { return Top()->Control(id); }
    QString Text(int id) const { return Top()->ControlText(id); }

    // Runs a fresh calculator window over the steps; the last step should end it.
    int RunWindow(std::vector<std::function<void()>> steps, int gapMilliseconds = 5)
    {
        // A loaded machine (every test at once) may take its time to activate;
        // with no window manager (Xvfb) the focus is asked for outright, as
        // the window that had it (an earlier test's) may have left none.
        steps.insert(steps.begin(), [this] {
            Top()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Top(), 30000));
        });
        CCalculatorDlg dlg;
        Steps run(std::move(steps), gapMilliseconds);
        return dlg.DoModal();
    }

    void Click(int id) { QTest::mouseClick(Control(id), Qt::LeftButton); }

    // Runs then inside the first event the window's thread handles once the
    // command that the caller starts next is under way.
    static void WhileItRuns(std::function<void()> then) { QTimer::singleShot(0, qApp, std::move(then)); }

    // Clicks into an edit (its first focus clears it) and types.
    void TypeInto(int id, const QString& text)
    {
        QWidget* edit = Control(id);
        auto* plain = qobject_cast<QAbstractScrollArea*>(edit);
        QTest::mouseClick(plain ? plain->viewport() : edit, Qt::LeftButton);
        const QStringList lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClicks(edit, lines[i]);
        }
    }

    std::function<void()> Escape()
    {
        return [this] { QTest::keyClick(Top(), Qt::Key_Escape); };
    }
};

}  // namespace qttest
