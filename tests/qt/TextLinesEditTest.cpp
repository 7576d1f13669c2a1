// The multi-line edit of the dialogs, driven by keys and the mouse: typing,
// line breaks, moves and selections, the clipboard, undo, characters made of
// two units, Tab to the next control, and what it paints, short lines and
// lines of millions of characters alike.
#include "platform/qt/TextLinesEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using qthost::TextLinesEdit;

namespace {

// One key press for Window::Press. The default modifier lets a bare {Qt::Key_Left} stand in a
// braced list of keys.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

}  // namespace

// The data-driven test carries std::vector<Key> in a table column, which needs it known to Qt's
// metatype system. The macro must stand at global scope, so the unnamed namespace is closed around
// it.
Q_DECLARE_METATYPE(std::vector<Key>)

namespace {

// Whether the image has a pixel of about that colour inside the rectangle.
bool HasColour(const QImage& image, const QRect& area, QColor colour)
{
    // QRect's bottom() and right() are the last row and column inside, hence <= in both loops. An
    // empty rectangle gives no pass and so false.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed and must stay below 60, so smoothed glyph
            // edges near the colour count too. Against black, (19, 20, 20) matches with 59 and
            // (20, 20, 20) does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                60)
                return true;
        }
    return false;
}

}  // namespace

class TextLinesEditTest : public QObject {
    Q_OBJECT

private:
    // A window with the edit and a line edit after it in the tab order.
    struct Window {
        // Declared before the two controls because their initializers take it as parent. As the
        // parent it also deletes them, so the raw pointers need no delete.
        QWidget top;
        TextLinesEdit* edit = new TextLinesEdit(&top);
        QLineEdit* next = new QLineEdit(&top);

        Window()
        {
            auto* layout = new QVBoxLayout(&top);
            layout->addWidget(edit);
            layout->addWidget(next);
            // Scroll bars that are always shown keep the viewport the same size whatever the text,
            // so the pixel areas the tests look at do not shift.
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            top.resize(300, 200);
            top.show();
            top.activateWindow();
            // QApplication::focusWidget(), which the Tab test reads, reports a widget only while
            // its window is active, so the activation is awaited before the focus is set.
            QVERIFY(QTest::qWaitForWindowActive(&top));
            edit->setFocus();
        }
        void Press(const std::vector<Key>& keys)
        {
            // The events are sent to the edit itself, not to whatever has the focus, so Press
            // still works after clearFocus().
            for (const Key& k : keys) QTest::keyClick(edit, k.key, k.modifiers);
        }
    };

private slots:
    void typesBreaksAndDeletes()
    {
        Window w;
        QSignalSpy changes(w.edit, &TextLinesEdit::textChanged);
        QTest::keyClicks(w.edit, "12");
        w.Press({{Qt::Key_Return}});
        QTest::keyClicks(w.edit, "3 4");
        QCOMPARE(w.edit->Text(), QString("12\n3 4"));
        // Home goes to the start of the second line, position 3, and Backspace there removes the
        // break before it. The caret is then at 2, between "12" and "3 4".
        w.Press({{Qt::Key_Home}, {Qt::Key_Backspace}});  // joins the lines
        QCOMPARE(w.edit->Text(), QString("123 4"));
        // Delete takes the 3 after the caret, giving "12 4"; End and Backspace then take the 4 and
        // leave the blank.
        w.Press({{Qt::Key_Delete}, {Qt::Key_End}, {Qt::Key_Backspace}});
        QCOMPARE(w.edit->Text(), QString("12 "));
        // Two for "12", one for Return, three for "3 4", one for the joining Backspace, then one
        // each for Delete and the last Backspace. Home and End add none.
        QCOMPARE(changes.count(), 9);  // one a key that changed the text
        w.Press({{Qt::Key_Escape}});   // not the edit's: nothing changes
        QCOMPARE(w.edit->Text(), QString("12 "));
    }

