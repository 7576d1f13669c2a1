/*
 * A plain-text edit that keeps the whole text in one QString, with the start and the pixel width
 * of each line beside it. Keys, mouse, clipboard and input method end in MoveCursor for movement
 * or in Replace for changes; Replace records an undo step and lets ApplyReplace patch the text and
 * both line tables together. Positions are UTF-16 indexes, and the selection lies between m_anchor
 * and m_cursor. Painting, hit testing and the caret share the advances taken by Measure, so they
 * agree on where a character stands; a font change must therefore run Measure again.
 */
#include "platform/qt/TextLinesEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <cmath>

namespace qthost {

namespace {

// Room between the frame and the text, as a text document's margin.
constexpr int kMargin = 4;

// Words are bounded by these three characters alone, so Chinese text without blanks, or text
// joined by punctuation, counts as one word.
bool IsSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Texts from the clipboard or an input method: every line break "\n".
// Texts without another kind of break come back as they are, not copied.
QString WithLineFeeds(const QString& text)
{
    if (!text.contains(u'\r') && !text.contains(QChar(0x2028)) && !text.contains(QChar(0x2029))) return text;
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    // The result is never longer than the input, so one buffer of n units is enough and is cut at
    // the end: the six units of "a\r\nb\rc" become the five of "a\nb\nc".
    QString out(n, Qt::Uninitialized);
    auto* o = reinterpret_cast<char16_t*>(out.data());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        // The carriage return of a pair is dropped here and its line feed is copied in the next
        // round; a lone one is turned into a line feed below.
        if (u == u'\r' && i + 1 < n && units[i + 1] == u'\n') continue;
        o[kept++] = (u == u'\r' || u == 0x2028 || u == 0x2029) ? u'\n' : u;
    }
    out.truncate(kept);
    return out;
}

// What a screen reader learns of the edit: an editable text and its value.
class AccessibleTextLines final : public QAccessibleWidget {
public:
    explicit AccessibleTextLines(TextLinesEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override
    {
        // The value is the whole text, fetched anew on each request, so nothing has to be kept in
        // step with edits.
        if (t == QAccessible::Value) return static_cast<TextLinesEdit*>(widget())->Text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        return s;
    }
};

// Returning null for other objects lets Qt go on to its other factories. Qt's accessibility cache
// takes over the interface created here.
QAccessibleInterface* AccessibleFactory(const QString&, QObject* object)
{
    if (auto* edit = qobject_cast<TextLinesEdit*>(object)) return new AccessibleTextLines(edit);
    return nullptr;
}

}  // namespace

TextLinesEdit::TextLinesEdit(QWidget* parent) : QAbstractScrollArea(parent)
{
    // A static local runs its initializer once, so the factory is registered with the first edit
    // and not again for each further one.
    static const bool accessible = (QAccessible::installFactory(&AccessibleFactory), true);
    (void)accessible;
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Only the caret's rectangle is repainted on each tick, not the whole view.
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update(CaretRect());
    });
    Measure();
}

// ---- lines and measures ----

qsizetype TextLinesEdit::LineOf(qsizetype position) const
{
    const auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return static_cast<qsizetype>(it - m_lineStarts.begin()) - 1;
}

// The end is the position of the line feed, or the end of the text for the last line, so the break
// is outside the line's span.
qsizetype TextLinesEdit::LineEnd(qsizetype line) const
{
    return line + 1 < LineCount() ? LineStart(line + 1) - 1 : m_text.size();
}

// Returns the x after the character at index when it starts at x, measured from the start of the
// line. Callers must pass the true x, because a tab's width depends on it.
double TextLinesEdit::Advance(qsizetype index, double x) const
{
    const char16_t u = m_text.at(index).unicode();
    // A tab goes to the next stop beyond x: with stops 64 apart, x = 70 gives (1 + 1) * 64 = 128,
    // and x = 64 also gives 128, so a tab is never empty.
    if (u == u'\t') return (std::floor(x / m_tabWidth) + 1.0) * m_tabWidth;
    if (u < 128) return x + m_asciiAdvance[u];
    // The second half of a surrogate pair adds nothing: the first measured both.
    if (QChar::isLowSurrogate(u) && index > 0 && QChar::isHighSurrogate(m_text.at(index - 1).unicode())) return x;
    const bool pair = QChar::isHighSurrogate(u) && index + 1 < m_text.size() && m_text.at(index + 1).isLowSurrogate();
    if (pair) return x + QFontMetricsF(m_shownFont).horizontalAdvance(m_text.mid(index, 2));
    // Measuring through the font is slow, so the width of each other character is kept from its
    // first use until Measure clears the table for a new font.
    auto it = m_otherAdvances.find(u);
    if (it == m_otherAdvances.end())
        it = m_otherAdvances.emplace(u, QFontMetricsF(m_shownFont).horizontalAdvance(QChar(u))).first;
    return x + it->second;
}

