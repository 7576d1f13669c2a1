// How the window looks on a real desktop: Qt's own texts in Chinese whatever
// the locale, every text legible under a dark palette, the edges of the
// edits, the one-line label, the icon, the default-style buttons, the order
// of the sorted list.
#include "platform/qt/DialogWindow.h"
#include "platform/qt/IconImage.h"
#include "platform/qt/QtHost.h"
#include "platform/qt/TextLinesEdit.h"
#include "platform/skin/Skin.h"
#include "res/ResourceIds.h"
#include "res/ResourceTypes.h"
#include "res/Resources.h"
#include "tests/qt/QtTestSupport.h"
#include "ui/CalculatorApp.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using qthost::DialogWindow;
using qthost::QtHost;
using qttest::Utf8;

namespace {

// Relative luminance and contrast ratio of two colours, as WCAG 2 defines them.
double Luminance(QRgb colour)
{
    // Undoes the sRGB gamma of one channel, since luminance adds up linear light. Low values take
    // the straight segment; 128 gives s = 0.502 and then about 0.216, far below half.
    auto channel = [](int value) {
        const double s = value / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so black gives 0 and white gives 1. Alpha is ignored.
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

// The order of the arguments does not matter, since the lighter colour goes on top. Equal colours
// give 1, black on white 1.05 / 0.05 = 21; the added 0.05 also keeps black from causing a division
// by zero.
double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Both fields stay 0 when no pixel differed, a ratio that Contrast itself cannot return, as its
// least value is 1.
struct TextContrast {
    double ratio = 0.0;
    int textPixels = 0;
};

// The contrast of a widget's text against what lies behind it, as the
// window shows them: the window's region of the widget is drawn once with
// the text and once without. The pixels that differ are the text's; behind
// them is the most common colour of the drawing without text, and the text's
// colour is its pixel of highest contrast to that (the others are its
// smoothed edges).
TextContrast MeasureText(QWidget* window, QWidget* widget, const std::function<void(bool)>& showText)
{
    // mapTo needs a window that is an ancestor of the widget, so a widget in a dialog has to be
    // measured against that dialog.
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // The blank drawing comes first so that the last call is showText(true), which leaves the
    // widget with its text for the steps that follow.
    showText(false);
    const QImage blank = window->grab(area).toImage();
    showText(true);
    const QImage text = window->grab(area).toImage();
    // Counts the blank drawing's colours under the differing pixels alone, so a wide frame or
    // empty space elsewhere in the widget cannot win as background.
    QHash<QRgb, int> behind;
    std::vector<QPoint> differing;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            if (text.pixel(x, y) != blank.pixel(x, y)) {
                differing.emplace_back(x, y);
                ++behind[blank.pixel(x, y)];
            }
    TextContrast result;
    result.textPixels = static_cast<int>(differing.size());
    // Without this return, the next line would read the first key of an empty hash.
    if (differing.empty()) return result;
    // Any key will do as a start; the loop replaces it whenever another colour has a strictly
    // higher count.
    QRgb background = behind.begin().key();
    for (auto it = behind.begin(); it != behind.end(); ++it)
        if (it.value() > behind.value(background)) background = it.key();
    for (const QPoint& p : differing) result.ratio = std::max(result.ratio, Contrast(text.pixel(p), background));
    return result;
}

// A dark desktop theme's palette: light text on dark backgrounds.
QPalette DarkPalette()
{
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x2A, 0x2A, 0x2A), text(0xEE, 0xEE, 0xEE);
    // A colour set for one group leaves the other two as they were, so each role is set for all
    // three.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
        p.setColor(group, QPalette::HighlightedText, Qt::black);
        p.setColor(group, QPalette::Light, QColor(0x5A, 0x5A, 0x5A));
        p.setColor(group, QPalette::Midlight, QColor(0x48, 0x48, 0x48));
        p.setColor(group, QPalette::Mid, QColor(0x25, 0x25, 0x25));
        p.setColor(group, QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
        p.setColor(group, QPalette::Shadow, Qt::black);
        // Disabled text is greyed: 0x80 on the 0x35 window colour is about 3.1 : 1, while 0xEE on
        // it is about 10.6 : 1. A disabled widget using these colours directly would miss the 4.5
        // asked for below.
        const QColor shown = group == QPalette::Disabled ? QColor(0x80, 0x80, 0x80) : text;
        p.setColor(group, QPalette::WindowText, shown);
        p.setColor(group, QPalette::Text, shown);
        p.setColor(group, QPalette::ButtonText, shown);
        p.setColor(group, QPalette::ToolTipText, shown);
    }
    return p;
}

// Columns of the edit's left border at mid height: up to the first pixel of
// the colour inside it.
int LeftBorderWidth(const QImage& edit, QRgb inside)
{
    // Mid height keeps clear of the corners and of the top and bottom edges. The match is exact,
    // and the search stops halfway: a result of half the width means the inside colour was not
    // met.
    const int y = edit.height() / 2;
    int x = 0;
    while (x < edit.width() / 2 && edit.pixel(x, y) != inside) ++x;
    return x;
}

// Pixels of the colour of the leftmost one at mid height: the left frame.
int LeftEdgeRun(const QImage& image)
{
    // Column 0 is compared with itself first, so an image that is not empty gives at least 1. A
    // frame of two equal columns before another colour gives 2.
    const int y = image.height() / 2;
    int x = 0;
    while (x < image.width() && image.pixel(x, y) == image.pixel(0, y)) ++x;
    return x;
}

// Grabs through the window instead of the widget, so the image includes whatever the window paints
// behind or around the widget in that rectangle.
QImage Region(QWidget* window, QWidget* widget)
{
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

}  // namespace

// The tests collect values in locals while RunWindow works through their steps, and do most checks
// after it has returned. A QVERIFY failing inside a step returns from that lambda alone, so the
// later comparisons also have to catch values that were not filled in.
class QtLookTest : public qttest::WindowDriver {
    Q_OBJECT

private:
    // The skin on or off for one test; the palette and style sheet restored after.
    struct Look {
        // The member is initialised before the body runs, so it holds the palette in force before
        // this object changed it.
        explicit Look(bool skin, const QPalette& palette = QApplication::palette()) : saved(QApplication::palette())
        {
            QApplication::setPalette(palette);
            // A failure here returns from the constructor only: the test is marked as failed but
            // its body goes on, and the destructor still restores the palette.
            if (skin) QCOMPARE(InitializeSkin("XPCorona.ssk"), 1);
        }
        ~Look()
        {
            // Cleared for both cases, as an empty style sheet changes nothing when the skin was
            // off.
            qApp->setStyleSheet(QString());
            QApplication::setPalette(saved);
        }
        QPalette saved;
    };

private slots:
    void initTestCase()
    {
        QCOMPARE(AfxGetApp(), &theApp);  // the application object the window's icon comes from
        // Qt Test calls this slot once before the first test and cleanupTestCase once after the
        // last, so the tests share one host.
        StartHost();
    }

    void cleanupTestCase() { EndHost(); }

    void qtTextsAreChineseWhateverTheLocale()
    {
        // The test runs with LANG=C: Qt's own texts would be English.
        QCOMPARE(qEnvironmentVariable("LANG"), QString("C"));
        QString okButton, copyAction, openButton, cancelButton, multiLineCopy;
        // Each step leaves open what the next one reads: the click brings up the message box, and
        // the third step ends by triggering the file dialog.
        RunWindow({[&] { Click(IDC_PERFORMANCE_TEST); },  // M and N empty: an owned box
                   [&] {
                       auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                       QVERIFY(box);
                       okButton = box->button(QMessageBox::Ok)->text();
                       box->button(QMessageBox::Ok)->click();
                   },
                   [&] {
                       // The caller owns the menu that createStandardContextMenu returns, so the
                       // pointer deletes it at the end of the step.
                       std::unique_ptr<QMenu> menu(
                           qobject_cast<QLineEdit*>(Control(IDC_ROW_COUNT))->createStandardContextMenu());
                       // Only the start of the text is matched, because the mnemonic and the
                       // shortcut follow it. Without a match the string stays empty and the
                       // comparison at the end fails.
                       for (QAction* action : menu->actions())
                           if (action->text().startsWith(Utf8("复制"))) copyAction = action->text();
                       std::unique_ptr<QMenu> editMenu(
                           qobject_cast<qthost::TextLinesEdit*>(Control(IDC_MATRIX_ONE))->CreateContextMenu());
                       for (QAction* action : editMenu->actions())
                           if (action->text().startsWith(Utf8("复制"))) multiLineCopy = action->text();
                       Top()->findChild<QAction*>("command-32771")->trigger();  // the file dialog
                   },
                   [&] {
                       auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                       QVERIFY(dialog);
                       auto* buttons = dialog->findChild<QDialogButtonBox*>();
                       QVERIFY(buttons);
                       openButton = buttons->button(QDialogButtonBox::Open)->text();
                       cancelButton = buttons->button(QDialogButtonBox::Cancel)->text();
                       // Rejected instead of accepted, so no file is chosen and the run can go on
                       // to its last step.
                       dialog->reject();
                   },
                   Escape()});
        QCOMPARE(okButton, Utf8("确定"));
        QCOMPARE(copyAction, Utf8("复制(&C)\tCtrl+C"));
        // Both edits have to offer the same wording, mnemonic and shortcut, although their menus
        // come from different functions.
        QCOMPARE(multiLineCopy, copyAction);
        QCOMPARE(openButton, Utf8("打开(&O)"));
        QCOMPARE(cancelButton, Utf8("取消"));
    }

    void darkPaletteKeepsTextLegible_data()
    {
        QTest::addColumn<bool>("skin");
        QTest::newRow("skin") << true;
        QTest::newRow("no skin") << false;
    }

    void darkPaletteKeepsTextLegible()
    {
        QFETCH(bool, skin);
        // Declared before RunWindow is called, so the palette and skin are in place for the whole
        // run and are put back when the test returns, even through a failed check.
        Look look(skin, DarkPalette());
        QMap<QString, TextContrast> measured;
        RunWindow({[&] {
                       DialogWindow* w = Top();
                       // The label, button, group box and message box texts are remembered first,
                       // so that switching the text on again restores exactly what was there.
                       auto* label = qobject_cast<QLabel*>(Control(IDC_LABEL_RESULT));
                       const QString labelText = label->text();
                       measured["label"] =
                           MeasureText(w, label, [&](bool on) { label->setText(on ? labelText : QString()); });
                       auto* button = qobject_cast<QPushButton*>(Control(IDC_MATRIX_ADD));
                       const QString buttonText = button->text();
                       measured["button"] =
                           MeasureText(w, button, [&](bool on) { button->setText(on ? buttonText : QString()); });
                       measured["edit"] = MeasureText(w, Control(IDC_MATRIX_ONE), [&](bool on) {
                           w->SetControlText(IDC_MATRIX_ONE, on ? "1 2 3\r\n4 5 6" : "");
                       });
                       measured["single-line edit"] = MeasureText(w, Control(IDC_ELAPSED_TIME), [&](bool on) {
                           w->SetControlText(IDC_ELAPSED_TIME, on ? Utf8("所耗费时间:0.125000秒") : QString());
                       });
                       QGroupBox* group = nullptr;
                       for (QGroupBox* g : w->findChildren<QGroupBox*>())
                           if (g->title().startsWith(Utf8("最小二乘法性能测试"))) group = g;
                       QVERIFY(group);
                       const QString title = group->title();
                       measured["group box"] =
                           MeasureText(w, group, [&](bool on) { group->setTitle(on ? title : QString()); });
                       // Last in the step, because the next one needs the box open.
                       Click(IDC_PERFORMANCE_TEST);  // an owned box
                   },
                   [&] {
                       auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                       QVERIFY(box);
                       // The object name Qt itself gives to the label with a message box's text.
                       auto* text = box->findChild<QLabel*>("qt_msgbox_label");
                       QVERIFY(text);
                       const QString message = text->text();
                       // Measured against the box and not the main window, since the box is a
                       // top-level window of its own.
                       measured["message box"] =
                           MeasureText(box, text, [&](bool on) { text->setText(on ? message : QString()); });
                       box->button(QMessageBox::Ok)->click();
                   },
                   Escape()});
        // A step that gave up early leaves its entries out, and the loop below would pass over
        // what is missing; the count catches that.
        QCOMPARE(measured.size(), 6);
        for (auto it = measured.begin(); it != measured.end(); ++it) {
            // Guards the ratio check: a few stray pixels could give a high contrast without any
            // readable text.
            QVERIFY2(it->textPixels > 20, qPrintable(it.key() + ": no text was drawn"));
            // 4.5 : 1 is the WCAG minimum for text of normal size.
            QVERIFY2(it->ratio >= 4.5,
                     qPrintable(QString("%1: contrast %2 : 1").arg(it.key()).arg(it->ratio, 0, 'f', 2)));
        }
    }

    void editsHaveTheirEdges_data()
    {
        QTest::addColumn<bool>("skin");
        QTest::newRow("skin") << true;
        QTest::newRow("no skin") << false;
    }

    // 1004 and 1005: a sunken client edge of two pixels, dark above and to
    // the left; 1011: the plain one-pixel border alone.
    void editsHaveTheirEdges()
    {
        QFETCH(bool, skin);
        Look look(skin);
        // What is read of one edit at mid height: the columns before its inside colour, and the
        // brightness of its outermost left and right pixels.
        struct Edge {
            int width;
            double leftLuminance, rightLuminance;
        };
        QMap<int, Edge> edges;
        RunWindow({[&] {
                       for (const int id : {IDC_MATRIX_ONE, IDC_MATRIX_TWO, IDC_RESULT}) {
                           auto* edit = qobject_cast<QAbstractScrollArea*>(Control(id));
                           const QImage image = Region(Top(), edit);
                           // The pixel at the viewport's centre stands for the background, so no
                           // text may lie under that point when the image is taken.
                           const QRgb inside = image.pixel(edit->viewport()->geometry().center());
                           const int y = image.height() / 2;
                           edges[id] = {LeftBorderWidth(image, inside), Luminance(image.pixel(0, y)),
                                        Luminance(image.pixel(image.width() - 1, y))};
                       }
                   },
                   Escape()});
        for (const int id : {IDC_MATRIX_ONE, IDC_MATRIX_TWO}) {
            QCOMPARE(edges[id].width, 2);
            // Light is taken to fall from the top left, so a sunken frame is darker on its left
            // side than on its right.
            QVERIFY2(edges[id].leftLuminance < edges[id].rightLuminance, "not sunken");
        }
        QCOMPARE(edges[IDC_RESULT].width, 1);
        // A plain border has one colour all round, so both sides are equally bright.
        QCOMPARE(edges[IDC_RESULT].leftLuminance, edges[IDC_RESULT].rightLuminance);
    }

    void resultLabelStaysOnOneLine()
    {
        QRect label, client;
        int textWidth = 0;
        // Starts as true so that the test fails if the step does not run; the width check alone
        // would pass with 0 >= 0.
        bool wraps = true;
        RunWindow({[&] {
                       auto* l = qobject_cast<QLabel*>(Control(IDC_LABEL_RESULT));
                       // geometry() is in the coordinates of the label's parent and rect() in the
                       // client's own, so the containment check relies on the client being that
                       // parent.
                       label = l->geometry();
                       client = Top()->Client()->rect();
                       textWidth = l->fontMetrics().horizontalAdvance(l->text());
                       wraps = l->wordWrap();
                   },
                   Escape()});
        QVERIFY(!wraps);
        QVERIFY2(label.width() >= textWidth, qPrintable(QString("%1 < %2").arg(label.width()).arg(textWidth)));
        QVERIFY(client.contains(label));
    }

    void aboutBoxShowsTheWholeIconAndWrapsItsNotes()
    {
        QSize iconControl, pixmap;
        int wrappingNotes = 0;
        RunWindow({[&] { Top()->findChild<QAction*>("command-32779")->trigger(); },
                   [&] {
                       for (QLabel* l : Top()->findChildren<QLabel*>()) {
                           if (!l->pixmap().isNull()) {
                               iconControl = l->size();
                               // Takes the screen's scaling out: a pixmap of 64 by 64 pixels at a
                               // device pixel ratio of 2 counts as 32 by 32.
                               pixmap = l->pixmap().deviceIndependentSize().toSize();
                           }
                           if (l->text().startsWith(Utf8("2.扩展功能模块")) && l->wordWrap()) ++wrappingNotes;
                       }
                       QTest::mouseClick(Control(IDOK), Qt::LeftButton);
                   },
                   Escape()});
        QCOMPARE(pixmap, QSize(32, 32));
        QCOMPARE(iconControl, QSize(32, 32));
        QCOMPARE(wrappingNotes, 1);  // its rectangle holds three lines
    }

    void windowIconHasEverySize()
    {
        QList<QSize> sizes;
        RunWindow({[&] { sizes = Top()->windowIcon().availableSizes(); }, Escape()});
        // Only the listed sizes are required; further ones in the icon do no harm.
        for (const int size : qthost::kIconSizes)
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    }

    // The scalable design drawn on the pixel grid is the hand-drawn large
    // image, pixel for pixel; the other sizes are drawn from it.
    void iconDesignIsTheLargeImage()
    {
        const IconResource* icon = FindIconResource(IDR_MAINFRAME);
        QVERIFY(icon);
        // Image equality covers the size as well as the pixels, so a drawing on another grid fails
        // too.
        QCOMPARE(qthost::RenderDesignOnGrid(*icon), qthost::ToImage(*icon, icon->large));
        // The grid has 32 units a side, so at 256 each unit is 8 pixels wide; n * 8 + 4 below is
        // the middle of unit n, as 4 * 8 + 4 = 36.
        const QImage big = qthost::RenderIcon(*icon, 256);
        QCOMPARE(big.size(), QSize(256, 256));
        QCOMPARE(big.pixel(128, 4 * 8 + 4), 0xFF008080u);  // the tile
        QCOMPARE(big.pixel(5 * 8 + 4, 128), 0xFFFFFFFFu);  // the left bracket
        QCOMPARE(big.pixel(12 * 8, 10 * 8), 0xFFFFFF00u);  // an element
        // The tile's path starts at unit 2, which is pixel 16, so pixel 2 lies outside it and has
        // to be fully transparent.
        QCOMPARE(qAlpha(big.pixel(2, 2)), 0);              // the cut corner
        QVERIFY(qthost::IconSvg(*icon).contains(R"(<path fill="#008080" d="M2 2h28v28H2z"/>)"));
    }

    void iconPathsThatCannotBeReadAreEmpty_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("readable");
        // Traces (1,1), (3,1), (3,3), (1,3) and closes: a square of side 2.
        QTest::newRow("relative lines") << "M1 1h2v2h-2z" << true;
        // Number pairs that follow a move without a new letter are lines, giving the triangle
        // (0,0), (4,0), (4,4).
        QTest::newRow("implicit line after move") << "M0 0 4 0 4 4z" << true;
        // Valid SVG, yet the reader is expected to refuse the whole path and not return the part
        // before the curve.
        QTest::newRow("curve") << "M0 0C1 1 2 2 3 3z" << false;
        QTest::newRow("missing number") << "M0 0h" << false;
    }

    void iconPathsThatCannotBeReadAreEmpty()
    {
        QFETCH(QString, data);
        QFETCH(bool, readable);
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid during the call.
        const QPainterPath path = qthost::IconShapePath(data.toLatin1().constData());
        QCOMPARE(!path.isEmpty(), readable);
        // A path can have elements and still be flat, so the width is checked as well.
        if (readable) QVERIFY(path.boundingRect().width() > 0);
    }

    void defaultStyleButtonsHaveTheHeavierFrame()
    {
        Look look(true);
        int plain = 0;
        QList<int> defaults;
        RunWindow({[&] {
                       // Measured before the dialog opens, because Top() then returns the dialog,
                       // as the next step relies on.
                       plain = LeftEdgeRun(Region(Top(), Control(IDC_CLEAR_DATA)));
                       Top()->findChild<QAction*>("command-32778")->trigger();  // the random data dialog
                   },
                   [&] {
                       for (const int id : {IDOK, IDC_GENERATE_DATA})
                           defaults << LeftEdgeRun(Region(Top(), Control(id)));
                       QTest::mouseClick(Control(IDOK), Qt::LeftButton);
                   },
                   Escape()});
        QCOMPARE(plain, 1);
        // Both buttons are expected to have a frame of two pixels, against one for the ordinary
        // button above.
        QCOMPARE(defaults, (QList<int>{2, 2}));
    }

    void sortedListInChineseOrder()
    {
        QStringList items;
        RunWindow({[&] {
                       auto* combo = qobject_cast<QComboBox*>(Control(IDC_EXTENSION));
                       for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
                   },
                   Escape()});
        // This is the order of pronunciation, with Latin letters ahead of Chinese ones. Plain code
        // point order would fail: it puts 减 (U+51CF) before 加 (U+52A0).
        QCOMPARE(items,
                 (QStringList{Utf8("复数矩阵乘法"), Utf8("复数矩阵加法"), Utf8("复数矩阵减法"), Utf8("复数矩阵求逆"),
                              Utf8("矩阵GAUSS消元"), Utf8("矩阵LU分解"), Utf8("矩阵分解为上三角")}));
    }
};

int main(int argc, char** argv)
{
    // Has to exist before any widget is made. The test object is declared after it and is
    // therefore destroyed first.
    QApplication app(argc, argv);
    QtLookTest test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "QtLookTest.moc"