    // Each row gives the keys pressed from position 8, then the caret and the selection expected.
    // Positions count a line break as one character: line one starts at 0, line two at 4, line
    // three at 10, and the text ends at 12.
    void movesAndSelects_data()
    {
        QTest::addColumn<std::vector<Key>>("keys");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("selected");
        // The text is "abc\ndefgh\nij", the caret after "defg".
        QTest::newRow("left") << std::vector<Key>{{Qt::Key_Left}} << 7 << "";
        // The first step passes the h to 9, the second passes the break to 10.
        QTest::newRow("right twice, across the break")
            << std::vector<Key>{{Qt::Key_Right}, {Qt::Key_Right}} << 10 << "";
        // The caret is at column 4 but "abc" has only three characters, so it stops at 3.
        QTest::newRow("up to a shorter line ends it") << std::vector<Key>{{Qt::Key_Up}} << 3 << "";
        // On the short line the caret stands at column 3, yet coming down it returns to column 4,
        // position 8: the wanted column outlives the shorter line.
        QTest::newRow("up and down keep the column") << std::vector<Key>{{Qt::Key_Up}, {Qt::Key_Down}} << 8 << "";
        QTest::newRow("down to a shorter line") << std::vector<Key>{{Qt::Key_Down}} << 12 << "";
        QTest::newRow("home") << std::vector<Key>{{Qt::Key_Home}} << 4 << "";
        QTest::newRow("end") << std::vector<Key>{{Qt::Key_End}} << 9 << "";
        QTest::newRow("start of the text") << std::vector<Key>{{Qt::Key_Home, Qt::ControlModifier}} << 0 << "";
        QTest::newRow("end of the text") << std::vector<Key>{{Qt::Key_End, Qt::ControlModifier}} << 12 << "";
        QTest::newRow("shift home") << std::vector<Key>{{Qt::Key_Home, Qt::ShiftModifier}} << 4 << "defg";
        QTest::newRow("shift up") << std::vector<Key>{{Qt::Key_Up, Qt::ShiftModifier}} << 3 << "\ndefg";
        QTest::newRow("shift right across the break")
            << std::vector<Key>{{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}} << 10 << "h\n";
        QTest::newRow("select all") << std::vector<Key>{{Qt::Key_A, Qt::ControlModifier}} << 12 << "abc\ndefgh\nij";
        // Shift+Home selects 4 to 8 with the caret at 4. A plain Right then goes to the
        // selection's far end, 8, and not one step on to 5.
        QTest::newRow("right ends a selection at its end")
            << std::vector<Key>{{Qt::Key_Home, Qt::ShiftModifier}, {Qt::Key_Right}} << 8 << "";
    }