// Adds up the advances from one position to another, where x is the offset of the first from the
// line's start. ASCII other than tabs is read straight from the table, as this loop runs over
// whole lines.
double TextLinesEdit::Span(qsizetype from, qsizetype to, double x) const
{
    const auto* units = reinterpret_cast<const char16_t*>(m_text.constData());
    for (qsizetype i = from; i < to; ++i) {
        const char16_t u = units[i];
        x = (u < 128 && u != u'\t') ? x + m_asciiAdvance[u] : Advance(i, x);
    }
    return x;
}

// Finds the first character that reaches beyond limit and leaves its left edge in x. With advances
// of 10 and a limit of 25, two characters are passed, x becomes 20 and the third is returned.
qsizetype TextLinesEdit::SkipLeftOf(qsizetype from, qsizetype to, double limit, double& x) const
{
    const auto* units = reinterpret_cast<const char16_t*>(m_text.constData());
    qsizetype i = from;
    for (; i < to; ++i) {
        const char16_t u = units[i];
        const double next = (u < 128 && u != u'\t') ? x + m_asciiAdvance[u] : Advance(i, x);
        if (next > limit) break;
        x = next;
    }
    return i;
}

double TextLinesEdit::LineWidth(qsizetype line) const
{
    return Span(LineStart(line), LineEnd(line), 0.0);
}

double TextLinesEdit::XOf(qsizetype position) const
{
    return Span(LineStart(LineOf(position)), position, 0.0);
}

// Finds the character boundary nearest to x: for a character from 10 to 20, x = 14 gives the
// position before it and x = 15 the one after. Steps by whole characters, so the caret cannot land
// inside a surrogate pair. Beyond the last character it gives the line's end.
qsizetype TextLinesEdit::PositionAtX(qsizetype line, double x) const
{
    double left = 0.0;
    qsizetype i = LineStart(line);
    for (const qsizetype end = LineEnd(line); i < end; i = NextCharacter(i)) {
        double right = left;
        for (qsizetype j = i; j < NextCharacter(i); ++j) right = Advance(j, right);
        if (x < (left + right) / 2) return i;
        left = right;
    }
    return i;
}

qsizetype TextLinesEdit::PositionAt(const QPoint& point) const
{
    // The vertical scroll bar counts lines, so its value is the first visible row. With a line
    // height of 20, y = 43 is row (43 - 4) / 20 = 1 below it. Points above the text take the first
    // visible row, and points below it the last line.
    const qsizetype row = verticalScrollBar()->value() + std::max(0, point.y() - kMargin) / LineHeight();
    const qsizetype line = std::min(row, LineCount() - 1);
    return PositionAtX(line, point.x() - kMargin + horizontalScrollBar()->value());
}

// At least 1 even in a tiny view, so that page moves still move and EnsureCursorVisible still has
// a row to aim at. A partly visible last line is not counted.
int TextLinesEdit::VisibleLines() const
{
    return std::max(1, (viewport()->height() - kMargin) / LineHeight());
}

// Runs at construction and after a font change. It takes every character measure anew and then
// every line width, since the old widths belong to the old font.
void TextLinesEdit::Measure()
{
    // The widget's font, drawn as measured: each character by its own advance.
    m_shownFont = font();
    // Kerning and shaping would shift characters inside a drawn run, away from the sums of single
    // advances by which the caret, the selection and the mouse are placed.
    m_shownFont.setKerning(false);
    m_shownFont.setStyleStrategy(QFont::PreferNoShaping);
    const QFontMetricsF metrics(m_shownFont);
    for (int c = 0; c < 128; ++c) m_asciiAdvance[c] = c < 32 ? 0.0 : metrics.horizontalAdvance(QChar(c));
    m_otherAdvances.clear();
    // The lower bounds of 1 here and for the line height keep Advance and PositionAt from dividing
    // by zero with an odd font.
    m_tabWidth = std::max(1.0, 8 * metrics.averageCharWidth());
    m_lineHeight = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    m_ascent = static_cast<int>(std::ceil(metrics.ascent()));
    m_lineWidths.assign(m_lineStarts.size(), 0.0);
    m_widest = 0.0;
    for (qsizetype line = 0; line < LineCount(); ++line) {
        m_lineWidths[static_cast<std::size_t>(line)] = LineWidth(line);
        m_widest = std::max(m_widest, m_lineWidths[static_cast<std::size_t>(line)]);
    }
    UpdateScrollBars();
    viewport()->update();
}

// Rebuilds both line tables from the whole text, for when the text is exchanged as a whole; single
// edits go through ApplyReplace, which touches less. An empty text still has one line, starting at
// 0.
void TextLinesEdit::RecountLines()
{
    m_lineStarts.assign(1, 0);
    for (qsizetype i = m_text.indexOf(u'\n'); i >= 0; i = m_text.indexOf(u'\n', i + 1)) m_lineStarts.push_back(i + 1);
    m_lineWidths.assign(m_lineStarts.size(), 0.0);
    m_widest = 0.0;
    for (qsizetype line = 0; line < LineCount(); ++line) {
        m_lineWidths[static_cast<std::size_t>(line)] = LineWidth(line);
        m_widest = std::max(m_widest, m_lineWidths[static_cast<std::size_t>(line)]);
    }
}

