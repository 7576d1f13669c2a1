// What the user does while commands compute, on real Qt widgets, with the
// clicks, keys and the close box sent through the window system as a
// display would send them: commands nested in the boxes of others to any
// depth; Cancel at every step; typing kept; input that waits its turn in
// order, drops refused; the close box and Esc ending the window at once.
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "res/ResourceIds.h"
#include "tests/qt/QtTestSupport.h"
#include "ui/CalculatorDlg.h"
#include "ui/ResultMatrices.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <optional>

using qthost::QtHost;
using qttest::Utf8;

namespace {

QWidget* ProgressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "work-progress" && w->isVisible()) return w;
    return nullptr;
}

QList<QMessageBox*> OwnerlessBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ownerless-message-box" && w->isVisible()) boxes << qobject_cast<QMessageBox*>(w);
    return boxes;
}

bool BusyCursorShown()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
}

// A square matrix of digits as the edits hold it.
QString DigitMatrix(int order)
{
    QString text;
    for (int i = 0; i < order; ++i) {
        for (int j = 0; j < order; ++j) text += QString::number((i * 7 + j * 3 + (i == j ? 5 : 0)) % 10) + ' ';
        text += '\n';
    }
    return text;
}

// Counts the results the commands publish while it lives.
class PublishCounter {
public:
    PublishCounter() : m_previous(SetResultListener([this](ResultRole, CRealMatrix&&) { ++published; })) {}
    ~PublishCounter() { SetResultListener(m_previous); }
    int published = 0;

private:
    ResultListener m_previous;
};

}  // namespace

class QtLongWorkTest : public qttest::WindowDriver {
    Q_OBJECT

private:
    QWindow* Display() const { return Top()->windowHandle(); }

    // A click as the display delivers it: through the window, where a modal
    // window above would stop it.
    void ClickOnDisplay(int id)
    {
        QWidget* w = Control(id);
        if (auto* edit = qobject_cast<QAbstractScrollArea*>(w)) w = edit->viewport();
        QTest::mouseClick(Display(), Qt::LeftButton, {}, w->mapTo(Top(), w->rect().center()));
    }

    void TypeOnDisplay(const QString& text)
    {
        for (const QChar c : text) QTest::keyClick(Display(), c.toLatin1());
    }

    void SetCounts(const QString& m, const QString& n)
    {
        qobject_cast<QLineEdit*>(Control(IDC_ROW_COUNT))->setText(m);
        qobject_cast<QLineEdit*>(Control(IDC_COLUMN_COUNT))->setText(n);
    }

private slots:
    void initTestCase() { StartHost(); }

    void cleanupTestCase() { EndHost(); }

    void init() { ResetLongWork(); }

    // Each test of a square problem leaves the fit's box open, its work
    // waiting for it, while the next test starts: far more of them than the
    // host keeps threads for. Closed oldest first, every command then ends
    // in turn and the window works on.
    void commandsNestedInOpenBoxesNeverRunOutOfThreads()
    {
        constexpr int kDepth = 200;
        PublishCounter counter;
        QList<QMessageBox*> opened;  // in the order they opened
        qsizetype pressed = 0, closed = 0;
        bool allOpened = false, allEnded = false, done = false;
        QString afterwards;
        // One tick at a time, from whichever loop runs (each schedules the
        // next before it acts, so that one which clicks has its successor
        // run inside the command's box); a tick that finds nothing to do
        // returns at once, so that no wait of the test holds up a loop that
        // has to end.
        QObject ticks;
        std::function<void()> tick = [&] {
            if (done) return;
            QTimer::singleShot(1, &ticks, tick);
            const QList<QMessageBox*> boxes = OwnerlessBoxes();
            for (QMessageBox* box : boxes)
                if (!opened.contains(box)) opened << box;
            if (!allOpened) {
                if (opened.size() == kDepth) {
                    allOpened = true;
                    return;
                }
                // Each test once the box of the one before is open; it
                // returns once its own box is closed.
                if (pressed != opened.size()) return;
                ++pressed;
                Click(IDC_PERFORMANCE_TEST);
                return;
            }
            if (closed < kDepth) {
                opened[closed++]->button(QMessageBox::Ok)->click();  // oldest first
                return;
            }
            if (counter.published < kDepth || !boxes.isEmpty() || ProgressDialog()) return;
            done = true;
            allEnded = true;
            Top()->SetControlText(IDC_MATRIX_ONE, "1 2\r\n3 4");
            Click(IDC_MATRIX_TRANSPOSE);
            afterwards = Text(IDC_RESULT);
            QTest::keyClick(Top(), Qt::Key_Escape);
        };
        RunWindow({[&] {
            SetCounts("5", "5");
            tick();
        }});
        done = true;
        QVERIFY(allOpened);
        QCOMPARE(opened.size(), kDepth);
        QVERIFY(allEnded);
        QCOMPARE(counter.published, kDepth + 1);  // every test after its box, then the transpose
        QCOMPARE(afterwards, QString("   1.0000    3.0000\r\n   2.0000    4.0000"));
    }

