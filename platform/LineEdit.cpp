/*
 * Implements a one-line text box that lays out just a stretch of text round the cursor, so long
 * texts stay quick to edit and draw. User edits pass through Replace, which records them for undo,
 * while undo and redo apply the recorded edits directly; these paths end in Relayout and then
 * Changed. Cursor moves go through MoveTo, which lays out afresh when the cursor nears the
 * stretch's edge. Positions are UTF-16 offsets into m_text, whereas the layout counts from
 * m_winStart and m_scroll is in the layout's own x coordinates. The layout may be read only while
 * m_laidOut is true; painting or a mouse position restores it.
 */
#include "platform/LineEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Characters laid out on each side of the cursor. The box shows a few dozen;
// the rest lets the cursor wander a long way before the next layout.
constexpr int HalfWindow = 1024;
// The cursor this near the edge of the laid out stretch lays it out afresh.
constexpr int WindowMargin = HalfWindow / 4;
// Qt's own line edit keeps this much room round its text.
constexpr int HorizontalMargin = 2;
// Room above and below the text, counted in the size hints.
constexpr int VerticalMargin = 1;
// Undo steps kept; beyond that the oldest is dropped.
constexpr size_t UndoDepth = 100;

// Boundaries are looked for in a slice round the position, so finding one
// costs the same in a short text and a long one. A grapheme cluster longer
// than the slice is cut, which no written language needs.
int SliceFor(QTextBoundaryFinder::BoundaryType type)
{
    // Code units on each side of the position, so a grapheme lookup sees at most 128 and a word
    // lookup at most 512.
    return type == QTextBoundaryFinder::Grapheme ? 64 : 256;
}