// The vertical bar counts lines and the horizontal one pixels. With 25 lines and 10 visible the
// range is 0 to 15, so the last line can reach the bottom but not scroll further up.
void TextLinesEdit::UpdateScrollBars()
{
    const int lines = VisibleLines();
    verticalScrollBar()->setRange(
        0, static_cast<int>(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, LineCount() - lines))));
    verticalScrollBar()->setPageStep(lines);
    verticalScrollBar()->setSingleStep(1);
    // Room for the caret after the widest line.
    const double width = std::min<double>(INT_MAX / 2, std::ceil(m_widest) + 2 * kMargin + 1);
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(width) - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(std::max(1, static_cast<int>(m_asciiAdvance[static_cast<int>('0')])));
}

QRect TextLinesEdit::CaretRect() const
{
    const qsizetype rows = LineOf(m_cursor) - verticalScrollBar()->value();
    // A caret far outside the view is clamped to just beyond its edge. It stays invisible there,
    // and the multiplication cannot overflow in a text of very many lines.
    const int y = kMargin + static_cast<int>(std::clamp<qsizetype>(rows, -1, VisibleLines() + 1)) * LineHeight();
    const double x = kMargin - horizontalScrollBar()->value() + XOf(m_cursor);
    return QRect(static_cast<int>(std::floor(x)), y, 1, LineHeight());
}

void TextLinesEdit::EnsureCursorVisible()
{
    const qsizetype line = LineOf(m_cursor);
    QScrollBar* vertical = verticalScrollBar();
    if (line < vertical->value()) vertical->setValue(static_cast<int>(line));
    if (line >= vertical->value() + VisibleLines()) vertical->setValue(static_cast<int>(line - VisibleLines() + 1));
    const int x = static_cast<int>(XOf(m_cursor));
    const int room = std::max(1, viewport()->width() - 2 * kMargin - 1);
    QScrollBar* horizontal = horizontalScrollBar();
    if (x < horizontal->value()) horizontal->setValue(x);
    if (x > horizontal->value() + room) horizontal->setValue(x - room);
}

// ---- editing ----

void TextLinesEdit::SetText(QString text)
{
    // The text is taken as it is, without converting its line breaks: lines are split at "\n"
    // alone, so the caller has to pass it in that form.
    m_text = std::move(text);
    m_cursor = m_anchor = 0;
    m_goalX = -1.0;
    // The recorded changes hold positions in the old text and would damage the new one, so the
    // history is dropped.
    m_undo.clear();
    m_redo.clear();
    m_typing = false;
    RecountLines();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit textChanged();
}

QString TextLinesEdit::SelectedText() const
{
    return m_text.mid(SelectionStart(), SelectionEnd() - SelectionStart());
}

// Replaces the range from..to and patches the line tables to match, without touching the caret or
// the history. Needs 0 <= from <= to <= the text's size. Only the lines touched are measured
// again; later ones merely have their starts shifted.
void TextLinesEdit::ApplyReplace(qsizetype from, qsizetype to, const QString& text)
{
    const qsizetype first = LineOf(from);
    const qsizetype last = LineOf(to);
    // Must be read before the tables change: it tells at the end whether the widest line may have
    // been among those removed.
    const double removedWidest = *std::max_element(m_lineWidths.begin() + first, m_lineWidths.begin() + last + 1);
    if (m_text.isEmpty()) {
        // Room to type on without moving a large text at the first key.
        m_text.reserve(text.size() + text.size() / 16 + 64);
        m_text.append(text);
    } else {
        m_text.replace(from, to - from, text);
    }

    // The starts of the lines after the first that the change touched.
    std::vector<qsizetype> starts;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) starts.push_back(from + i + 1);
    // The first line keeps its start, as the change begins at or after it. In "ab\ncd\nef" with
    // starts {0, 3, 6}, replacing 1..4 by "X" drops the 3 and shifts the 6 by 1 - 3 = -2, which
    // gives {0, 4} for "aXd\nef".
    const auto begin = m_lineStarts.begin() + first + 1;
    const auto afterRemoved = m_lineStarts.erase(begin, begin + (last - first));
    const qsizetype delta = text.size() - (to - from);
    for (auto it = afterRemoved; it != m_lineStarts.end(); ++it) *it += delta;
    m_lineStarts.insert(m_lineStarts.begin() + first + 1, starts.begin(), starts.end());

    const auto widths = m_lineWidths.begin() + first;
    m_lineWidths.erase(widths, widths + (last - first + 1));
    std::vector<double> added;
    const qsizetype addedLines = static_cast<qsizetype>(starts.size()) + 1;
    for (qsizetype line = first; line < first + addedLines; ++line) added.push_back(0.0);
    m_lineWidths.insert(m_lineWidths.begin() + first, added.begin(), added.end());
    double addedWidest = 0.0;
    // The lines can be measured only now, because LineWidth reads the new text and the patched
    // starts.
    for (qsizetype line = first; line < first + addedLines; ++line) {
        m_lineWidths[static_cast<std::size_t>(line)] = LineWidth(line);
        addedWidest = std::max(addedWidest, m_lineWidths[static_cast<std::size_t>(line)]);
    }
    // The full search runs only when a widest line was touched and nothing as wide took its place.
    // With a maximum of 300, a line going from 200 to 250 changes nothing, while the 300 line
    // shrinking to 280 needs the search.
    if (addedWidest >= m_widest) {
        m_widest = addedWidest;
    } else if (removedWidest >= m_widest) {
        m_widest = *std::max_element(m_lineWidths.begin(), m_lineWidths.end());
    }
}