    void movesAndSelects()
    {
        QFETCH(std::vector<Key>, keys);
        QFETCH(int, cursor);
        QFETCH(QString, selected);
        Window w;
        w.edit->SetText("abc\ndefgh\nij");
        // SetText leaves the caret at 0, so Down reaches 4 and four steps right reach 8.
        w.Press({{Qt::Key_Down}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}});
        // Checks the common starting point first, so that a wrong start is not taken for a failure
        // of the row's own keys.
        QCOMPARE(w.edit->CursorPosition(), 8);
        w.Press(keys);
        QCOMPARE(w.edit->CursorPosition(), cursor);
        QCOMPARE(w.edit->SelectedText(), selected);
        QCOMPARE(w.edit->Text(), QString("abc\ndefgh\nij"));
    }

    void clipboardAndUndo()
    {
        Window w;
        w.edit->SetText("1 2\n3 4");
        w.Press({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}});
        QCOMPARE(QApplication::clipboard()->text(), QString("1 2\n3 4"));
        QTest::keyClicks(w.edit, "56");  // typed over the selection
        QCOMPARE(w.edit->Text(), QString("56"));
        // Holds two kinds of line end, CR LF and a lone CR; each must arrive in the text as a
        // single line feed.
        QApplication::clipboard()->setText("7\r\n8\r9");
        w.Press({{Qt::Key_V, Qt::ControlModifier}});
        QCOMPARE(w.edit->Text(), QString("567\n8\n9"));
        // The whole paste is one undo step, separate from the typing before it.
        w.Press({{Qt::Key_Z, Qt::ControlModifier}});
        QCOMPARE(w.edit->Text(), QString("56"));
        w.Press({{Qt::Key_Z, Qt::ControlModifier}});  // the digits typed in a row go at once
        QCOMPARE(w.edit->Text(), QString("1 2\n3 4"));
        // Undo brings back the selection along with the text that was typed over.
        QCOMPARE(w.edit->SelectedText(), QString("1 2\n3 4"));
        // The first redo types 56 over the selection again, the second repeats the paste and
        // leaves the caret after the 9, where the cut below starts.
        w.Press({{Qt::Key_Y, Qt::ControlModifier}, {Qt::Key_Y, Qt::ControlModifier}});
        QCOMPARE(w.edit->Text(), QString("567\n8\n9"));
        w.Press({{Qt::Key_Home, Qt::ShiftModifier}, {Qt::Key_X, Qt::ControlModifier}});
        QCOMPARE(w.edit->Text(), QString("567\n8\n"));
        QCOMPARE(QApplication::clipboard()->text(), QString("9"));
        w.edit->SetText("new");  // no undo past a text set whole
        w.Press({{Qt::Key_Z, Qt::ControlModifier}});
        QCOMPARE(w.edit->Text(), QString("new"));
    }

    // The menu of a right click: each command enabled when it can act, and
    // doing what its key does.
    void contextMenuCommands()
    {
        Window w;
        w.edit->SetText("1 2");
        // Builds a new menu for every call, since the enabled states belong to the moment a menu
        // is made. The caller owns the menu, and the part of a label from the tab on, the
        // shortcut, is cut off before comparing.
        const auto actions = [&] {
            std::unique_ptr<QMenu> menu(w.edit->CreateContextMenu());
            QStringList enabled;
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && action->isEnabled()) enabled << action->text().section(u'\t', 0, 0);
            return enabled;
        };
        // Whatever an earlier test left on the clipboard would enable Paste.
        QApplication::clipboard()->clear();
        QCOMPARE(actions(), QStringList{"Select All"});
        std::unique_ptr<QMenu> menu(w.edit->CreateContextMenu());
        menu->actions().last()->trigger();
        QCOMPARE(w.edit->SelectedText(), QString("1 2"));
        QCOMPARE(actions(), (QStringList{"Cu&t", "&Copy", "Delete", "Select All"}));
        // Positions in actions() count separators too, so the numbers here and below depend on the
        // menu's exact layout.
        QCOMPARE(menu->actions().at(4)->text(), QString("&Copy\tCtrl+C"));
        // The first menu was made while nothing was selected, when Cut was not enabled, so a new
        // one is needed to trigger it.
        menu.reset(w.edit->CreateContextMenu());
        menu->actions().at(3)->trigger();  // cut
        QCOMPARE(w.edit->Text(), QString());
        // The text is now empty, which leaves nothing to select, while the cut can be undone and
        // its text pasted.
        QCOMPARE(actions(), (QStringList{"&Undo", "&Paste"}));
    }

    void aCharacterOfTwoUnitsMovesAndGoesWhole()
    {
        Window w;
        // The face is one character but two UTF-16 units, at positions 1 and 2, so b is at 3. The
        // literal is split because a b right after \x80 would be read as another hex digit.
        w.edit->SetText(QString::fromUtf8("a\xF0\x9F\x98\x80"
                                          "b"));  // a, a face, b
        // The first step passes the a, the second both units of the face: 0, 1, 3.
        w.Press({{Qt::Key_Right}, {Qt::Key_Right}});
        QCOMPARE(w.edit->CursorPosition(), 3);
        w.Press({{Qt::Key_Backspace}});
        QCOMPARE(w.edit->Text(), QString("ab"));
        w.edit->SetText(QString::fromUtf8("\xF0\x9F\x98\x80"));
        w.Press({{Qt::Key_Delete}});
        QCOMPARE(w.edit->Text(), QString());
    }

    // An input method's composition is shown, not typed; what it commits is.
    void inputMethodTextArrivesWhenCommitted()
    {
        Window w;
        w.edit->SetText("1 ");
        w.Press({{Qt::Key_End}});
        w.edit->clearFocus();  // no caret: what is black is text
        QPalette colours = w.edit->palette();
        colours.setColor(QPalette::Text, Qt::black);
        colours.setColor(QPalette::Base, Qt::white);
        w.edit->setPalette(colours);
        QFont font = w.edit->font();
        font.setKerning(false);
        // The first pixel column clear of "1 ", rounded up and moved one further, so that no edge
        // of the typed text falls into the area searched.
        const int after = 4 + static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance("1 "))) + 1;
        const QRect beyond(after, 0, w.edit->viewport()->width() - after, w.edit->viewport()->height());
        // Nothing black is there beforehand, so black found there later must come from the
        // composition.
        QVERIFY(!HasColour(w.edit->viewport()->grab().toImage(), beyond, Qt::black));

        QInputMethodEvent composing(QString::fromUtf8("wu"), {});
        QApplication::sendEvent(w.edit, &composing);
        QCOMPARE(w.edit->Text(), QString("1 "));
        QVERIFY(HasColour(w.edit->viewport()->grab().toImage(), beyond, Qt::black));  // shown at the caret

        // This event has no composition text of its own, so it ends the one shown and only the
        // commit string enters the text.
        QInputMethodEvent committed;
        committed.setCommitString(QString::fromUtf8("五\r\n"));
        QApplication::sendEvent(w.edit, &committed);
        QCOMPARE(w.edit->Text(), QString::fromUtf8("1 五\n"));
        // The digit, the blank, the committed character and one line feed make four units; the CR
        // LF counts once.
        QCOMPARE(w.edit->CursorPosition(), 4);
    }

    void tabGoesToTheNextControl()
    {
        Window w;
        w.edit->SetText("1");
        w.Press({{Qt::Key_Tab}});
        // QCOMPARE takes two values of the same type, hence the cast to QWidget*.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.next));
        QCOMPARE(w.edit->Text(), QString("1"));
    }

    void aClickPlacesTheCaretAndADragSelects()
    {
        Window w;
        w.edit->SetText("abc\ndefgh");
        QFont font = w.edit->font();
        font.setKerning(false);
        const QFontMetricsF metrics(font);
        const int lineHeight = static_cast<int>(std::ceil(metrics.lineSpacing()));
        // Gives the viewport point one pixel right of the text before it on that line, so the
        // nearest caret place is just after that text. For example, at("def", 1) means position 4
        // + 3 = 7.
        const auto at = [&](const QString& before, int line) {
            return QPoint(4 + static_cast<int>(metrics.horizontalAdvance(before)) + 1, 4 + line * lineHeight + 2);
        };
        QTest::mouseClick(w.edit->viewport(), Qt::LeftButton, {}, at("def", 1));
        QCOMPARE(w.edit->CursorPosition(), 7);
        // Pressed after the a, position 1, and released after "de" on the next line, position 6;
        // the break between them is part of the selection.
        QTest::mousePress(w.edit->viewport(), Qt::LeftButton, {}, at("a", 0));
        QTest::mouseMove(w.edit->viewport(), at("de", 1));
        QTest::mouseRelease(w.edit->viewport(), Qt::LeftButton, {}, at("de", 1));
        QCOMPARE(w.edit->SelectedText(), QString("bc\nde"));
    }

    // What it paints: the text, the selection's highlight, and a line of
    // millions of characters seen at its end once the caret is there.
    void paintsWhatItHolds()
    {
        Window w;
        // Fixed colours make the pixel searches independent of the desktop's theme.
        QPalette colours = w.edit->palette();
        colours.setColor(QPalette::Base, Qt::white);
        colours.setColor(QPalette::Text, Qt::black);
        colours.setColor(QPalette::Highlight, Qt::blue);
        colours.setColor(QPalette::HighlightedText, Qt::white);
        w.edit->setPalette(colours);
        const QRect view = w.edit->viewport()->rect();

        w.edit->SetText("8888");
        const QImage plain = w.edit->viewport()->grab().toImage();
        QVERIFY(HasColour(plain, view, Qt::black));
        QVERIFY(!HasColour(plain, view, Qt::blue));

        w.Press({{Qt::Key_A, Qt::ControlModifier}});
        QVERIFY(HasColour(w.edit->viewport()->grab().toImage(), view, Qt::blue));

        QString longLine(3'000'000, u' ');
        longLine += "8888";
        w.edit->SetText(longLine);
        w.edit->clearFocus();  // no caret: what is black is the digits
        QVERIFY(!HasColour(w.edit->viewport()->grab().toImage(), view, Qt::black));  // blanks in view
        // The key reaches the edit although it has lost the focus, and the view must scroll to the
        // caret for the digits to show.
        w.Press({{Qt::Key_End}});
        QVERIFY(w.edit->horizontalScrollBar()->value() > 0);
        // The rectangle is in the edit's coordinates, so it is compared with the viewport's
        // geometry() within the edit and not with its rect().
        const QRect caret = w.edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY(w.edit->viewport()->geometry().contains(caret.center()));
        QVERIFY(HasColour(w.edit->viewport()->grab().toImage(), view, Qt::black));
    }
};

int main(int argc, char** argv)
{
    // Widgets and the clipboard need the application object, so it is made before the tests run.
    QApplication app(argc, argv);
    TextLinesEditTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TextLinesEditTest.moc"