// Qt 6.4 marks a boundary after every code unit of an emoji that is
// followed by an Indic run, in the middle of surrogate pairs too. A cluster
// never starts with a mark, a joiner, a skin tone or the picture a joiner
// joins on, so such boundaries are passed over.
bool SplitsACluster(const QString &text, int at)
{
    // The two ends of the text are true boundaries, and the reads below need a character on both
    // sides.
    if (at <= 0 || at >= text.size())
        return false;
    const QChar before = text.at(at - 1);
    if (text.at(at).isLowSurrogate() && before.isHighSurrogate())
        return true;
    // A surrogate without its partner is judged by its own code unit.
    const char32_t code = text.at(at).isHighSurrogate() && at + 1 < text.size()
        ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
        : text.at(at).unicode();
    if (code == 0x200D || (code >= 0x1F3FB && code <= 0x1F3FF))
        return true;
    switch (QChar::category(code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        // Joiners also stand between letters in some scripts. Requiring a code of 0x1F000 or more
        // keeps a boundary before such a letter while passing over the one before a joined
        // picture.
        return before.unicode() == 0x200D && code >= 0x1F000;
    }
}

// Finds the nearest boundary after the position (direction 1), before it (-1), or at or before it
// (0), as an offset into the whole text. For a grapheme at position 1000 of a long text the finder
// sees 936 to 1064 and starts at 64; what it finds is shifted back by 936.
int Boundary(const QString &text, int position, QTextBoundaryFinder::BoundaryType type, int direction)
{
    const int size = static_cast<int>(text.size());
    position = std::clamp(position, 0, size);
    const int slice = SliceFor(type);
    const int from = std::max(0, position - slice);
    const int to = std::min(size, position + slice);
    QTextBoundaryFinder finder(type, text.constData() + from, to - from);
    finder.setPosition(position - from);
    const bool grapheme = type == QTextBoundaryFinder::Grapheme;
    qsizetype found = 0;
    if (direction > 0) {
        // A boundary inside a cluster is stepped over until a real one turns up. The test for
        // found > 0 also ends the loop when the finder runs out and returns -1.
        do
            found = finder.toNextBoundary();
        while (grapheme && found > 0 && SplitsACluster(text, from + static_cast<int>(found)));
    } else {
        // With direction 0 a position that is already a true boundary is its own answer; otherwise
        // the search goes backwards.
        const bool at = finder.isAtBoundary() && !(grapheme && SplitsACluster(text, position));
        if (direction == 0 && at)
            found = position - from;
        else
            do
                found = finder.toPreviousBoundary();
            while (grapheme && found > 0 && SplitsACluster(text, from + static_cast<int>(found)));
    }
    // Nothing found means the slice ended first, so its edge is the answer. At the end of the text
    // that is the text's size, and at the start it is 0, so callers can step past neither end.
    if (found < 0)
        return direction > 0 ? to : from;
    return from + static_cast<int>(found);
}

int NextGrapheme(const QString &text, int position)
{
    return Boundary(text, position, QTextBoundaryFinder::Grapheme, 1);
}
int PreviousGrapheme(const QString &text, int position)
{
    return Boundary(text, position, QTextBoundaryFinder::Grapheme, -1);
}
int GraphemeAtOrBefore(const QString &text, int position)
{
    return Boundary(text, position, QTextBoundaryFinder::Grapheme, 0);
}

// Word moves stop at the start of the next word, as Qt's own line edit does.
int NextWord(const QString &text, int position)
{
    // Word boundaries also fall before blanks and punctuation, so the loop goes on until a letter
    // or digit follows. In "ab cd" from 0 it passes 2, where the blank is, and stops at 3. A long
    // run without letters ends the search after 256 code units or a little more, which bounds the
    // cost of one key press.
    const int size = static_cast<int>(text.size());
    int at = position;
    do {
        at = Boundary(text, at, QTextBoundaryFinder::Word, 1);
    } while (at < size && at > 0 && !text.at(at).isLetterOrNumber() &&
             at - position < SliceFor(QTextBoundaryFinder::Word));
    return at;
}
int PreviousWord(const QString &text, int position)
{
    // The mirror of NextWord: in "ab cd" it goes from 5 to 3, and from 3 past the blank at 2 to 0.
    // At 0 the loop ends.
    int at = position;
    do {
        at = Boundary(text, at, QTextBoundaryFinder::Word, -1);
    } while (at > 0 && !text.at(at).isLetterOrNumber() && position - at < SliceFor(QTextBoundaryFinder::Word));
    return at;
}

// A surrogate pair or a cluster is not cut where a stretch is handed out.
QString Stretch(const QString &text, int cursor, int *start)
{
    // Gives at most StretchBound code units, starting about half of that before the cursor, and
    // stores in start where they begin. Both ends are moved back to a cluster boundary. The same
    // text and cursor give the same start, which inputMethodQuery relies on.
    const int size = static_cast<int>(text.size());
    int from = GraphemeAtOrBefore(text, std::max(0, cursor - LineEdit::StretchBound / 2));
    int to = std::min(size, from + LineEdit::StretchBound);
    if (to < size)
        to = GraphemeAtOrBefore(text, to);
    *start = from;
    return text.mid(from, to - from);
}

// A stretch of the text with Qt's own word, sentence and line lookups, so a
// screen reader stepping through a megabyte gets answers from a few
// thousand characters round the offset it asks about.
class TextStretch : public QAccessibleTextInterface
{
public:
    // The stretch begins about half a bound before the offset, so there is context on both sides.
    // Offsets passed to this object count from Start(), not from the start of the text.
    TextStretch(const QString &text, int offset)
    {
        m_start = GraphemeAtOrBefore(text, std::max(0, offset - LineEdit::StretchBound / 2));
        m_text = text.mid(m_start, LineEdit::StretchBound);
    }
    int Start() const { return m_start; }

    // This object serves for its inherited text lookups, which read the characters through text()
    // and characterCount(). The selection, cursor and geometry members just complete the interface
    // with neutral answers.
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int start, int end) const override { return m_text.mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(m_text.size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int *start, int *end) const override
    {
        *start = *end = 0;
        return QString();
    }

private:
    QString m_text;
    int m_start = 0;
};

// Presents the box to assistive technology as editable text. Offsets at this interface count from
// the start of the whole text; the word, sentence and line lookups are translated to a TextStretch
// and back. Changes go through the box's own setters, so they scroll and notify like any other
// cursor move.
class LineEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit LineEditAccessible(LineEdit *box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    { }

    // The cast holds because the constructor accepts nothing but a LineEdit.
    LineEdit *Box() const { return static_cast<LineEdit *>(widget()); }

    // Turns a stretch's answer into offsets of the whole text: with a stretch starting at 5000, a
    // word at 10 to 14 is reported as 5010 to 5014. A negative start means nothing was found and
    // is passed on unshifted.
    static QString Shifted(const TextStretch &stretch, const QString &found, int *start, int *end)
    {
        if (*start >= 0) {
            *start += stretch.Start();
            *end += stretch.Start();
        }
        return found;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // With two base classes, the text interface lies at another address than the object's
        // first base. The cast must happen here, before the type is lost in void *.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // The value is capped at the first StretchBound code units, so announcing the box does not
        // hand over a huge text. The rest can be read through the text interface.
        if (kind == QAccessible::Value) {
            const QString all = Box()->text();
            return all.size() <= LineEdit::StretchBound ? all : text(0, LineEdit::StretchBound);
        }
        return QAccessibleWidget::text(kind);
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index == 0 && Box()->hasSelectedText()) {
            *start = Box()->selectionStart();
            *end = Box()->selectionEnd();
        }
    }
    int selectionCount() const override { return Box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        // Moving the cursor to where it already is drops the anchor onto it, which clears the
        // selection and leaves the cursor in place.
        if (index == 0)
            Box()->setCursorPosition(Box()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            Box()->setSelection(start, end);
    }
    int cursorPosition() const override { return Box()->cursorPosition(); }
    void setCursorPosition(int position) override { Box()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        const QString all = Box()->text();
        // The start is clamped first because it is the lower limit for the end. A reversed range
        // thus becomes empty, where a length of -1 would make mid() return the whole rest.
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Box()->text().size()); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        // The offset is made relative to the stretch on the way in; Shifted undoes that for the
        // results.
        const TextStretch stretch(Box()->text(), offset);
        return Shifted(stretch, stretch.textBeforeOffset(offset - stretch.Start(), type, start, end), start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        const TextStretch stretch(Box()->text(), offset);
        return Shifted(stretch, stretch.textAfterOffset(offset - stretch.Start(), type, start, end), start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        const TextStretch stretch(Box()->text(), offset);
        return Shifted(stretch, stretch.textAtOffset(offset - stretch.Start(), type, start, end), start, end);
    }
    QRect characterRect(int offset) const override
    {
        // A character outside the laid out stretch has a null rectangle. It is returned as such,
        // since mapping its corner to the screen would make it look like a real place.
        const QRect local = Box()->CharacterRect(offset);
        return local.isNull() ? QRect() : QRect(Box()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override { return Box()->OffsetAt(Box()->mapFromGlobal(point)); }
    // Scrolling is a side effect of moving the cursor, so this also drops a selection.
    void scrollToSubstring(int, int end) override { Box()->setCursorPosition(end); }
    // The text has no formatting, so one run without attributes covers all of it.
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return QString();
    }
};

QAccessibleInterface *AccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks with the class names up an object's inheritance chain, so a class derived from
    // LineEdit without an interface of its own gets this one too.
    if (className == QLatin1String(LineEdit::staticMetaObject.className()) && object && object->isWidgetType())
        return new LineEditAccessible(static_cast<LineEdit *>(object));
    // Null leaves the object to the other factories.
    return nullptr;
}

} // namespace

LineEdit::LineEdit(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    // The static's initializer runs once, with the first box built, so the factory is registered
    // before any box can be asked for its interface.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt sends the widget no input method events, and composed text could
    // not be entered.
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_MacShowFocusRect);
    setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_text = text;
    // Equal cursor and anchor mean that nothing is selected. No layout is made here; the first
    // paint, cursor move or mouse position does it.
    m_cursor = m_anchor = static_cast<int>(m_text.size());
}