// The one way by which new edits enter the text: it records the undo step, applies the change,
// sets the caret behind the new text and emits textChanged. Replacing nothing by nothing returns
// early, without a signal or a step.
void TextLinesEdit::Replace(qsizetype from, qsizetype to, const QString& text, Grouping grouping)
{
    if (from == to && text.isEmpty()) return;
    // Typing joins the previous step only if it continues right where that one ended and nothing
    // is selected. After "a" typed at 5, a "b" at 6 satisfies 5 + 1 == 6, so one undo removes
    // both. A line feed starts a new step.
    const bool grow = grouping == Grouping::Typing && m_typing && !m_undo.empty() && to == from &&
                      m_undo.back().at + m_undo.back().insertedLength == from && !text.contains(u'\n');
    if (grow) {
        m_undo.back().insertedLength += text.size();
    } else {
        // Recorded before ApplyReplace, while the removed text and the old caret and anchor are
        // still there. The inserted text is given by its length only, as it can be read back from
        // the document.
        m_undo.push_back({from, m_text.mid(from, to - from), text.size(), QString(), m_cursor, m_anchor});
    }
    // The undone steps refer to a text that this edit has changed, so they can no longer be
    // repeated.
    m_redo.clear();
    m_typing = grouping == Grouping::Typing && !text.contains(u'\n');
    ApplyReplace(from, to, text);
    m_cursor = m_anchor = from + text.size();
    m_goalX = -1.0;
    UpdateScrollBars();
    EnsureCursorVisible();
    RestartBlink();
    viewport()->update();
    emit textChanged();
}

void TextLinesEdit::InsertTyped(const QString& text, Grouping grouping)
{
    Replace(SelectionStart(), SelectionEnd(), text, grouping);
}

// The range is used only when nothing is selected, so callers can pass the character or word next
// to the caret. Equal bounds mean that only a selection is deleted.
void TextLinesEdit::DeleteSelectionOr(qsizetype from, qsizetype to)
{
    if (HasSelection()) {
        Replace(SelectionStart(), SelectionEnd(), QString(), Grouping::Alone);
    } else if (from != to) {
        Replace(std::min(from, to), std::max(from, to), QString(), Grouping::Alone);
    }
}

void TextLinesEdit::Paste()
{
    const QString text = WithLineFeeds(QGuiApplication::clipboard()->text());
    if (!text.isEmpty()) InsertTyped(text, Grouping::Alone);
}

void TextLinesEdit::Copy() const
{
    if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void TextLinesEdit::Cut()
{
    if (!HasSelection()) return;
    Copy();
    DeleteSelectionOr(m_cursor, m_cursor);
}

void TextLinesEdit::SelectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
    EnsureCursorVisible();
    viewport()->update();
}

// Steps must be undone strictly from the last backwards, since the positions in each are valid
// only for the text as it was right after that step.
void TextLinesEdit::Undo()
{
    if (m_undo.empty()) return;
    Change change = std::move(m_undo.back());
    m_undo.pop_back();
    // The inserted text has to be saved before it is taken out, as the step held only its length
    // and Redo will need the characters.
    change.inserted = m_text.mid(change.at, change.insertedLength);
    ApplyReplace(change.at, change.at + change.insertedLength, change.removed);
    // Restores the caret and the anchor, so a selection that was typed over is selected again.
    m_cursor = change.cursorBefore;
    m_anchor = change.anchorBefore;
    m_redo.push_back(std::move(change));
    // Ends the run of typing, so the next key opens a step of its own instead of growing an older
    // one.
    m_typing = false;
    UpdateScrollBars();
    EnsureCursorVisible();
    viewport()->update();
    emit textChanged();
}

