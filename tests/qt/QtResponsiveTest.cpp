// Long work off the window's thread: the window repaints, the cursor shows
// the work, a progress dialog over the window names the step and offers
// Cancel; Cancel leaves every field as it was; what the user starts
// meanwhile waits its turn; the boxes keep their order and owners; edit
// 1037 times the fit alone; the results are those of a run in place.
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "res/ResourceIds.h"
#include "tests/qt/InPlaceRun.h"
#include "tests/qt/QtTestSupport.h"
#include "ui/CalculatorDlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <map>

using qthost::DialogWindow;
using qthost::QtHost;
using qttest::OpenBox;
using qttest::Utf8;

namespace {

// A problem whose generation and fit outlast every wait of these tests by
// far on any machine; each such test cancels it early.
const QString kLongRows = "1000000";
const QString kLongColumns = "150";

// Counts the message boxes shown while it lives.
class BoxCounter : public QObject {
public:
    BoxCounter() { qApp->installEventFilter(this); }
    ~BoxCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) ++shown;
        return false;
    }
};

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int painted = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++painted;
        return false;
    }
};

QWidget* ProgressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "work-progress" && w->isVisible()) return w;
    return nullptr;
}

bool BusyCursorShown()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
}

// The bounds on the window's time hold for an optimised build; a sanitizer
// checks every memory access and is allowed this many times as long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSanitizerSlowdown = 3.0;
#else
constexpr double kSanitizerSlowdown = 1.0;
#endif

// The longest the window's thread went without handling its events while
// the meter lived: a timer that should fire every few milliseconds.
class LatencyMeter : public QObject {
public:
    LatencyMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_since.start();
        m_timer.start(5);
    }
    // Seconds; a stall that has not yet ended counts too.
    double Worst()
    {
        Tick();
        return m_worst;
    }

private:
    void Tick() { m_worst = std::max(m_worst, m_since.restart() * 0.001); }

    QTimer m_timer;
    QElapsedTimer m_since;
    double m_worst = 0.0;
};

