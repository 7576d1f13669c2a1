#pragma once
// The multi-line edit of the dialogs: lines that scroll sideways instead of
// wrapping, Enter for a new line, Tab to the next control, both scroll bars.
// The text is one string and the offsets where its lines start; painting
// measures and draws only the part of each line in view, one character's
// advance at a time, so a line of millions of characters costs no more to
// show than a short one, and setting or pasting text costs a pass over it.
// Lines break with "\n" alone.

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <vector>

class QMenu;

namespace qthost {

class TextLinesEdit final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TextLinesEdit(QWidget* parent = nullptr);

    const QString& Text() const { return m_text; }
    // Replaces the whole text: the caret to its start, the view to the top,
    // the undo history cleared; raises textChanged.
    void SetText(QString text);

    // The clipboard's text in place of the selection, as Ctrl+V.
    void Paste();

    qsizetype CursorPosition() const { return m_cursor; }
    QString SelectedText() const;

    // Undo, redo, cut, copy, paste, delete, select all: the menu of a right
    // click, for the caller to delete.
    QMenu* CreateContextMenu();

    // The caret's rectangle and the text around it, for an input method.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // Every change of the text, by the user or by SetText.
    void textChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Change {
        qsizetype at;
        QString removed;
        qsizetype insertedLength;
        QString inserted;  // while the change waits to be redone
        qsizetype cursorBefore;
        qsizetype anchorBefore;
    };
    enum class Grouping { Alone, Typing };

    // Lines and measures.
    qsizetype LineCount() const { return static_cast<qsizetype>(m_lineStarts.size()); }
    qsizetype LineOf(qsizetype position) const;
    qsizetype LineStart(qsizetype line) const { return m_lineStarts[static_cast<std::size_t>(line)]; }
    qsizetype LineEnd(qsizetype line) const;  // before its "\n"
    // The x after the unit at index, from x before it (tabs go to the next stop).
    double Advance(qsizetype index, double x) const;
    // The x after the units [from, to), from x before them.
    double Span(qsizetype from, qsizetype to, double x) const;
    // The first unit of [from, to) that ends right of limit, x moved to its left.
    qsizetype SkipLeftOf(qsizetype from, qsizetype to, double limit, double& x) const;
    double LineWidth(qsizetype line) const;
    double XOf(qsizetype position) const;  // from its line's start
    qsizetype PositionAtX(qsizetype line, double x) const;
    qsizetype PositionAt(const QPoint& point) const;  // in the viewport
    int LineHeight() const { return m_lineHeight; }
    int VisibleLines() const;
    void Measure();  // after a change of font
    void RecountLines();
    void UpdateScrollBars();
    void EnsureCursorVisible();
    QRect CaretRect() const;  // in the viewport

    // Editing.
    void Replace(qsizetype from, qsizetype to, const QString& text, Grouping grouping);
    void ApplyReplace(qsizetype from, qsizetype to, const QString& text);
    void InsertTyped(const QString& text, Grouping grouping);
    void DeleteSelectionOr(qsizetype from, qsizetype to);
    void MoveCursor(qsizetype position, bool keepAnchor);
    void Undo();
    void Redo();
    void Copy() const;
    void Cut();
    void SelectAll();
    bool HasSelection() const { return m_cursor != m_anchor; }
    qsizetype SelectionStart() const { return std::min(m_cursor, m_anchor); }
    qsizetype SelectionEnd() const { return std::max(m_cursor, m_anchor); }
    qsizetype NextCharacter(qsizetype position) const;
    qsizetype PreviousCharacter(qsizetype position) const;
    qsizetype NextWord(qsizetype position) const;
    qsizetype PreviousWord(qsizetype position) const;
    qsizetype VerticalMove(qsizetype lines);
    bool HandleKey(QKeyEvent* event);
    void RestartBlink();
    void PaintLine(QPainter& painter, qsizetype line, int y) const;

    QString m_text;
    std::vector<qsizetype> m_lineStarts{0};
    std::vector<double> m_lineWidths{0.0};
    double m_widest = 0.0;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
    double m_goalX = -1.0;  // kept across moves up and down
    std::vector<Change> m_undo;
    std::vector<Change> m_redo;
    bool m_typing = false;  // the last change was typed and may grow
    bool m_selecting = false;
    bool m_caretOn = true;
    QString m_preedit;  // an input method's composition, not yet text
    QTimer m_blink;

    QFont m_shownFont;
    double m_asciiAdvance[128] = {};
    mutable std::unordered_map<char16_t, double> m_otherAdvances;
    double m_tabWidth = 8.0;
    int m_lineHeight = 1;
    int m_ascent = 1;
};

}  // namespace qthost