void TextLinesEdit::Redo()
{
    if (m_redo.empty()) return;
    Change change = std::move(m_redo.back());
    m_redo.pop_back();
    ApplyReplace(change.at, change.at + change.removed.size(), change.inserted);
    m_cursor = m_anchor = change.at + change.insertedLength;
    // Once the text is back in the document its length is enough, so the copy is released and a
    // large paste is not held twice.
    change.inserted.clear();
    m_undo.push_back(std::move(change));
    m_typing = false;
    UpdateScrollBars();
    EnsureCursorVisible();
    viewport()->update();
    emit textChanged();
}

// Each move of the caret by key or mouse passes here. Without keepAnchor the anchor follows and
// the selection collapses. Moving also ends the run of typing, so what is typed next is undone
// separately.
void TextLinesEdit::MoveCursor(qsizetype position, bool keepAnchor)
{
    m_cursor = std::clamp<qsizetype>(position, 0, m_text.size());
    if (!keepAnchor) m_anchor = m_cursor;
    m_typing = false;
    m_goalX = -1.0;  // a move up or down sets it again afterwards
    EnsureCursorVisible();
    RestartBlink();
    viewport()->update();
}

// Steps over both halves of a surrogate pair at once; otherwise a deletion could leave half a
// character in the text. An unpaired half counts as one character.
qsizetype TextLinesEdit::NextCharacter(qsizetype position) const
{
    if (position >= m_text.size()) return m_text.size();
    if (m_text.at(position).isHighSurrogate() && position + 1 < m_text.size() &&
        m_text.at(position + 1).isLowSurrogate())
        return position + 2;
    return position + 1;
}

qsizetype TextLinesEdit::PreviousCharacter(qsizetype position) const
{
    if (position <= 0) return 0;
    if (m_text.at(position - 1).isLowSurrogate() && position >= 2 && m_text.at(position - 2).isHighSurrogate())
        return position - 2;
    return position - 1;
}

qsizetype TextLinesEdit::NextWord(qsizetype position) const
{
    // Goes past the rest of the word and the blanks behind it: in "ab  cd" from 0 to 4. A line
    // feed is a stop of its own, so a move halts at the line's end and crosses to the next line
    // with the following step.
    qsizetype i = position;
    const qsizetype n = m_text.size();
    if (i < n && m_text.at(i) == u'\n') return i + 1;
    while (i < n && !IsSpace(m_text.at(i))) ++i;
    while (i < n && (m_text.at(i) == u' ' || m_text.at(i) == u'\t')) ++i;
    return i;
}

qsizetype TextLinesEdit::PreviousWord(qsizetype position) const
{
    // The mirror of NextWord, but blanks come first and then the word, so it lands on the word's
    // beginning: in "ab  cd" from 4 to 0.
    qsizetype i = position;
    if (i > 0 && m_text.at(i - 1) == u'\n') return i - 1;
    while (i > 0 && (m_text.at(i - 1) == u' ' || m_text.at(i - 1) == u'\t')) --i;
    while (i > 0 && !IsSpace(m_text.at(i - 1))) --i;
    return i;
}

qsizetype TextLinesEdit::VerticalMove(qsizetype lines)
{
    const qsizetype line = LineOf(m_cursor);
    // The column is taken once, at the first of several vertical moves, so that passing a short
    // line does not pull the caret to the left for good.
    if (m_goalX < 0) m_goalX = XOf(m_cursor);
    const qsizetype target = std::clamp<qsizetype>(line + lines, 0, LineCount() - 1);
    // There is no line further on, so the caret goes to the very start or end of the text. A page
    // that overshoots is clamped first and stops at the first or last line in its column.
    if (target == line) return lines < 0 ? 0 : m_text.size();
    return PositionAtX(target, m_goalX);
}

