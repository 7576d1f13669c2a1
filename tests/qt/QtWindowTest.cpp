// The calculator on real Qt widgets, driven as a user would: the commands,
// the boxes and their owners, focus, keys, menus, dialogs.
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "platform/skin/Skin.h"
#include "res/ResourceIds.h"
#include "tests/qt/QtTestSupport.h"
#include "ui/CalculatorApp.h"
#include "ui/CalculatorDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

using qthost::DialogWindow;
using qthost::QtHost;
using qttest::OpenBox;
using qttest::Utf8;

// Drives the calculator window through real widget events and compares what it shows with fixed
// texts. A test hands its steps to RunWindow, which blocks in the window's modal loop until a step
// ends it; values needed later are copied into locals captured by reference, which stay alive
// because the call does not return before the loop ends. When a step opens a box or dialog, the
// following step runs inside that loop and must close it, so step order mirrors the nesting. The
// tests share one host, made before the first and deleted after the last. A failing check inside a
// step leaves just that lambda, while the scheduled steps still run.
class QtWindowTest : public qttest::WindowDriver {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(AfxGetApp(), &theApp);  // the application object the window's icon comes from
        StartHost();
    }

    void cleanupTestCase() { EndHost(); }

    // Reads the window before any edit is clicked, since an edit's first focus would clear the
    // prompts compared here.
    void startsWithItsTemplate()
    {
        RunWindow({[this] {
                       DialogWindow* w = Top();
                       QCOMPARE(w->windowTitle(), Utf8("Veltrane    Orlinde"));
                       QCOMPARE(w->minimumSize(), w->maximumSize());  // fixed size
                       QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
                       QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
                       QVERIFY(!w->windowIcon().isNull());
                       // Horizontal units are quarters of the base width and vertical ones eighths
                       // of the base height: 474 * 6 / 4 = 711, and 307 * 12 / 8 = 460.5, which
                       // must round up to 461.
                       QCOMPARE(w->Client()->size(), QSize(711, 461));  // 474 x 307 units, base units 6 x 12
                       // Qt reports a focus widget just for an active application window, so this
                       // relies on the activation step RunWindow puts in front.
                       QCOMPARE(QApplication::focusWidget(), Control(IDC_MATRIX_ADD));
                       QCOMPARE(Text(IDC_MATRIX_ONE), Utf8("请输入 m*n型 矩阵一:"));
                       QCOMPARE(Text(IDC_MATRIX_TWO), Utf8("请输入 m*n型 矩阵二:"));
                       QCOMPARE(Text(IDC_RESULT), Utf8("显示运算结果区域."));
                       auto* combo = qobject_cast<QComboBox*>(Control(IDC_EXTENSION));
                       // An index of -1 means nothing is chosen at the start, although the list is
                       // already filled.
                       QCOMPARE(combo->currentIndex(), -1);
                       QCOMPARE(combo->count(), 7);
                       QCOMPARE(combo->itemText(0), Utf8("复数矩阵乘法"));
                       auto* bar = w->findChild<QMenuBar*>("menubar");
                       QVERIFY(bar);
                       QCOMPARE(bar->actions().size(), 3);
                       QCOMPARE(Control(IDC_MATRIX_ONE)->accessibleName(), Utf8("矩阵一"));
                       QCOMPARE(Control(IDC_MATRIX_ONE)->accessibleDescription(),
                                Utf8("输入矩阵一数据 <自变量X> |以空格分开数字|"));
                       QCOMPARE(Control(IDC_ROW_COUNT)->accessibleName(), Utf8("行数M"));
                       QCOMPARE(Control(IDC_CLEAR_DATA)->accessibleName(), Utf8("清空数据CR"));
                   },
                   Escape()});
    }

    // One row per command: button, both operands as typed, and the exact result text. Padding
    // counts: in most matrix results a number is right-aligned to 9 characters with a space
    // between columns, while the inverse has no such space and ends with a line break.
    void commandRoad_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("two");
        QTest::addColumn<QString>("result");
        QTest::newRow("add") << IDC_MATRIX_ADD << "1 2"
                             << "3 4"
                             << "   4.0000    6.0000";
        QTest::newRow("subtract") << IDC_MATRIX_SUBTRACT << "1 2"
                                  << "3 4"
                                  << "  -2.0000   -2.0000";
        // A 1x2 by a 2x1 matrix gives one cell: 1*3 + 2*4 = 11. The line break in the second
        // operand is typed as the Return key.
        QTest::newRow("multiply") << IDC_MATRIX_MULTIPLY << "1 2"
                                  << "3\n4"
                                  << "  11.0000";
        QTest::newRow("transpose") << IDC_MATRIX_TRANSPOSE << "1 2\n3 4"
                                   << ""
                                   << "   1.0000    3.0000\r\n   2.0000    4.0000";
        // The determinant is 4*6 - 7*2 = 10, so the inverse is (6 -7; -2 4) / 10.
        QTest::newRow("inverse") << IDC_MATRIX_INVERSE << "4 7\n2 6"
                                 << "" << Utf8("逆矩阵为:\r\n   0.6000  -0.7000\r\n  -0.2000   0.4000\r\n");
        // 2*3 - 1*4 = 2, shown with six decimals and no padding, unlike the matrix cells.
        QTest::newRow("determinant") << IDC_MATRIX_DETERMINANT << "2 1\n4 3"
                                     << ""
                                     << "2.000000";
        // Taking twice the first row from the second leaves 4 - 2*2 = 0 and 3 - 2*1 = 1.
        QTest::newRow("triangular") << IDC_MATRIX_TRIANGULARIZE << "2 1\n4 3"
                                    << ""
                                    << "   2.0000    1.0000\r\n   0.0000    1.0000";
        // The factor is 6 / 4 = 1.5, which leaves 3 - 1.5*3 = -1.5 in U. The row starting with 4
        // stays on top although 6 is larger, so the expected text also pins down that no rows are
        // exchanged.
        QTest::newRow("lu") << IDC_MATRIX_LU << "4 3\n6 3"
                            << ""
                            << Utf8("分解后的L矩阵为:\r\n   1.0000    0.0000\r\n   1.5000    1.0000\r\n\r\n"
                                    "分解后的U矩阵为:\r\n   4.0000    3.0000\r\n   0.0000   -1.5000");
        // The first operand holds the x values and the second the y values; the constant comes
        // first in the result: 1 + 2*1 = 3 and 1 + 2*2 = 5.
        QTest::newRow("least squares") << IDC_LEAST_SQUARES << "1\n2"
                                       << "3\n5" << Utf8("方程系数为:\r\n   1.0000\r\n   2.0000\r\n");
    }

    // Runs once per row of commandRoad_data. Both edits are clicked even when the second operand
    // is empty, because that click removes its prompt text, which would otherwise remain as input.
    void commandRoad()
    {
        QFETCH(int, button);
        QFETCH(QString, one);
        QFETCH(QString, two);
        QFETCH(QString, result);
        QString shown;
        RunWindow({[&] {
                       TypeInto(IDC_MATRIX_ONE, one);
                       TypeInto(IDC_MATRIX_TWO, two);
                       Click(button);
                       // Read in the same step as the click: the test expects the command to have
                       // finished by the time Click returns.
                       shown = Text(IDC_RESULT);
                   },
                   Escape()});
        QCOMPARE(shown, result);
    }

    // A 1x2 and a 1x1 matrix cannot be added, so the command reports it in a box that belongs to
    // the window. The first step stays inside Click while the second inspects and closes that box.
    void ownedBoxDisablesTheWindow()
    {
        QString caption, text, resultAfter;
        bool modalToWindow = false;
        RunWindow({[&] {
                       TypeInto(IDC_MATRIX_ONE, "1 2");
                       TypeInto(IDC_MATRIX_TWO, "1");
                       Click(IDC_MATRIX_ADD);  // blocks until the box is closed
                       resultAfter = Text(IDC_RESULT);
                   },
                   [&] {
                       auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                       QVERIFY(box);
                       caption = box->windowTitle();
                       text = box->text();
                       // The box's properties are gathered while it is still open; the click on OK
                       // below lets the first step go on, after which the pointer must not be
                       // relied on.
                       modalToWindow = box->parentWidget() == Top() && box->windowModality() == Qt::WindowModal &&
                                       box->icon() == QMessageBox::Information;
                       box->button(QMessageBox::Ok)->click();
                   },
                   Escape()});
        QCOMPARE(caption, Utf8("信息提示"));
        QCOMPARE(text, Utf8("矩阵行列数不对应相等，不满足矩阵加法要求。"));
        QVERIFY(modalToWindow);
        QCOMPARE(resultAfter, QString());
    }

    // Multiplying 1x2 by 1x2 fails because the inner sizes 2 and 1 differ. This box has no parent
    // and blocks no window, so the second step can run another command while the first is still
    // waiting in Click.
    void ownerlessBoxLeavesTheWindowUsable()
    {
        QString duringBox, afterBox;
        RunWindow({[&] {
                       TypeInto(IDC_MATRIX_ONE, "1 2");
                       TypeInto(IDC_MATRIX_TWO, "1 2");
                       Click(IDC_MATRIX_MULTIPLY);  // waits in the box's own loop
                       afterBox = Text(IDC_RESULT);
                   },
                   [&] {
                       // Looked up by object name, since a non-modal box is not what
                       // activeModalWidget returns.
                       QMessageBox* box = OpenBox("ownerless-message-box");
                       QVERIFY(box);
                       QCOMPARE(box->windowModality(), Qt::NonModal);
                       QCOMPARE(box->parentWidget(), nullptr);
                       // A further command runs while the box is open.
                       QTest::mouseClick(Top()->Control(IDC_MATRIX_TRANSPOSE), Qt::LeftButton);
                       duringBox = Text(IDC_RESULT);
                       box->button(QMessageBox::Ok)->click();
                   },
                   Escape()});
        QCOMPARE(duringBox, QString("   1.0000\r\n   2.0000"));
        // The transpose had filled the result area, yet it ends empty: the refused multiplication
        // resumes once the box closes and has the last word on that field.
        QCOMPARE(afterBox, QString());
    }

    // Checks both ways into an edit, by mouse for the first and by Tab for the second, then
    // returns to the first to show that a later focus keeps its text.
    void firstFocusClearsOnce()
    {
        QString afterFirst, afterReturn, two;
        RunWindow({[&] {
                       // Typing an empty text amounts to a click, so this shows the clearing
                       // alone.
                       TypeInto(IDC_MATRIX_ONE, "");
                       afterFirst = Text(IDC_MATRIX_ONE);
                       QTest::keyClicks(Control(IDC_MATRIX_ONE), "7");
                       QTest::keyClick(Control(IDC_MATRIX_ONE), Qt::Key_Tab);  // on to edit 1005: cleared too
                       two = Text(IDC_MATRIX_TWO);
                       TypeInto(IDC_MATRIX_ONE, "8");
                       afterReturn = Text(IDC_MATRIX_ONE);
                   },
                   Escape()});
        QCOMPARE(afterFirst, QString());
        QCOMPARE(two, QString());
        // Asks for both digits but not their order, which depends on where the second click puts
        // the caret.
        QVERIFY(afterReturn.contains('7') && afterReturn.contains('8'));
    }

    // The values 5 and 50 pass and 501 brings up the box. It opens within keyClicks, which returns
    // after the second step has closed it, so the two readings show the field during and after the
    // refusal.
    void changeLimitRefusesAtTheThirdKeystroke()
    {
        QStringList textWhileShown;
        QString left;
        RunWindow({[&] {
                       QTest::mouseClick(Control(IDC_COLUMN_COUNT), Qt::LeftButton);
                       QTest::keyClicks(Control(IDC_COLUMN_COUNT), "501");
                       left = Text(IDC_COLUMN_COUNT);
                   },
                   [&] {
                       auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                       QVERIFY(box);
                       textWhileShown << Text(IDC_COLUMN_COUNT);
                       box->button(QMessageBox::Ok)->click();
                   },
                   Escape()});
        // The recorded text proves when the box came: a refusal one key earlier would have
        // recorded "50".
        QCOMPARE(textWhileShown, QStringList{"501"});
        QCOMPARE(left, QString());
    }

    // Had Return ended the window, RunWindow would have destroyed the remaining steps and
    // stillOpen would have stayed false. Escape goes to the edit rather than to the window, so the
    // test also covers its way up from a focused field.
    void enterInASingleLineEditDoesNothingEscapeEnds()
    {
        bool stillOpen = false;
        const int code = RunWindow({[&] {
                                        QTest::mouseClick(Control(IDC_ROW_COUNT), Qt::LeftButton);
                                        QTest::keyClicks(Control(IDC_ROW_COUNT), "3");
                                        QTest::keyClick(Control(IDC_ROW_COUNT), Qt::Key_Return);
                                    },
                                    [&] {
                                        stillOpen = Top() && Top()->isVisible();
                                        QTest::keyClick(Control(IDC_ROW_COUNT), Qt::Key_Escape);
                                    }});
        QVERIFY(stillOpen);
        QCOMPARE(code, IDCANCEL);
    }

    // Covers the tab order and the two keys that press a focused button. The result field is read
    // after each press, and transpose and inverse give different texts for the same 5, so the
    // second reading cannot be left over from the first.
    void keyboardFollowsTheTemplate()
    {
        bool tabbedToSubtract = false;
        QString bySpace, byEnter;
        RunWindow({[&] {
                       Control(IDC_MATRIX_ADD)->setFocus(Qt::MouseFocusReason);
                       QTest::keyClick(Control(IDC_MATRIX_ADD), Qt::Key_Tab);  // 1007 -> 1008
                       tabbedToSubtract = QApplication::focusWidget() == Control(IDC_MATRIX_SUBTRACT);
                       TypeInto(IDC_MATRIX_ONE, "5");
                       // Typing moved the focus into the edit, so the button has to be given it
                       // again before the key is sent.
                       Control(IDC_MATRIX_TRANSPOSE)->setFocus(Qt::TabFocusReason);
                       QTest::keyClick(Control(IDC_MATRIX_TRANSPOSE), Qt::Key_Space);
                       bySpace = Text(IDC_RESULT);
                       Control(IDC_MATRIX_INVERSE)->setFocus(Qt::TabFocusReason);
                       QTest::keyClick(Control(IDC_MATRIX_INVERSE), Qt::Key_Return);
                       byEnter = Text(IDC_RESULT);
                   },
                   Escape()});
        QVERIFY(tabbedToSubtract);
        QCOMPARE(bySpace, QString("   5.0000"));
        // The inverse of the 1x1 matrix 5 is 1 / 5 = 0.2.
        QCOMPARE(byEnter, Utf8("逆矩阵为:\r\n   0.2000\r\n"));
    }

    // Closing the window is itself the last step, so no Escape follows that could supply the same
    // code.
    void closeBoxEndsThroughCancel()
    {
        const int code = RunWindow({[this] { Top()->close(); }});
        QCOMPARE(code, IDCANCEL);
    }

    // The action is found by its object name, which carries the command number. IDOK tells this
    // way out apart from Escape and the close button, which give IDCANCEL.
    void exitMenuEndsWithOk()
    {
        const int code = RunWindow({[this] { Top()->findChild<QAction*>("command-32774")->trigger(); }});
        QCOMPARE(code, IDOK);
    }

    void aboutBoxFromMenuAndSystemMenu_data()
    {
        QTest::addColumn<bool>("fromSystemMenu");
        QTest::newRow("menu") << false;
        QTest::newRow("system menu") << true;
    }

    // Opens the about box by either road; the trigger blocks until it is closed. Top() is looked
    // up afresh on each call, so it means the about box in the second step and the calculator
    // again in the Escape step.
    void aboutBoxFromMenuAndSystemMenu()
    {
        QFETCH(bool, fromSystemMenu);
        int aboutTemplate = 0;
        bool mainBlocked = false;
        RunWindow({[&] {
                       if (fromSystemMenu) {
                           QMenu* menu = Top()->CreateSystemMenu();
                           QAction* about = menu->findChild<QAction*>("syscommand-16");
                           QVERIFY(about);
                           QCOMPARE(about->text(), Utf8("关于 Veltrane(&A)..."));
                           about->trigger();
                           // The caller owns this menu. It can go now because trigger returns
                           // after the about box has closed.
                           delete menu;
                       } else {
                           Top()->findChild<QAction*>("command-32779")->trigger();
                       }
                   },
                   [&] {
                       aboutTemplate = Top()->Dialog().GetTemplateId();
                       // The modal widget being the about box, and no longer the calculator, is
                       // what shows that the calculator is blocked.
                       mainBlocked = QApplication::activeModalWidget() == Top();
                       QTest::mouseClick(Control(IDOK), Qt::LeftButton);
                   },
                   Escape()});
        QCOMPARE(aboutTemplate, IDD_ABOUTBOX);
        QVERIFY(mainBlocked);
    }

    // Asks for 2 rows and 3 columns and checks the file the dialog leaves behind. The digits are
    // random, so the test fixes the layout and not the values.
    void randomDataDialogWritesItsFile()
    {
        QTemporaryDir directory;
        const QString previous = QDir::currentPath();
        // The file is expected in the current directory, so the test moves into a temporary one,
        // which is removed with everything in it when the test returns.
        QDir::setCurrent(directory.path());
        int dialogTemplate = 0;
        RunWindow({[&] { Top()->findChild<QAction*>("command-32778")->trigger(); },
                   [&] {
                       dialogTemplate = Top()->Dialog().GetTemplateId();
                       QTest::mouseClick(Control(IDC_RANDOM_ROWS), Qt::LeftButton);
                       QTest::keyClicks(Control(IDC_RANDOM_ROWS), "2");
                       QTest::mouseClick(Control(IDC_RANDOM_COLUMNS), Qt::LeftButton);
                       QTest::keyClicks(Control(IDC_RANDOM_COLUMNS), "3");
                       QTest::mouseClick(Control(IDC_GENERATE_DATA), Qt::LeftButton);
                       QTest::mouseClick(Control(IDOK), Qt::LeftButton);  // "退出"
                   },
                   Escape()});
        // Restored before the checks, because a failing one returns at once and would leave later
        // tests in a directory that is gone.
        QDir::setCurrent(previous);
        QCOMPARE(dialogTemplate, IDD_RANDOM_DATA);
        QFile file(directory.filePath("develop.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A row is three digits with a space after each plus CR and LF, 3*2 + 2 = 8 bytes, and
        // there are two rows. Opening without text mode keeps the CR in the count.
        QCOMPARE(bytes.size(), 16);
        QVERIFY(QRegularExpression("^([0-9] ){3}\r\n([0-9] ){3}\r\n$").match(QString::fromLatin1(bytes)).hasMatch());
    }

    // Three loops follow one another: the trigger waits in the file dialog, accepting it lets the
    // import go on to its failure box, and the third step closes that box.
    void importShowsTheFailureForAChosenFile()
    {
        QTemporaryDir directory;
        const QString path = directory.filePath("data.txt");
        // Creates an empty file; the dialog accepts names of existing files, so it has to be there
        // before it is chosen.
        QFile(path).open(QIODevice::WriteOnly);
        QString text;
        RunWindow({[this] { Top()->findChild<QAction*>("command-32771")->trigger(); },
                   [&] {
                       // The cast works because StartHost asked for Qt's own dialog; a native one
                       // would offer no widget to drive.
                       auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                       QVERIFY(dialog);
                       QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
                       QCOMPARE(dialog->nameFilters(), QStringList{"*.txt"});
                       dialog->setDirectory(directory.path());
                       dialog->selectFile(path);
                       // QFileDialog declares accept as protected, so it is called by name through
                       // the meta-object.
                       QMetaObject::invokeMethod(dialog, "accept");
                   },
                   [&] {
                       auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                       QVERIFY(box);
                       text = box->text();
                       box->button(QMessageBox::Ok)->click();
                   },
                   Escape()});
        QCOMPARE(text, Utf8("加载文件失败..\t\t\n"));
    }

    // Applies the skin before the window is built, takes a picture of it and saves that for a look
    // by eye. The checks cover size and variety of colour, not exact pixels, which differ with
    // fonts and platform.
    void rendersTheWindow()
    {
        QImage image;
        QCOMPARE(InitializeSkin("XPCorona.ssk"), 1);
        RunWindow({[&] { image = Top()->grab().toImage(); }, Escape()});
        // The style sheet belongs to the whole application, so it is cleared for whatever window
        // comes next.
        qApp->setStyleSheet(QString());
        QVERIFY(image.width() >= 711 && image.height() > 461);  // the client area and the menu bar
        QSet<QRgb> colours;
        // Samples one pixel in nine, every third in both directions, which is enough to tell a
        // drawn window from a plain surface.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 8, "the picture is blank");
        // The environment variable names the target; when it is unset the picture goes to the
        // current directory. The suffix selects the image format.
        const QString path = qEnvironmentVariable("VELTRANE_SCREENSHOT", "screenshot.png");
        QVERIFY(image.save(path));
    }
};

// The application object must exist before any widget and outlive the test object, which the order
// of these locals ensures. The value of qExec becomes the exit code, zero when no test failed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "QtWindowTest.moc"