// Starts afresh: the undo history goes, because its positions refer to the old text, and the
// cursor goes to the end. The signal is sent even if the new text equals the old.
void LineEdit::setText(const QString &text)
{
    m_text = text;
    m_cursor = m_anchor = static_cast<int>(m_text.size());
    m_edits.clear();
    m_done = 0;
    // The old stretch's bounds stay in m_winStart and m_winEnd until the next Relayout, so code
    // that uses them must check this flag first.
    m_laidOut = false;
    m_scroll = 0;
    Changed();
    if (QAccessible::isActive()) {
        // The event carries no text; a screen reader has to ask for what it wants.
        QAccessibleTextUpdateEvent event(this, 0, QString(), QString());
        QAccessible::updateAccessibility(&event);
    }
}

QString LineEdit::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

void LineEdit::setCursorPosition(int position)
{
    MoveTo(position, false);
}

void LineEdit::setSelection(int anchor, int cursor)
{
    // The anchor is set directly, and MoveTo with mark then leaves it alone. The cursor may come
    // before the anchor, so a selection can run backwards.
    const int size = static_cast<int>(m_text.size());
    m_anchor = std::clamp(anchor, 0, size);
    MoveTo(cursor, true);
}

void LineEdit::selectAll()
{
    m_anchor = 0;
    MoveTo(static_cast<int>(m_text.size()), true);
}