// Returns whether the key was used; on false the event is passed on by keyPressEvent. The standard
// sequences are compared first, so the platform's own key bindings apply before the plain keys at
// the end.
bool TextLinesEdit::HandleKey(QKeyEvent* event)
{
    const double goal = m_goalX;
    const auto vertical = [&](qsizetype lines, bool keep) {
        const qsizetype to = VerticalMove(lines);
        // MoveCursor forgets the goal column, so it is saved around the call and put back for the
        // next vertical move.
        const double kept = m_goalX;
        MoveCursor(to, keep);
        m_goalX = kept;
    };
    const qsizetype line = LineOf(m_cursor);
    const qsizetype page = VisibleLines();
    if (event == QKeySequence::Undo) {
        Undo();
    } else if (event == QKeySequence::Redo) {
        Redo();
    } else if (event == QKeySequence::Copy) {
        Copy();
    } else if (event == QKeySequence::Cut) {
        Cut();
    } else if (event == QKeySequence::Paste) {
        Paste();
    } else if (event == QKeySequence::SelectAll) {
        SelectAll();
    } else if (event == QKeySequence::MoveToNextChar || event == QKeySequence::SelectNextChar) {
        const bool keep = event == QKeySequence::SelectNextChar;
        // With a selection, a plain arrow key only collapses it to the side of the arrow and does
        // not go one character further.
        MoveCursor(HasSelection() && !keep ? SelectionEnd() : NextCharacter(m_cursor), keep);
    } else if (event == QKeySequence::MoveToPreviousChar || event == QKeySequence::SelectPreviousChar) {
        const bool keep = event == QKeySequence::SelectPreviousChar;
        MoveCursor(HasSelection() && !keep ? SelectionStart() : PreviousCharacter(m_cursor), keep);
    } else if (event == QKeySequence::MoveToNextWord || event == QKeySequence::SelectNextWord) {
        MoveCursor(NextWord(m_cursor), event == QKeySequence::SelectNextWord);
    } else if (event == QKeySequence::MoveToPreviousWord || event == QKeySequence::SelectPreviousWord) {
        MoveCursor(PreviousWord(m_cursor), event == QKeySequence::SelectPreviousWord);
    } else if (event == QKeySequence::MoveToNextLine || event == QKeySequence::SelectNextLine) {
        vertical(1, event == QKeySequence::SelectNextLine);
    } else if (event == QKeySequence::MoveToPreviousLine || event == QKeySequence::SelectPreviousLine) {
        vertical(-1, event == QKeySequence::SelectPreviousLine);
    } else if (event == QKeySequence::MoveToNextPage || event == QKeySequence::SelectNextPage) {
        vertical(page, event == QKeySequence::SelectNextPage);
    } else if (event == QKeySequence::MoveToPreviousPage || event == QKeySequence::SelectPreviousPage) {
        vertical(-page, event == QKeySequence::SelectPreviousPage);
    } else if (event == QKeySequence::MoveToStartOfLine || event == QKeySequence::SelectStartOfLine ||
               event == QKeySequence::MoveToStartOfBlock || event == QKeySequence::SelectStartOfBlock) {
        MoveCursor(LineStart(line),
                   event == QKeySequence::SelectStartOfLine || event == QKeySequence::SelectStartOfBlock);
    } else if (event == QKeySequence::MoveToEndOfLine || event == QKeySequence::SelectEndOfLine ||
               event == QKeySequence::MoveToEndOfBlock || event == QKeySequence::SelectEndOfBlock) {
        MoveCursor(LineEnd(line), event == QKeySequence::SelectEndOfLine || event == QKeySequence::SelectEndOfBlock);
    } else if (event == QKeySequence::MoveToStartOfDocument || event == QKeySequence::SelectStartOfDocument) {
        MoveCursor(0, event == QKeySequence::SelectStartOfDocument);
    } else if (event == QKeySequence::MoveToEndOfDocument || event == QKeySequence::SelectEndOfDocument) {
        MoveCursor(m_text.size(), event == QKeySequence::SelectEndOfDocument);
    } else if (event == QKeySequence::Delete) {
        DeleteSelectionOr(m_cursor, NextCharacter(m_cursor));
    } else if (event == QKeySequence::DeleteEndOfWord) {
        DeleteSelectionOr(m_cursor, NextWord(m_cursor));
    } else if (event == QKeySequence::DeleteStartOfWord) {
        DeleteSelectionOr(PreviousWord(m_cursor), m_cursor);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        DeleteSelectionOr(PreviousCharacter(m_cursor), m_cursor);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        InsertTyped(QStringLiteral("\n"), Grouping::Alone);
    } else {
        const QString text = event->text();
        const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Keys held with Ctrl, Alt or Meta and control characters such as that of Esc are not
        // text; a tab is the exception and is inserted.
        if (text.isEmpty() || command || !(text.at(0).isPrint() || text.at(0) == u'\t')) {
            m_goalX = goal;
            return false;
        }
        InsertTyped(text, Grouping::Typing);
    }
    return true;
}

// Shows the caret at once and starts the interval anew, so it does not vanish while moving. A
// flash time of 1000 ms toggles it every 500 ms; a time of 0 means a steady caret, and so no
// timer.
void TextLinesEdit::RestartBlink()
{
    m_caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0) {
        m_blink.start(flash / 2);
    } else {
        m_blink.stop();
    }
}

// ---- events ----