    void cancelAtEveryStepChangesNothing_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("step");
        const std::pair<const char*, int> commands[] = {
            {"add", IDC_MATRIX_ADD},          {"transpose", IDC_MATRIX_TRANSPOSE},
            {"product", IDC_MATRIX_MULTIPLY}, {"triangular form", IDC_MATRIX_TRIANGULARIZE},
            {"inverse", IDC_MATRIX_INVERSE},  {"performance test", IDC_PERFORMANCE_TEST},
        };
        for (const auto& [name, button] : commands) {
            const bool generates = button == IDC_PERFORMANCE_TEST;
            for (const WorkStep step :
                 {generates ? WorkStep::Generating : WorkStep::Reading, WorkStep::Computing, WorkStep::Showing})
                QTest::newRow(qPrintable(QString("%1, %2").arg(name, WorkStepText(step))))
                    << button << static_cast<int>(step);
        }
    }

    // Cancel pressed once the step has begun, whatever it is: nothing
    // changes, no box, nothing published.
    void cancelAtEveryStepChangesNothing()
    {
        QFETCH(int, button);
        QFETCH(int, step);
        host->progressDelayMilliseconds = 0;
        // The step must still run when the dialog is up: on a fast or a busy
        // machine a small matrix passes it first, so the matrix grows until
        // the cancel lands inside the step.
        bool pressed = false;
        for (const int size : {1800, 3000, 4500}) {
            std::map<int, QString> before, after;
            bool pending = false;
            PublishCounter counter;
            int boxes = -1;
            const QString matrix = DigitMatrix(size);
            auto cancel = [&] {
                QWidget* progress = ProgressDialog();
                if (!pending || pressed || progress == nullptr) return;
                pressed = true;
                QTest::mouseClick(progress->findChild<QPushButton*>("work-progress-cancel"), Qt::LeftButton);
            };
            QTimer retry;
            connect(&retry, &QTimer::timeout, this, cancel);
            host->onWorkStep = [&](WorkStep entered, double) {
                if (static_cast<int>(entered) != step) return;
                pending = true;
                cancel();
            };
            RunWindow({[&] {
                Top()->SetControlText(IDC_MATRIX_ONE, matrix);
                Top()->SetControlText(IDC_MATRIX_TWO, matrix);
                SetCounts("300000", "60");
                before = Fields();
                const int shownBefore = static_cast<int>(OwnerlessBoxes().size());
                retry.start(1);
                Click(button);
                retry.stop();
                boxes = static_cast<int>(OwnerlessBoxes().size()) - shownBefore;
                after = Fields();
                QTest::keyClick(Top(), Qt::Key_Escape);
            }});
            host->onWorkStep = nullptr;
            if (!pressed) continue;  // the step ended before the dialog: a larger matrix
            QVERIFY(after == before);
            QCOMPARE(boxes, 0);
            QCOMPARE(counter.published, 0);
            break;
        }
        QVERIFY2(pressed, "the step was not reached with the progress dialog up");
    }

    // Text typed into matrix two while the triangular form of matrix one is
    // computed (the progress dialog up) is there when the command has ended.
    void typingDuringLongWorkIsKept()
    {
        host->progressDelayMilliseconds = 50;
        bool busyThroughout = false;
        QString two, resultStart;
        RunWindow({[&] {
            Top()->SetControlText(IDC_MATRIX_ONE, DigitMatrix(2200));
            WhileItRuns([&] {
                if (!QTest::qWaitFor([] { return ProgressDialog() != nullptr; }, 10000)) return;
                ClickOnDisplay(IDC_MATRIX_TWO);  // its first focus clears it
                TypeOnDisplay("7 8 9");
                busyThroughout = BusyCursorShown() && ProgressDialog() != nullptr;
            });
            Click(IDC_MATRIX_TRIANGULARIZE);
            two = Text(IDC_MATRIX_TWO);
            resultStart = Text(IDC_RESULT).left(9);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QVERIFY(busyThroughout);
        QCOMPARE(two, QString("7 8 9"));
        QCOMPARE(resultStart, QString("   5.0000"));
    }

    // A drop cannot wait (its data goes with the drag): while a command
    // computes, an edit that takes drops refuses it, so the drag shows that
    // it cannot drop.
    void dropsDuringLongWorkAreRefused()
    {
        host->progressDelayMilliseconds = 50;
        bool refusedDuring = false, acceptedAfter = false;
        QString one;
        auto dragOnto = [this] {
            QWidget* edit = Control(IDC_ELAPSED_TIME);
            QMimeData data;
            data.setText("9 9");
            QDragEnterEvent enter(edit->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(edit, &enter);
            return enter.isAccepted();
        };
        RunWindow({[&] {
            Top()->SetControlText(IDC_MATRIX_ONE, DigitMatrix(2200));
            WhileItRuns([&] {
                if (!QTest::qWaitFor([] { return ProgressDialog() != nullptr; }, 10000)) return;
                refusedDuring = !dragOnto();
            });
            Click(IDC_MATRIX_TRIANGULARIZE);
            acceptedAfter = dragOnto();
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QVERIFY(refusedDuring);
        QVERIFY(acceptedAfter);
    }

    // Clicks on the window while the progress dialog is up run once the
    // command has ended, in the order they were made: the clear, then the
    // transpose of the emptied field.
    void clicksUnderTheProgressDialogRunAfterwardsInOrder()
    {
        host->progressDelayMilliseconds = 50;
        QString result;
        RunWindow({[&] {
            SetCounts("1000000", "150");
            Top()->SetControlText(IDC_RESULT, "before");
            WhileItRuns([&] {
                if (!QTest::qWaitFor([] { return ProgressDialog() != nullptr; }, 10000)) return;
                ClickOnDisplay(IDC_CLEAR_DATA);
                ClickOnDisplay(IDC_MATRIX_TRANSPOSE);
                QTest::mouseClick(ProgressDialog()->findChild<QPushButton*>("work-progress-cancel"), Qt::LeftButton);
            });
            Click(IDC_PERFORMANCE_TEST);
            result = Text(IDC_RESULT);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QCOMPARE(result, QString("   0.0000"));
    }

    // The about box chosen from the system menu during long work opens once
    // the work has stopped, and takes its own clicks at once, although a
    // click on the window made after it still waits for it to close.
    void aDialogOpenedByWaitingInputTakesItsOwnInput()
    {
        host->progressDelayMilliseconds = 50;
        int aboutTemplate = 0;
        QString result;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (Top()->Dialog().GetTemplateId() != IDD_ABOUTBOX || !Top()->isVisible()) return;
            aboutTemplate = IDD_ABOUTBOX;
            QWidget* ok = Control(IDOK);
            QTest::mouseClick(Display(), Qt::LeftButton, {}, ok->mapTo(Top(), ok->rect().center()));
        });
        RunWindow({[&] {
            SetCounts("1000000", "150");
            Top()->SetControlText(IDC_RESULT, "before");
            WhileItRuns([&] {
                if (!QTest::qWaitFor([] { return ProgressDialog() != nullptr; }, 10000)) return;
                QMenu* menu = Top()->CreateSystemMenu();
                menu->findChild<QAction*>("syscommand-16")->trigger();
                delete menu;
                ClickOnDisplay(IDC_CLEAR_DATA);
                closer.start(10);
                QTest::mouseClick(ProgressDialog()->findChild<QPushButton*>("work-progress-cancel"), Qt::LeftButton);
            });
            Click(IDC_PERFORMANCE_TEST);
            closer.stop();
            result = Text(IDC_RESULT);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QCOMPARE(aboutTemplate, IDD_ABOUTBOX);
        QCOMPARE(result, QString());  // the clear ran after the about box
    }

    void closingDuringLongWorkCancelsAndEnds_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("close box") << true;
        QTest::newRow("Esc") << false;
    }

    // The close box, or Esc on the window, during long work: the work stops
    // and the window ends, without the command showing anything.
    void closingDuringLongWorkCancelsAndEnds()
    {
        QFETCH(bool, closeBox);
        host->progressDelayMilliseconds = 50;
        PublishCounter counter;
        std::vector<WorkStep> steps;
        host->onWorkStep = [&](WorkStep step, double) { steps.push_back(step); };
        const int code = RunWindow({[&] {
            SetCounts("1000000", "150");
            WhileItRuns([&] {
                if (!QTest::qWaitFor([] { return ProgressDialog() != nullptr; }, 10000)) return;
                if (closeBox) {
                    Display()->close();
                } else {
                    QTest::keyClick(Display(), Qt::Key_Escape);
                }
            });
            Click(IDC_PERFORMANCE_TEST);
        }});
        QCOMPARE(code, IDCANCEL);
        QCOMPARE(counter.published, 0);
        QVERIFY2(std::find(steps.begin(), steps.end(), WorkStep::Showing) == steps.end(), "the test ran to its end");
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtLongWorkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "QtLongWorkTest.moc"