// The common path for moving the cursor. With mark the anchor stays and the selection stretches to
// the new position; without it the anchor follows and the selection is gone. Positions outside the
// text are clamped, so callers may pass rough values.
void LineEdit::MoveTo(int position, bool mark)
{
    const int size = static_cast<int>(m_text.size());
    const int before = m_cursor;
    const bool hadSelection = hasSelectedText();
    m_cursor = std::clamp(position, 0, size);
    if (!mark)
        m_anchor = m_cursor;
    // Must come before EnsureCursorVisible: it brings the cursor inside the laid out stretch,
    // without which the cursor's x has no meaning.
    FollowCursor();
    EnsureCursorVisible();
    // A moved cursor shows at once and does not wait for the next blink.
    m_cursorShown = true;
    update();
    updateMicroFocus();
    if (QAccessible::isActive()) {
        // A selection that has just vanished is reported as well, as an empty one. A plain cursor
        // event is sent only if the position really changed.
        if (hasSelectedText() || hadSelection) {
            QAccessibleTextSelectionEvent event(this, selectionStart(), selectionEnd());
            event.setCursorPosition(m_cursor);
            QAccessible::updateAccessibility(&event);
        } else if (before != m_cursor) {
            QAccessibleTextCursorEvent event(this, m_cursor);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// Carries out an edit and records it: length code units at position give way to the new text. The
// range is clamped to the text, and an edit that neither removes nor inserts anything leaves the
// history untouched and sends no signal.
void LineEdit::Replace(int position, int length, const QString &with, bool typed)
{
    const int size = static_cast<int>(m_text.size());
    position = std::clamp(position, 0, size);
    length = std::clamp(length, 0, size - position);
    if (length == 0 && with.isEmpty())
        return;
    // Taken before the text changes, for the undo step and the accessibility event.
    const QString removed = m_text.mid(position, length);
    // Typing on from the last key joins its undo step, as in Qt's own box.
    const bool joins = typed && length == 0 && m_done == m_edits.size() && m_done > 0 && m_edits.back().typed &&
        m_edits.back().position + m_edits.back().inserted.size() == position && m_edits.back().inserted.size() < 64;
    // After "ab" typed at 5, a key at 7 extends the step to "abc", and the step keeps the cursor
    // saved before "a". Typing elsewhere, undone steps still waiting, or a step already 64 code
    // units long starts a new one.
    if (joins) {
        m_edits.back().inserted += with;
    } else {
        // Steps that were undone are dropped here: after a new edit their positions no longer fit
        // the text, so redo ends.
        m_edits.resize(m_done);
        m_edits.push_back({position, removed, with, m_cursor, m_anchor, typed});
        // With step 101 the oldest one goes. m_done is set after that, so it still counts the
        // steps in effect.
        if (m_edits.size() > UndoDepth)
            m_edits.erase(m_edits.begin());
        m_done = m_edits.size();
    }
    // The place of the edit on screen, measured while the layout still matches the text. Relayout
    // puts the same position back there, so the text before it does not jump. NaN says there is no
    // such place, because nothing is laid out or the edit lies outside the stretch.
    const double keepX = m_laidOut && position >= m_winStart && position <= m_winEnd
        ? m_layout.lineAt(0).cursorToX(position - m_winStart) - m_scroll
        : std::nan("");
    m_text.replace(position, length, with);
    m_cursor = m_anchor = position + static_cast<int>(with.size());
    Relayout(position, keepX);
    if (QAccessible::isActive()) {
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent event(this, position, removed);
            QAccessible::updateAccessibility(&event);
        }
        if (!with.isEmpty()) {
            QAccessibleTextInsertEvent event(this, position, with);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Comes last, so whoever receives textChanged finds text, cursor, layout and history in
    // agreement.
    Changed();
}

void LineEdit::InsertTyped(const QString &typed)
{
    // Removing the selection and inserting the new text is one edit, so a single undo brings the
    // selected text back. Further keys can still join that step.
    if (hasSelectedText())
        Replace(selectionStart(), selectionEnd() - selectionStart(), typed, true);
    else
        Replace(m_cursor, 0, typed, true);
}

// m_done counts the edits in effect. Undo steps it back and leaves the edit in the list, where
// redo finds it again until a new edit cuts it off.
void LineEdit::undo()
{
    if (m_done == 0)
        return;
    const Edit edit = m_edits[--m_done];
    const double keepX = m_laidOut && edit.position >= m_winStart && edit.position <= m_winEnd
        ? m_layout.lineAt(0).cursorToX(edit.position - m_winStart) - m_scroll
        : std::nan("");
    // The inverse of the edit: what was inserted gives way to what was removed. Cursor and anchor
    // return to their saved values, so a selection that was typed over is selected again.
    m_text.replace(edit.position, edit.inserted.size(), edit.removed);
    m_cursor = edit.cursorBefore;
    m_anchor = edit.anchorBefore;
    Relayout(edit.position, keepX);
    Changed();
}

void LineEdit::redo()
{
    if (m_done == m_edits.size())
        return;
    // Applies the edit again and counts it as in effect. Unlike undo it restores no selection; the
    // cursor ends after the inserted text.
    const Edit edit = m_edits[m_done++];
    const double keepX = m_laidOut && edit.position >= m_winStart && edit.position <= m_winEnd
        ? m_layout.lineAt(0).cursorToX(edit.position - m_winStart) - m_scroll
        : std::nan("");
    m_text.replace(edit.position, edit.removed.size(), edit.inserted);
    m_cursor = m_anchor = edit.position + static_cast<int>(edit.inserted.size());
    Relayout(edit.position, keepX);
    Changed();
}

void LineEdit::copy() const
{
    // With nothing selected the clipboard keeps what it has.
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LineEdit::cut()
{
    if (!hasSelectedText())
        return;
    // The copy must come first, as del() removes the text and the selection with it.
    copy();
    del();
}

void LineEdit::paste()
{
    // Each break is replaced on its own, so a carriage return with a line feed becomes two blanks.
    QString pasted = QGuiApplication::clipboard()->text();
    // One line: breaks in what was copied become blanks, as in Qt's own box.
    for (QChar &c : pasted) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    // An empty clipboard still removes a selection. Without a selection both ends are the cursor,
    // and this is a plain insertion.
    if (!pasted.isEmpty() || hasSelectedText())
        Replace(selectionStart(), selectionEnd() - selectionStart(), pasted);
}

void LineEdit::del()
{
    if (hasSelectedText())
        Replace(selectionStart(), selectionEnd() - selectionStart(), QString());
}

// Deletes between the cursor and a position on either side of it, which lets the forward and
// backward keys share it. At the end of the text the next grapheme is the cursor itself, so the
// range is empty and Replace does nothing.
void LineEdit::DeleteTo(int other)
{
    // A selection goes first, as in every line editor; otherwise the text
    // between the cursor and the other end.
    if (hasSelectedText()) {
        del();
        return;
    }
    const int from = std::min(m_cursor, other);
    Replace(from, std::max(m_cursor, other) - from, QString());
}

// The common end of each change to the text: repaint, tell the input method, then send the signal.
void LineEdit::Changed()
{
    m_cursorShown = true;
    update();
    updateMicroFocus();
    Q_EMIT textChanged(m_text);
}

// Lays out afresh when the cursor comes within 256 code units of an edge of the stretch, unless
// that edge is also the end of the text. With a stretch of 1000 to 3048 in a longer text, a cursor
// at 2800 is past 2792 and triggers it. Between these moments, moving the cursor costs no layout.
void LineEdit::FollowCursor()
{
    const int size = static_cast<int>(m_text.size());
    const bool nearStart = m_winStart > 0 && m_cursor < m_winStart + WindowMargin;
    const bool nearEnd = m_winEnd < size && m_cursor > m_winEnd - WindowMargin;
    if (m_laidOut && !nearStart && !nearEnd)
        return;
    // The cursor was already inside the old stretch, or the stretch is
    // laid out for the first time.
    const int keep = std::clamp(m_cursor, m_winStart, m_winEnd);
    // The old cursor position is no longer known here, so the point held still on screen is the
    // new one, or the nearest edge of the old stretch if the cursor jumped out of it.
    const double keepX = m_laidOut ? m_layout.lineAt(0).cursorToX(keep - m_winStart) - m_scroll : std::nan("");
    Relayout(keep, keepX);
}

// Lays out the stretch round the cursor and chooses the scroll so that keep appears at keepScreenX
// again. The layout's x starts at 0 at every new stretch, so an old scroll value cannot be carried
// over and is worked out anew. Needs m_cursor to be set already.
void LineEdit::Relayout(int keep, double keepScreenX)
{
    const int size = static_cast<int>(m_text.size());
    // A cursor at 5000 in a long text gives 3976 to 6024, with both ends moved back to a cluster
    // boundary. Near an end of the text the stretch simply stops there.
    m_winStart = m_cursor - HalfWindow <= 0 ? 0 : GraphemeAtOrBefore(m_text, m_cursor - HalfWindow);
    m_winEnd = m_cursor + HalfWindow >= size ? size : GraphemeAtOrBefore(m_text, m_cursor + HalfWindow);
    m_layout.setText(m_text.mid(m_winStart, m_winEnd - m_winStart));
    m_layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(layoutDirection());
    m_layout.setTextOption(option);
    // The text being composed is laid out at the cursor without being part of m_text; -1 takes it
    // out again.
    m_layout.setPreeditArea(m_preedit.isEmpty() ? -1 : m_cursor - m_winStart, m_preedit);
    m_layout.setCacheEnabled(true);
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    // Qt keeps layout widths in fixed point with 6 fractional bits, so the largest int would
    // overflow. A 256th of it fits and is still far wider than the stretch needs.
    line.setLineWidth(std::numeric_limits<int>::max() / 256);
    m_layout.endLayout();
    m_laidOut = true;
    // If keep is at 900 in the new layout and was seen at 40, the scroll becomes 860. When keep is
    // outside the new stretch, as after a long jump, the scroll restarts at 0 and the call below
    // brings the cursor into view.
    if (!std::isnan(keepScreenX) && keep >= m_winStart && keep <= m_winEnd)
        m_scroll = line.cursorToX(keep - m_winStart) - keepScreenX;
    else
        m_scroll = 0;
    EnsureCursorVisible();
}

// The cursor's x in the layout, before scrolling. Text being composed sits at the cursor, so the
// input method's own cursor within it is added. Needs a valid layout.
double LineEdit::CursorX() const
{
    const int preedit = m_preedit.isEmpty() ? 0 : m_preeditCursor;
    return m_layout.lineAt(0).cursorToX(m_cursor - m_winStart + preedit);
}

// Adjusts m_scroll in steps whose order matters: first no gap after the end, then the cursor
// inside the box, and last no gap before the start. Does nothing without a layout, since Relayout
// calls it anyway.
void LineEdit::EnsureCursorVisible()
{
    if (!m_laidOut)
        return;
    const double width = TextRect().width();
    const double x = CursorX();
    const double natural = m_layout.lineAt(0).naturalTextWidth();
    // Applies only if the stretch reaches the end of the text. With 300 pixels of text in a box of
    // 200, a scroll of 150 is pulled back to 101; the extra pixel leaves room for the cursor after
    // the last character.
    if (m_winEnd == m_text.size() && natural - m_scroll < width)
        m_scroll = natural - width + 1; // no blank room after the end
    // In a box 200 wide, a cursor at 500 with a scroll of 100 would show at 400, so the scroll
    // becomes 301 and the cursor lands on the last pixel, 199.
    if (x - m_scroll < 0)
        m_scroll = x;
    else if (x - m_scroll > width - 1)
        m_scroll = x - width + 1;
    // A text narrower than the box got a negative scroll above, which would push it to the right
    // edge; here it returns to 0. This holds only where the layout begins with the text itself.
    if (m_winStart == 0 && m_scroll < 0)
        m_scroll = 0;
}

// Painting, text placement and size hints use this same description of the frame, so they agree on
// where the style puts the contents.
void LineEdit::InitStyleOption(QStyleOptionFrame *option) const
{
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    option->features = QStyleOptionFrame::None;
}

// The area the text is drawn and scrolled in: one font height tall, centred in the style's
// contents. An odd pixel goes above: contents at 3 and 20 high with a font of 15 put the top at 6.
QRect LineEdit::TextRect() const
{
    QStyleOptionFrame option;
    InitStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QFontMetrics metrics(font());
    const int top = contents.y() + (contents.height() - metrics.height() + 1) / 2;
    return QRect(contents.x() + HorizontalMargin, top, contents.width() - 2 * HorizontalMargin, metrics.height());
}

QSize LineEdit::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Room for 17 letters x and at least 14 pixels of height before margins. With a font 12 high
    // and an x of 7 this gives 123 by 16, to which the style adds its frame.
    const int h = std::max(metrics.height(), 14) + 2 * VerticalMargin;
    const int w = metrics.horizontalAdvance(u'x') * 17 + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    InitStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QSize LineEdit::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const int h = metrics.height() + 2 * VerticalMargin;
    // The least width still shows the font's widest character.
    const int w = metrics.maxWidth() + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    InitStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QRect LineEdit::CursorRect() const
{
    // Being const, this cannot lay out, so without a layout there is no place to report.
    if (!m_laidOut)
        return QRect();
    const QRect text = TextRect();
    const int x = text.x() + static_cast<int>(std::lround(CursorX() - m_scroll));
    // Three pixels wide, with the cursor's x in the middle.
    return QRect(x - 1, text.y(), 3, text.height());
}

QRect LineEdit::CharacterRect(int offset) const
{
    // The character at m_winEnd is not laid out, hence the >= on that side.
    if (!m_laidOut || offset < m_winStart || offset >= m_winEnd)
        return QRect();
    const QTextLine line = m_layout.lineAt(0);
    const QRect text = TextRect();
    const double left = line.cursorToX(offset - m_winStart);
    // Measures to the end of the grapheme, not to the next code unit, so an emoji made of several
    // units has its full width.
    const double right = line.cursorToX(NextGrapheme(m_text, offset) - m_winStart);
    // In right-to-left text the next position lies to the left, hence the smaller x and the
    // absolute width. The width is at least 1, so the rectangle is not empty.
    const int x = text.x() + static_cast<int>(std::lround(std::min(left, right) - m_scroll));
    return QRect(x, text.y(), std::max(1, static_cast<int>(std::lround(std::abs(right - left)))), text.height());
}

// Const, so it answers with the cursor when there is no layout. Mouse handlers use PositionAt,
// which lays out first.
int LineEdit::OffsetAt(const QPoint &point) const
{
    if (!m_laidOut)
        return m_cursor;
    // From the widget to the layout: a point at 50 with the text area at 4 and a scroll of 300 is
    // x 346.
    const double x = point.x() - TextRect().x() + m_scroll;
    return m_winStart + m_layout.lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
}

int LineEdit::PositionAt(const QPoint &point)
{
    if (!m_laidOut)
        Relayout(m_cursor, std::nan(""));
    return OffsetAt(point);
}

void LineEdit::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    InitStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    // Layouts dropped by setText or a change of font are made here. With no place to keep, the
    // scroll starts at 0 and is then moved to show the cursor.
    if (!m_laidOut)
        Relayout(m_cursor, std::nan(""));
    const QRect text = TextRect();
    // Wider than the text area by the margin on each side, so a cursor or a glyph reaching
    // slightly past the text is not cut.
    const QRect clip = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    painter.setClipRect(clip);
    const QPointF origin(text.x() - m_scroll, text.y());
    const QPalette &colours = palette();
    QList<QTextLayout::FormatRange> selections;
    // The selection is cut to the stretch and counted from its start. With the whole of a long
    // text selected and a stretch of 3976 to 6024, the range is start 0, length 2048.
    const int from = std::max(selectionStart(), m_winStart);
    const int to = std::min(selectionEnd(), m_winEnd);
    // A selection wholly outside the stretch leaves from at or past to and draws nothing.
    if (hasSelectedText() && from < to) {
        QTextLayout::FormatRange range;
        range.start = from - m_winStart;
        range.length = to - from;
        range.format.setBackground(colours.brush(QPalette::Highlight));
        range.format.setForeground(colours.brush(QPalette::HighlightedText));
        selections.append(range);
    }
    painter.setPen(colours.color(QPalette::Text));
    m_layout.draw(&painter, origin, selections, clip);
    // The cursor is left out while something is selected, whatever the blink state.
    if (hasFocus() && m_cursorShown && !hasSelectedText()) {
        painter.setPen(colours.color(QPalette::Text));
        m_layout.drawCursor(&painter, origin, m_cursor - m_winStart + (m_preedit.isEmpty() ? 0 : m_preeditCursor),
                            style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    }
}

namespace {

// Not every platform theme binds Backspace to its standard key.
bool IsBackspace(const QKeyEvent *event)
{
    // Shift and the keypad flag still count as plain Backspace. With Ctrl it is not one, which
    // leaves that combination to the word deletion keys.
    return event->key() == Qt::Key_Backspace &&
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
}

} // namespace

// Tells event() which keys the box claims before the window's shortcuts see them. The list has to
// match HandleStandardKey: a key handled there but absent here can be taken by a shortcut of the
// window and not arrive.
bool LineEdit::IsStandardKey(QKeyEvent *event)
{
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::SelectAll,
        QKeySequence::Copy,
        QKeySequence::Cut,
        QKeySequence::Paste,
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,
        QKeySequence::MoveToEndOfBlock,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
        QKeySequence::Delete,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
    };
    // Backspace is tested apart because the theme may have no standard key for it.
    return IsBackspace(event) ||
        std::any_of(std::begin(keys), std::end(keys), [event](auto key) { return event->matches(key); });
}

// Runs the command a key stands for; the first match wins. True means the key was recognised, even
// if it changed nothing, such as an undo with no steps left, so it does not travel on to the
// window.
bool LineEdit::HandleStandardKey(QKeyEvent *event)
{
    // For plain left and right moves, a selection collapses to its end or start without a further
    // step; the selecting variants move the cursor and keep the anchor. Line, block and document
    // keys act alike, as there is just one line.
    if (event->matches(QKeySequence::Undo))
        undo();
    else if (event->matches(QKeySequence::Redo))
        redo();
    else if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::Cut))
        cut();
    else if (event->matches(QKeySequence::Paste))
        paste();
    else if (event->matches(QKeySequence::MoveToNextChar))
        MoveTo(hasSelectedText() ? selectionEnd() : NextGrapheme(m_text, m_cursor), false);
    else if (event->matches(QKeySequence::MoveToPreviousChar))
        MoveTo(hasSelectedText() ? selectionStart() : PreviousGrapheme(m_text, m_cursor), false);
    else if (event->matches(QKeySequence::SelectNextChar))
        MoveTo(NextGrapheme(m_text, m_cursor), true);
    else if (event->matches(QKeySequence::SelectPreviousChar))
        MoveTo(PreviousGrapheme(m_text, m_cursor), true);
    else if (event->matches(QKeySequence::MoveToNextWord))
        MoveTo(NextWord(m_text, m_cursor), false);
    else if (event->matches(QKeySequence::MoveToPreviousWord))
        MoveTo(PreviousWord(m_text, m_cursor), false);
    else if (event->matches(QKeySequence::SelectNextWord))
        MoveTo(NextWord(m_text, m_cursor), true);
    else if (event->matches(QKeySequence::SelectPreviousWord))
        MoveTo(PreviousWord(m_text, m_cursor), true);
    else if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfBlock) ||
             event->matches(QKeySequence::MoveToStartOfDocument))
        home(false);
    else if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfBlock) ||
             event->matches(QKeySequence::MoveToEndOfDocument))
        end(false);
    else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfBlock) ||
             event->matches(QKeySequence::SelectStartOfDocument))
        home(true);
    else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfBlock) ||
             event->matches(QKeySequence::SelectEndOfDocument))
        end(true);
    else if (event->matches(QKeySequence::Delete))
        DeleteTo(NextGrapheme(m_text, m_cursor));
    else if (IsBackspace(event))
        DeleteTo(PreviousGrapheme(m_text, m_cursor));
    else if (event->matches(QKeySequence::DeleteStartOfWord))
        DeleteTo(PreviousWord(m_text, m_cursor));
    else if (event->matches(QKeySequence::DeleteEndOfWord))
        DeleteTo(NextWord(m_text, m_cursor));
    else {
        return false;
    }
    return true;
}