// A fresh current directory for the life of the object.
class CurrentDirectory {
public:
    CurrentDirectory() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_directory.path()); }
    ~CurrentDirectory() { QDir::setCurrent(m_previous); }

    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(m_directory.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Contents(const QString& name) const
    {
        QFile file(m_directory.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList Entries() const { return QDir(m_directory.path()).entryList(QDir::Files | QDir::Hidden); }

private:
    QTemporaryDir m_directory;
    QString m_previous;
};

}  // namespace

class QtResponsiveTest : public qttest::WindowDriver {
    Q_OBJECT

private:
    // M and N typed into their emptied edits.
    void TypeCounts(const QString& m, const QString& n)
    {
        for (const auto& [id, text] : {std::pair{IDC_ROW_COUNT, m}, std::pair{IDC_COLUMN_COUNT, n}}) {
            qobject_cast<QLineEdit*>(Control(id))->clear();
            TypeInto(id, text);
        }
    }

    // Runs body inside the random data dialog, opened from the menu and
    // closed with "退出" afterwards; then ends the window. One step: its
    // nested loops run no other step meanwhile.
    void InRandomDataDialog(const std::function<void()>& body)
    {
        RunWindow({[&] {
            QTimer::singleShot(0, this, [&] {
                if (!QTest::qWaitFor([&] { return Top()->Dialog().GetTemplateId() == IDD_RANDOM_DATA; })) return;
                body();
                Click(IDOK);
            });
            Top()->findChild<QAction*>("command-32778")->trigger();
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
    }

    // M and N typed into the random data dialog's edits.
    void TypeRandomCounts(const QString& m, const QString& n)
    {
        for (const auto& [id, text] : {std::pair{IDC_RANDOM_ROWS, m}, std::pair{IDC_RANDOM_COLUMNS, n}}) {
            qobject_cast<QLineEdit*>(Control(id))->clear();
            TypeInto(id, text);
        }
    }

private slots:
    void initTestCase() { StartHost(); }

    void cleanupTestCase() { EndHost(); }

    void init() { ResetLongWork(); }

    void longWorkKeepsTheWindowResponsiveAndCancelChangesNothing()
    {
        std::map<int, QString> before, after;
        bool busyCursor = false, notModal = false, ownedByWindow = false, busyAfter = true, progressAfter = true;
        bool progressEarly = true;
        double progressAt = 0.0;
        int painted = 0, boxes = -1;
        QString progressText, cancelText, afterwards;
        RunWindow({[&] {
            TypeInto(IDC_MATRIX_ONE, "1 2");
            TypeCounts(kLongRows, kLongColumns);
            before = Fields();
            BoxCounter counter;
            QElapsedTimer sinceClick;
            WhileItRuns([&] {
                QTest::qWait(300);
                progressEarly = ProgressDialog() != nullptr;
                if (!QTest::qWaitFor([] { return ProgressDialog() != nullptr; }, 20000)) return;
                progressAt = sinceClick.elapsed() * 0.001;
                QWidget* progress = ProgressDialog();
                busyCursor = BusyCursorShown();
                // Over the window, which goes on taking input that waits its turn.
                notModal = progress->windowModality() == Qt::NonModal;
                ownedByWindow = progress->parentWidget() == Top();
                progressText = progress->findChild<QLabel*>("work-progress-text")->text();
                PaintCounter paints(Top()->Client());
                Top()->Client()->update();
                QTest::qWait(50);
                painted = paints.painted;
                auto* cancel = progress->findChild<QPushButton*>("work-progress-cancel");
                cancelText = cancel->text();
                QTest::mouseClick(cancel, Qt::LeftButton);
            });
            sinceClick.start();
            Click(IDC_PERFORMANCE_TEST);  // returns once the cancelled test has stopped
            boxes = counter.shown;
            after = Fields();
            busyAfter = BusyCursorShown();
            progressAfter = ProgressDialog() != nullptr;
            // The window works on as before.
            TypeCounts("5", "2");
            Click(IDC_PERFORMANCE_TEST);
            afterwards = Text(IDC_RESULT);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QVERIFY2(!progressText.isEmpty(), "no progress dialog appeared");
        QVERIFY2(!progressEarly, "the progress dialog came before half a second");
        QVERIFY2(progressAt >= 0.5, qPrintable(QString::number(progressAt)));
        QVERIFY(busyCursor);
        QVERIFY(notModal);
        QVERIFY(ownedByWindow);
        QVERIFY2(QRegularExpression(
                     Utf8("^(正在生成随机数据|正在计算|正在准备显示结果)\\.\\.\\.\n已用时间: [0-9]+\\.[0-9] 秒$"))
                     .match(progressText)
                     .hasMatch(),
                 qPrintable(progressText));
        QCOMPARE(cancelText, Utf8("取消"));
        QVERIFY2(painted > 0, "the window did not repaint during the work");
        QCOMPARE(boxes, 0);
        QVERIFY(after == before);
        QVERIFY(!busyAfter);
        QVERIFY(!progressAfter);
        QVERIFY2(afterwards.startsWith(Utf8("性能测试方程系数矩阵为:")), qPrintable(afterwards));
    }

    // A click while the work computes runs once the command has ended, not
    // inside it.
    void clicksDuringLongWorkWaitTheirTurn()
    {
        host->progressDelayMilliseconds = 150;
        bool busyWhenClicked = false;
        QString timeRightAfterClick, timeAfterCommand, resultAfterCommand;
        QStringList timeChanges;
        RunWindow({[&] {
            TypeInto(IDC_ELAPSED_TIME, "x");
            TypeCounts(kLongRows, kLongColumns);
            connect(qobject_cast<QLineEdit*>(Control(IDC_ELAPSED_TIME)), &QLineEdit::textChanged, this,
                    [&](const QString& text) { timeChanges << text; });
            WhileItRuns([&] {
                busyWhenClicked = BusyCursorShown() && ProgressDialog() == nullptr;
                Click(IDC_CLEAR_DATA);
                timeRightAfterClick = Text(IDC_ELAPSED_TIME);
                if (!QTest::qWaitFor([] { return ProgressDialog() != nullptr; }, 20000)) return;
                QTest::mouseClick(ProgressDialog()->findChild<QPushButton*>("work-progress-cancel"), Qt::LeftButton);
            });
            Click(IDC_PERFORMANCE_TEST);
            timeAfterCommand = Text(IDC_ELAPSED_TIME);
            resultAfterCommand = Text(IDC_RESULT);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QVERIFY(busyWhenClicked);
        QCOMPARE(timeRightAfterClick, QString("x"));  // not cleared inside the running command
        QCOMPARE(timeAfterCommand, QString());        // cleared once it had ended
        QCOMPARE(resultAfterCommand, QString());
        QCOMPARE(timeChanges, QStringList{QString()});  // the cancelled test wrote nothing
    }

    void boxesOfLongWorkKeepTheirOrderAndOwners_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("m");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("fit of a square problem")
            << IDC_PERFORMANCE_TEST << ""
            << "3"
            << "3" << Utf8("信息") << Utf8("N*N型矩阵,方程系数唯一确定,无须最小二乘求系数..\t")
            << Utf8("性能测试方程系数矩阵为:\r\n系数矩阵行数为< 1 >\r\n   0.0000\r\n");
        QTest::newRow("singular inverse")
            << IDC_MATRIX_INVERSE << "1 2\n2 4"
            << ""
            << "" << Utf8("信息提示") << Utf8("抱歉，所求中间矩阵不能求逆.\n\t|A|=0的情况.") << Utf8("求解逆矩阵失败");
    }

    // The engine's boxes come from the work's thread: shown on the window's,
    // without an owner, the window usable meanwhile; the command goes on
    // once they are closed.
    void boxesOfLongWorkKeepTheirOrderAndOwners()
    {
        QFETCH(int, button);
        QFETCH(QString, one);
        QFETCH(QString, m);
        QFETCH(QString, n);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QString, result);
        QString shownCaption, shownText, resultDuringBox, resultAfter, transposedDuringBox;
        bool ownerless = false, windowFree = false;
        RunWindow({[&] {
            if (!one.isEmpty()) TypeInto(IDC_MATRIX_ONE, one);
            if (!m.isEmpty()) TypeCounts(m, n);
            WhileItRuns([&] {
                if (!QTest::qWaitFor([] { return OpenBox("ownerless-message-box") != nullptr; }, 10000)) return;
                QMessageBox* box = OpenBox("ownerless-message-box");
                shownCaption = box->windowTitle();
                shownText = box->text();
                ownerless = box->parentWidget() == nullptr && box->windowModality() == Qt::NonModal;
                windowFree = QApplication::activeModalWidget() == Top() && ProgressDialog() == nullptr;
                resultDuringBox = Text(IDC_RESULT);
                // A further command runs while the box is open, as it would in place.
                Click(IDC_MATRIX_TRANSPOSE);
                transposedDuringBox = Text(IDC_RESULT);
                box->button(QMessageBox::Ok)->click();
            });
            Click(button);
            resultAfter = Text(IDC_RESULT);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QCOMPARE(shownCaption, caption);
        QCOMPARE(shownText, text);
        QVERIFY(ownerless);
        QVERIFY(windowFree);
        QCOMPARE(resultDuringBox, Utf8("显示运算结果区域."));  // the command had written nothing yet
        QVERIFY(transposedDuringBox != resultDuringBox);
        QCOMPARE(resultAfter, result);
    }

    // Edit 1037 holds the time of the fit alone: no more than the span of
    // the computing step, which follows a generating step too long to hide
    // in that margin.
    void elapsedTimeIsTheFitsAlone()
    {
        std::vector<std::pair<WorkStep, double>> steps;
        host->onWorkStep = [&](WorkStep step, double seconds) { steps.emplace_back(step, seconds); };
        QString elapsed;
        RunWindow({[&] {
            TypeCounts("1000000", "10");
            Click(IDC_PERFORMANCE_TEST);
            elapsed = Text(IDC_ELAPSED_TIME);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QCOMPARE(steps.size(), std::size_t{3});
        QCOMPARE(steps[0].first, WorkStep::Generating);
        QCOMPARE(steps[1].first, WorkStep::Computing);
        QCOMPARE(steps[2].first, WorkStep::Showing);
        const QRegularExpressionMatch match =
            QRegularExpression(Utf8("^所耗费时间: *([0-9]+\\.[0-9]{6})秒$")).match(elapsed);
        QVERIFY2(match.hasMatch(), qPrintable(elapsed));
        const double shown = match.captured(1).toDouble();
        const double generating = steps[1].second - steps[0].second;
        const double computing = steps[2].second - steps[1].second;
        constexpr double kTick = 0.0015;  // the clock's whole milliseconds at both ends
        QVERIFY2(generating > 2 * kTick, qPrintable(QString("generation took %1 s").arg(generating)));
        QVERIFY2(shown <= computing + kTick,
                 qPrintable(QString("%1 s shown, the fit's step %2 s").arg(shown).arg(computing)));
    }

    // The random data dialog's generation: off the window's thread, its
    // step reported, the window's thread never held up for long; the file
    // complete.
    void randomDataIsGeneratedOffTheWindowsThread()
    {
        CurrentDirectory directory;
        std::vector<WorkStep> steps;
        host->onWorkStep = [&](WorkStep step, double) { steps.push_back(step); };
        double worst = 1e9;
        int boxes = -1;
        InRandomDataDialog([&] {
            TypeRandomCounts("3000", "3000");
            BoxCounter counter;
            LatencyMeter meter;
            Click(IDC_GENERATE_DATA);
            worst = meter.Worst();
            boxes = counter.shown;
        });
        QCOMPARE(steps, std::vector<WorkStep>{WorkStep::Generating});
        QCOMPARE(boxes, 0);
        QVERIFY2(worst <= 0.25, qPrintable(QString("the window's thread stood still for %1 s").arg(worst)));
        const QByteArray bytes = directory.Contents("develop.txt");
        QCOMPARE(bytes.size(), qsizetype{3000} * (2 * 3000 + 2));
        for (qsizetype i = 0; i < bytes.size(); i += 6002 * 499) {  // a line now and then, the first included
            const QByteArray line = bytes.mid(i, 6002);
            QVERIFY(line.endsWith("\r\n"));
            for (qsizetype j = 0; j < 6000; j += 2) QVERIFY(line[j] >= '0' && line[j] <= '9' && line[j + 1] == ' ');
        }
    }

    // Cancel during the generation: the old file stays, nothing is left
    // beside it, no box; the dialog generates again afterwards.
    void cancelledRandomDataLeavesTheOldFile()
    {
        host->progressDelayMilliseconds = 150;
        CurrentDirectory directory;
        directory.Write("develop.txt", "old");
        QString progressText, cancelText;
        double worst = 1e9;
        int boxes = -1;
        QStringList entriesAfterCancel;
        QByteArray afterCancel;
        InRandomDataDialog([&] {
            TypeRandomCounts("20000", "20000");
            BoxCounter counter;
            LatencyMeter meter;
            WhileItRuns([&] {
                if (!QTest::qWaitFor([] { return ProgressDialog() != nullptr; }, 5000)) return;
                progressText = ProgressDialog()->findChild<QLabel*>("work-progress-text")->text();
                auto* cancel = ProgressDialog()->findChild<QPushButton*>("work-progress-cancel");
                cancelText = cancel->text();
                QTest::mouseClick(cancel, Qt::LeftButton);
            });
            Click(IDC_GENERATE_DATA);
            worst = meter.Worst();
            boxes = counter.shown;
            entriesAfterCancel = directory.Entries();
            afterCancel = directory.Contents("develop.txt");
            TypeRandomCounts("2", "3");
            Click(IDC_GENERATE_DATA);
        });
        QVERIFY2(progressText.startsWith(Utf8("正在生成随机数据...")), qPrintable(progressText));
        QCOMPARE(cancelText, Utf8("取消"));
        QCOMPARE(boxes, 0);
        QVERIFY2(worst <= 0.25, qPrintable(QString("the window's thread stood still for %1 s").arg(worst)));
        QCOMPARE(afterCancel, QByteArray("old"));
        QCOMPARE(entriesAfterCancel, QStringList{"develop.txt"});
        QCOMPARE(directory.Contents("develop.txt").size(), 16);
    }

    void longLinesCostTheWindowLittle_data()
    {
        QTest::addColumn<int>("lineLength");  // characters
        QTest::addColumn<int>("lines");
        QTest::addColumn<double>("longestStill");  // seconds the window's thread may stand still
        QTest::newRow("one line of 2 MB") << 2 * 1024 * 1024 << 1 << 0.25;
        QTest::newRow("50 MB in lines of 1 MB") << 1024 * 1024 << 50 << 1.0;
    }

    // Text with very long lines pasted into edit 1004, then the edit shown
    // from its start, then its caret moved to the end and a digit typed
    // there: a little of the window's thread each, never a freeze.
    void longLinesCostTheWindowLittle()
    {
        QFETCH(int, lineLength);
        QFETCH(int, lines);
        QFETCH(double, longestStill);
        longestStill *= kSanitizerSlowdown;
        QByteArray line;
        line.reserve(lineLength);
        for (int i = 0; line.size() < lineLength; ++i) line += QByteArray::number(i % 97) + ' ';
        line.truncate(lineLength);
        QByteArray text;
        for (int i = 0; i < lines; ++i) text += (i ? "\r\n" : "") + line;
        double pasting = 1e9, typing = 1e9, worst = 1e9;
        CString shown;
        RunWindow({[&] {
            TypeInto(IDC_MATRIX_ONE, "");
            QApplication::clipboard()->setText(QString::fromLatin1(text));
            QWidget* edit = Control(IDC_MATRIX_ONE);
            LatencyMeter meter;
            QElapsedTimer busy;
            busy.start();
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            Top()->repaint();
            pasting = busy.elapsed() * 0.001;
            QTest::qWait(100);
            busy.restart();
            QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_7);
            Top()->repaint();
            typing = busy.elapsed() * 0.001;
            QTest::qWait(600);  // the caret blinks meanwhile
            worst = meter.Worst();
            shown = Top()->ControlBytes(IDC_MATRIX_ONE);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QVERIFY2(pasting < 1.0 * kSanitizerSlowdown, qPrintable(QString("pasting took %1 s").arg(pasting)));
        QVERIFY2(typing < longestStill, qPrintable(QString("a key at the end took %1 s").arg(typing)));
        QVERIFY2(worst <= longestStill, qPrintable(QString("the window's thread stood still for %1 s").arg(worst)));
        QVERIFY(shown.str() == (text + '7').toStdString());
    }

    // A command's result of one 2 MB line (the transpose of a long column)
    // goes into edit 1011 without a freeze.
    void aLongResultLineCostsTheWindowLittle()
    {
        QByteArray column;
        for (int i = 0; i < 200000; ++i) column += QByteArray::number(i % 10) + "\r\n";
        double worst = 1e9;
        CString result;
        RunWindow({[&] {
            Top()->SetControlBytes(IDC_MATRIX_ONE, CString(column.toStdString()));
            LatencyMeter meter;
            Click(IDC_MATRIX_TRANSPOSE);
            Top()->repaint();
            QTest::qWait(300);
            worst = meter.Worst();
            result = Top()->ControlBytes(IDC_RESULT);
            QTest::keyClick(Top(), Qt::Key_Escape);
        }});
        QCOMPARE(result.GetLength(), 200000 * 10 - 1);  // "%9.4f" each, a blank between
        QVERIFY(result.str().find('\n') == std::string::npos);
        QVERIFY2(worst <= 0.25, qPrintable(QString("the window's thread stood still for %1 s").arg(worst)));
    }

    void resultsAreThoseOfARunInPlace_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("size");  // of the random square operands; 0: the performance test
        QTest::newRow("performance test") << IDC_PERFORMANCE_TEST << 0;
        QTest::newRow("product") << IDC_MATRIX_MULTIPLY << 300;
        QTest::newRow("inverse") << IDC_MATRIX_INVERSE << 300;
    }

    void resultsAreThoseOfARunInPlace()
    {
        QFETCH(int, button);
        QFETCH(int, size);
        // Operands with fractions, so that every rounding shows.
        QString one, two;
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) {
                one += QString::number(((i * 7 + j * 13) % 17) * 0.37 + (i == j ? size : 0)) + ' ';
                two += QString::number(((i * 5 + j * 3) % 11) * 1.21 - 2.5) + ' ';
            }
            one += "\r\n";
            two += "\r\n";
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::time_t second = std::time(nullptr);  // the performance test seeds with it
            std::map<int, QString> offThread;
            RunWindow({[&] {
                if (size == 0) {
                    TypeCounts("20000", "40");
                } else {
                    Top()->SetControlText(IDC_MATRIX_ONE, one);
                    Top()->SetControlText(IDC_MATRIX_TWO, two);
                }
                Click(button);
                offThread = Fields();
                QTest::keyClick(Top(), Qt::Key_Escape);
            }});
            std::map<int, QString> inPlace;
            for (const auto& [id, text] :
                 FieldsAfterRunInPlace(button, one.toStdString(), two.toStdString(), size == 0 ? "20000" : "", "40"))
                inPlace[id] = QString::fromStdString(text);
            if (std::time(nullptr) != second) continue;  // another second: other random data
            QVERIFY(offThread[IDC_RESULT].size() > 20);
            QCOMPARE(offThread[IDC_RESULT], inPlace[IDC_RESULT]);
            QCOMPARE(offThread[IDC_MATRIX_ONE], inPlace[IDC_MATRIX_ONE]);
            QCOMPARE(offThread[IDC_MATRIX_TWO], inPlace[IDC_MATRIX_TWO]);
            return;
        }
        QFAIL("every attempt crossed a second of the clock");
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtResponsiveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "QtResponsiveTest.moc"