bool TextLinesEdit::event(QEvent* event)
{
    // The edit's own keys come to it before the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        // Qt asks with this event before it triggers a shortcut. Accepting it makes the key arrive
        // as an ordinary key press, so Ctrl+C, for instance, copies here even if the window has an
        // action on it.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool standard = key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste ||
                              key == QKeySequence::Undo || key == QKeySequence::Redo ||
                              key == QKeySequence::SelectAll || key == QKeySequence::Delete ||
                              key == QKeySequence::DeleteEndOfWord || key == QKeySequence::DeleteStartOfWord ||
                              key == QKeySequence::MoveToNextWord || key == QKeySequence::MoveToPreviousWord ||
                              key == QKeySequence::SelectNextWord || key == QKeySequence::SelectPreviousWord ||
                              key == QKeySequence::MoveToStartOfDocument || key == QKeySequence::MoveToEndOfDocument ||
                              key == QKeySequence::SelectStartOfDocument || key == QKeySequence::SelectEndOfDocument;
        if (standard || (!command && !key->text().isEmpty())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextLinesEdit::keyPressEvent(QKeyEvent* event)
{
    if (HandleKey(event)) {
        event->accept();
        return;
    }
    event->ignore();  // Esc and the rest go to the dialog
}

// Draws the part of one line that lies in the view. The x values count from the line's start, and
// offset turns them into view coordinates.
void TextLinesEdit::PaintLine(QPainter& painter, qsizetype line, int y) const
{
    const double offset = kMargin - horizontalScrollBar()->value();
    const double right = viewport()->width();
    const qsizetype start = LineStart(line), end = LineEnd(line);
    // Past the characters left of the view without drawing them.
    double x = 0.0;
    // With the bar at 100 the offset is 4 - 100 = -96, so characters ending at or before 96 are
    // passed over. One cut by the left edge is still drawn.
    qsizetype i = SkipLeftOf(start, end, -offset, x);
    const QPalette& colours = palette();
    const qsizetype selectionStart = SelectionStart(), selectionEnd = SelectionEnd();
    // Runs of characters between tabs, each drawn from where it starts.
    while (i < end && offset + x < right) {
        qsizetype runEnd = i;
        double runRight = x;
        // A run ends at a tab or just after crossing the right edge, so a very long line costs
        // only its visible characters in drawing.
        while (runEnd < end && m_text.at(runEnd) != u'\t' && offset + runRight < right) {
            runRight = Advance(runEnd, runRight);
            ++runEnd;
        }
        if (runEnd > i) {
            const QString run = m_text.mid(i, runEnd - i);
            painter.setPen(colours.color(QPalette::Text));
            painter.drawText(QPointF(offset + x, y + m_ascent), run);
            // The selected part once more, over its highlight.
            const qsizetype from = std::max(i, selectionStart), to = std::min(runEnd, selectionEnd);
            if (from < to) {
                const double left = Span(i, from, x);
                const double selectedRight = Span(from, to, left);
                const QRectF area(offset + left, y, selectedRight - left, LineHeight());
                painter.fillRect(area, colours.brush(QPalette::Highlight));
                painter.save();
                // The whole run is drawn again and clipped to the selection. Drawing only the
                // selected letters could place them slightly differently from those beneath.
                painter.setClipRect(area);
                painter.setPen(colours.color(QPalette::HighlightedText));
                painter.drawText(QPointF(offset + x, y + m_ascent), run);
                painter.restore();
            }
        }
        if (runEnd < end && m_text.at(runEnd) == u'\t') {
            const double tabRight = Advance(runEnd, runRight);
            // Tabs are not part of a run, so their highlight is filled separately.
            if (runEnd >= selectionStart && runEnd < selectionEnd)
                painter.fillRect(QRectF(offset + runRight, y, tabRight - runRight, LineHeight()),
                                 colours.brush(QPalette::Highlight));
            runRight = tabRight;
            ++runEnd;
        }
        i = runEnd;
        x = runRight;
    }
    // A selected line break: a blank's width of highlight after the line.
    if (end < m_text.size() && end >= selectionStart && end < selectionEnd && i == end)
        painter.fillRect(QRectF(offset + x, y, m_asciiAdvance[static_cast<int>(' ')], LineHeight()),
                         colours.brush(QPalette::Highlight));
}

void TextLinesEdit::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setFont(m_shownFont);
    const qsizetype first = verticalScrollBar()->value();
    const QRect area = event->rect();
    int y = kMargin;
    // Starts at the first line in view and stops below the area to repaint, so the cost does not
    // grow with the length of the text.
    for (qsizetype line = first; line < LineCount() && y < area.bottom() + 1; ++line, y += LineHeight())
        if (y + LineHeight() > area.top()) PaintLine(painter, line, y);
    // Text being composed covers what is behind it and takes the place of the caret. It is
    // underlined to set it apart from the text.
    if (!m_preedit.isEmpty()) {
        const QRect caret = CaretRect();
        const QRectF composing(caret.left(), caret.top(), QFontMetricsF(m_shownFont).horizontalAdvance(m_preedit) + 2,
                               LineHeight());
        painter.fillRect(composing, palette().brush(QPalette::Base));
        painter.setPen(palette().color(QPalette::Text));
        QFont underlined = m_shownFont;
        underlined.setUnderline(true);
        painter.setFont(underlined);
        painter.drawText(QPointF(composing.left() + 1, composing.top() + m_ascent), m_preedit);
        return;
    }
    if (hasFocus() && m_caretOn) painter.fillRect(CaretRect(), palette().color(QPalette::Text));
}

void TextLinesEdit::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The ranges depend on the size of the view, so they are computed again with each resize.
    UpdateScrollBars();
}