namespace {

// What a key types, or nothing when it is a command.
bool IsTypedText(const QKeyEvent *event)
{
    // The keypad flag is dropped so that its digits type. Ctrl alone or with Shift marks a
    // command, but Ctrl with Alt passes, since AltGr characters can arrive that way.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    // One control character disqualifies the whole event. This keeps Enter, Tab and Escape, which
    // do carry text, out of the box.
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

} // namespace

void LineEdit::keyPressEvent(QKeyEvent *event)
{
    // Commands are tried before text, so a key bound to one is not inserted as well. An ignored
    // event is offered to the parent.
    if (HandleStandardKey(event))
        event->accept();
    else if (IsTypedText(event))
        InsertTyped(event->text());
    else
        event->ignore(); // Enter, Escape and the rest go to the window
}

bool LineEdit::event(QEvent *event)
{
    // Qt sends this before it looks for a matching shortcut. Accepting it makes the key arrive as
    // an ordinary key press, so a single-letter shortcut elsewhere cannot swallow typing.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A letter with Alt is the window's menu, as in Qt's own box.
        const bool plain = (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        if (IsStandardKey(key) || (plain && IsTypedText(key))) {
            key->accept();
            return true;
        }
    } else if (event->type() == QEvent::Timer && static_cast<QTimerEvent *>(event)->timerId() == m_blinkTimer) {
        // Each tick flips the cursor, so two ticks make one full blink.
        m_cursorShown = !m_cursorShown;
        update();
        return true;
    }
    return QWidget::event(event);
}

void LineEdit::mousePressEvent(QMouseEvent *event)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The click first moves the cursor, which drops the box's selection, so the text goes in at
    // the clicked place and replaces nothing.
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        // X11's middle-click paste of what is selected anywhere.
        MoveTo(PositionAt(event->position().toPoint()), false);
        const QString selected = clipboard->text(QClipboard::Selection);
        if (!selected.isEmpty())
            InsertTyped(QString(selected).replace(u'\n', u' ').replace(u'\r', u' '));
        return;
    }
    if (event->button() != Qt::LeftButton) {
        // Other buttons change neither cursor nor selection, so the context menu still acts on
        // what was selected.
        event->ignore();
        return;
    }
    m_selecting = true;
    // With Shift the old anchor stays and the selection reaches to the click; otherwise the click
    // sets a new anchor, from which a drag selects.
    MoveTo(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LineEdit::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging past an edge gives a position out of view, and MoveTo scrolls to it.
    if (m_selecting && (event->buttons() & Qt::LeftButton))
        MoveTo(PositionAt(event->position().toPoint()), true);
}

void LineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The selection is offered for middle-click pasting once the button is up, not at each
        // step of the drag, and just on platforms that have such a clipboard.
        m_selecting = false;
        if (hasSelectedText() && QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    }
}

void LineEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The word runs from the boundary at or before the click to the next one after it: in "ab cd"
    // a click at 4 selects 3 to 5.
    const int at = PositionAt(event->position().toPoint());
    const int start = Boundary(m_text, at, QTextBoundaryFinder::Word, 0);
    const int end = Boundary(m_text, at, QTextBoundaryFinder::Word, 1);
    // Moving the mouse before the second release must not change the selected word.
    m_selecting = false;
    setSelection(start, end);
    if (hasSelectedText() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

// Builds the menu for the state at this moment; the entries are enabled once and do not follow
// later changes. The box is the parent, so the menu cannot outlive it.
QMenu *LineEdit::CreateContextMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("LineEditMenu"));
    const auto add = [this, menu](const QString &label, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction *action = menu->addAction(label, this, slot);
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
    };
    const bool selected = hasSelectedText();
    add(tr("&Undo"), QKeySequence::Undo, isUndoAvailable(), &LineEdit::undo);
    add(tr("&Redo"), QKeySequence::Redo, isRedoAvailable(), &LineEdit::redo);
    menu->addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, selected, &LineEdit::cut);
    add(tr("&Copy"), QKeySequence::Copy, selected, [this] { copy(); });
    add(tr("&Paste"), QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(), &LineEdit::paste);
    add(tr("Delete"), QKeySequence::Delete, selected, &LineEdit::del);
    menu->addSeparator();
    // Disabled for an empty text and when everything is selected already.
    add(tr("Select All"), QKeySequence::SelectAll,
        !m_text.isEmpty() && selectionEnd() - selectionStart() < m_text.size(), &LineEdit::selectAll);
    return menu;
}

void LineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = CreateContextMenu();
    // popup() returns while the menu is still open, so it has to delete itself on closing.
    // Otherwise each one would stay until the box is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Handles both halves of an input method event in order: first the committed text goes into
// m_text, then the text still being composed is laid out at the resulting cursor.
void LineEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    // With a selection, the committed text takes its place and the event's replacement range is
    // not used.
    if (hasSelectedText() && (!commit.isEmpty() || event->replacementLength() > 0)) {
        InsertTyped(commit);
    } else if (!commit.isEmpty() || event->replacementLength() > 0) {
        // The range is relative to the cursor: at 10, a start of -3 and a length of 3 replace 7 to
        // 10. Replace clamps what reaches beyond the text.
        const int from = m_cursor + event->replacementStart();
        Replace(from, event->replacementLength(), commit);
    }
    // What the input method is still composing shows at the cursor, and is
    // no part of the text until it is committed.
    const QString preedit = event->preeditString();
    // Unless the event says otherwise, the cursor stands after the composed text.
    int preeditCursor = static_cast<int>(preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor = std::clamp(attribute.start, 0, static_cast<int>(preedit.size()));
    }
    if (preedit != m_preedit || preeditCursor != m_preeditCursor) {
        // Measured before the two fields change, because CursorX reads them and the layout still
        // shows the old composition.
        const double keepX = m_laidOut ? CursorX() - m_scroll : std::nan("");
        m_preedit = preedit;
        m_preeditCursor = preeditCursor;
        Relayout(m_cursor, keepX);
        update();
        updateMicroFocus();
    }
    event->accept();
}