void TextLinesEdit::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) Measure();
}

void TextLinesEdit::scrollContentsBy(int, int)
{
    // The vertical bar moves in lines and not pixels, so the deltas cannot be used to shift the
    // picture; the view is repainted instead.
    viewport()->update();
}

void TextLinesEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_selecting = true;
    // Shift keeps the anchor, so a click with it extends the selection to the point clicked.
    MoveCursor(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    m_goalX = -1.0;
}

void TextLinesEdit::mouseMoveEvent(QMouseEvent* event)
{
    // The button is checked as well as the flag, so a release that did not arrive here does not
    // leave the mouse selecting.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) return;
    MoveCursor(PositionAt(event->position().toPoint()), true);
}

void TextLinesEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_selecting = false;
}

void TextLinesEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const qsizetype at = PositionAt(event->position().toPoint());
    // Grows both ways to the nearest space. In "ab cd" position 3 selects 3..5. Position 2 selects
    // 0..2, so a click on the right half of the last letter still finds its word. Between two
    // blanks the selection is empty.
    qsizetype from = at, to = at;
    while (from > 0 && !IsSpace(m_text.at(from - 1))) --from;
    while (to < m_text.size() && !IsSpace(m_text.at(to))) ++to;
    m_anchor = from;
    m_cursor = to;
    EnsureCursorVisible();
    viewport()->update();
}

void TextLinesEdit::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
    viewport()->update();
}

void TextLinesEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The timer serves no purpose without the focus, as paintEvent draws the caret only in a
    // focused edit.
    m_blink.stop();
    viewport()->update();
}

QMenu* TextLinesEdit::CreateContextMenu()
{
    // Qt's own texts for the edit commands, as the single-line edits have
    // them, translated with the rest of Qt.
    const auto text = [](const char* source, QKeySequence::StandardKey key = QKeySequence::UnknownKey) {
        QString shown = QCoreApplication::translate("QLineEdit", source);
        // The tab puts the key's name in the menu's shortcut column as mere text. The action gets
        // no shortcut of its own that could compete with HandleKey.
        if (key != QKeySequence::UnknownKey) shown += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        return shown;
    };
    // The menu is a child of the edit, which deletes it at the latest. The enabled states are
    // those at the moment of creation, so a menu should be made anew for each use.
    auto* menu = new QMenu(this);
    menu->setObjectName("edit-menu");
    menu->addAction(text("&Undo", QKeySequence::Undo), this, [this] { Undo(); })->setEnabled(!m_undo.empty());
    menu->addAction(text("&Redo", QKeySequence::Redo), this, [this] { Redo(); })->setEnabled(!m_redo.empty());
    menu->addSeparator();
    menu->addAction(text("Cu&t", QKeySequence::Cut), this, [this] { Cut(); })->setEnabled(HasSelection());
    menu->addAction(text("&Copy", QKeySequence::Copy), this, [this] { Copy(); })->setEnabled(HasSelection());
    menu->addAction(text("&Paste", QKeySequence::Paste), this, [this] { Paste(); })
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    // Equal bounds make this delete the selection and nothing else.
    menu->addAction(text("Delete"), this, [this] { DeleteSelectionOr(m_cursor, m_cursor); })
        ->setEnabled(HasSelection());
    menu->addSeparator();
    menu->addAction(text("Select All", QKeySequence::SelectAll), this, [this] { SelectAll(); })
        ->setEnabled(!m_text.isEmpty());
    return menu;
}

void TextLinesEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = CreateContextMenu();
    // Popup returns at once, so the menu cannot be deleted here; it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TextLinesEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Committed text replaces the selection and joins the run of typing like keys do.
    if (!event->commitString().isEmpty()) InsertTyped(WithLineFeeds(event->commitString()), Grouping::Typing);
    // What the input method composes is shown over the caret until it is
    // committed; it is no part of the text.
    m_preedit = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant TextLinesEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method is given the caret's line instead of the whole text, so the positions must
    // count from that line's start: with a start of 3 and the caret at 5 the answer is 2. An
    // anchor on an earlier line is reported as 0.
    const qsizetype line = LineOf(m_cursor);
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImFont: return font();
    // CaretRect counts from the viewport, while the query expects coordinates of the widget, hence
    // the shift by the viewport's place in it.
    case Qt::ImCursorRectangle: return CaretRect().translated(viewport()->pos());
    case Qt::ImCursorPosition: return static_cast<int>(std::min<qsizetype>(INT_MAX, m_cursor - LineStart(line)));
    case Qt::ImAnchorPosition: return static_cast<int>(std::clamp<qsizetype>(m_anchor - LineStart(line), 0, INT_MAX));
    case Qt::ImSurroundingText: return m_text.mid(LineStart(line), LineEnd(line) - LineStart(line));
    case Qt::ImCurrentSelection: return SelectedText();
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace qthost