// Answers the input method with a bounded part of the text, so a long text is not copied with each
// query. Surrounding text, cursor and anchor belong together: they count from the start that
// Stretch gives, and must go on using the same call.
QVariant LineEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    int start = 0;
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return CursorRect();
    case Qt::ImAnchorRectangle:
        return CursorRect();
    case Qt::ImFont:
        return font();
    case Qt::ImAbsolutePosition:
        return m_cursor;
    case Qt::ImSurroundingText:
        return Stretch(m_text, m_cursor, &start);
    case Qt::ImCursorPosition:
        (void)Stretch(m_text, m_cursor, &start);
        // If the stretch starts at 3000, a cursor at 5000 is reported as 2000.
        return m_cursor - start;
    case Qt::ImAnchorPosition:
        (void)Stretch(m_text, m_cursor, &start);
        // The anchor of a long selection can lie outside the stretch and is then reported at the
        // nearest limit.
        return std::clamp(m_anchor - start, 0, StretchBound);
    case Qt::ImCurrentSelection:
        // Starts at the selection's beginning and is cut at StretchBound.
        return m_text.mid(selectionStart(), std::min(selectionEnd() - selectionStart(), StretchBound));
    case Qt::ImTextBeforeCursor:
        start = std::max(0, m_cursor - StretchBound / 2);
        return m_text.mid(start, m_cursor - start);
    case Qt::ImTextAfterCursor:
        return m_text.mid(m_cursor, StretchBound / 2);
    case Qt::ImHints:
        return static_cast<int>(inputMethodHints());
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void LineEdit::focusInEvent(QFocusEvent *event)
{
    // Tabbing into the box selects its text, so typing replaces it.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
        event->reason() == Qt::ShortcutFocusReason)
        selectAll();
    m_cursorShown = true;
    // A flash time of 0 or less means a cursor that does not blink, so no timer is started. The
    // timer runs at half the flash time, 500 ms for 1000, because each tick flips the cursor once.
    // The test for 0 prevents a second timer when focus returns from a popup.
    if (m_blinkTimer == 0 && QApplication::cursorFlashTime() > 0)
        m_blinkTimer = startTimer(QApplication::cursorFlashTime() / 2);
    update();
    QWidget::focusInEvent(event);
}

void LineEdit::focusOutEvent(QFocusEvent *event)
{
    // A selection survives a popup, whose menu entries act on it, and a switch to another window.
    // Any other loss of focus collapses it to the cursor.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason && hasSelectedText())
        setCursorPosition(m_cursor);
    // The timer keeps running under a popup. Setting the id back to 0 lets focusInEvent start a
    // new one.
    if (event->reason() != Qt::PopupFocusReason && m_blinkTimer != 0) {
        killTimer(m_blinkTimer);
        m_blinkTimer = 0;
    }
    update();
    QWidget::focusOutEvent(event);
}

void LineEdit::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::LayoutDirectionChange) {
        // These changes make the measured widths or the direction stale. The repaint lays out
        // again with the new values.
        m_laidOut = false;
        update();
    }
    QWidget::changeEvent(event);
}

void LineEdit::resizeEvent(QResizeEvent *event)
{
    // The scroll depends on the width of the box: a narrower one could hide the cursor, and a
    // wider one could leave a gap after the text.
    EnsureCursorVisible();
    QWidget::resizeEvent(event);
}

} // namespace platform
