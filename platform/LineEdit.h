#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <vector>

class QMenu;
class QStyleOptionFrame;

namespace platform {

// A one-line text box that holds any length of text. A QLineEdit shapes,
// lays out and draws its whole text on every change, which makes typing
// into a name of a megabyte take a second a key; this box shapes only a
// stretch of a few thousand characters round the cursor, so a key costs
// the same whatever the length of the text.
class LineEdit : public QWidget
{
    Q_OBJECT
public:
    explicit LineEdit(const QString &text = QString(), QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    int cursorPosition() const { return m_cursor; }
    void setCursorPosition(int position);
    // The selection runs from the anchor to the cursor.
    void setSelection(int anchor, int cursor);
    bool hasSelectedText() const { return m_anchor != m_cursor; }
    int selectionStart() const { return std::min(m_anchor, m_cursor); }
    int selectionEnd() const { return std::max(m_anchor, m_cursor); }
    QString selectedText() const;

    void end(bool mark) { MoveTo(static_cast<int>(m_text.size()), mark); }
    void home(bool mark) { MoveTo(0, mark); }
    void selectAll();
    void undo();
    void redo();
    bool isUndoAvailable() const { return m_done > 0; }
    bool isRedoAvailable() const { return m_done < m_edits.size(); }
    void cut();
    void copy() const;
    void paste();
    void del();

    // How many characters the last layout shaped: the work one change costs.
    qsizetype LaidOutLength() const { return m_winEnd - m_winStart; }
    // Where the cursor is drawn, in the widget's coordinates.
    QRect CursorRect() const;
    // Where a character is drawn; empty when it lies outside the laid out
    // stretch.
    QRect CharacterRect(int offset) const;
    // The text position nearest a point in the widget.
    int OffsetAt(const QPoint &point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The stretch a screen reader or input method asks for, cut to a bound.
    static constexpr int StretchBound = 4096;

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One change of the text, as undo needs it back.
    struct Edit {
        int position;
        QString removed;
        QString inserted;
        int cursorBefore;
        int anchorBefore;
        bool typed; // keys typed on from here join this step
    };

    void InitStyleOption(QStyleOptionFrame *option) const;
    QRect TextRect() const;
    // Replaces a stretch of the text and records it for undo.
    void Replace(int position, int length, const QString &with, bool typed = false);
    void InsertTyped(const QString &typed);
    // Removes the selection, or the text from the cursor to the position.
    void DeleteTo(int other);
    void MoveTo(int position, bool mark);
    int PositionAt(const QPoint &point);
    bool HandleStandardKey(QKeyEvent *event);
    static bool IsStandardKey(QKeyEvent *event);
    // Lays out a stretch round the cursor afresh, keeping the cursor where
    // it stood on screen.
    void Relayout(int keep, double keepScreenX);
    // Lays out again only when the cursor came near the edge of the stretch.
    void FollowCursor();
    void EnsureCursorVisible();
    double CursorX() const;
    void Changed();
    QMenu *CreateContextMenu();

    QString m_text;
    int m_cursor = 0;
    int m_anchor = 0;
    std::vector<Edit> m_edits;
    size_t m_done = 0;

    QString m_preedit;
    int m_preeditCursor = 0;

    QTextLayout m_layout;
    int m_winStart = 0;
    int m_winEnd = 0;
    bool m_laidOut = false;
    double m_scroll = 0;
    bool m_cursorShown = false;
    int m_blinkTimer = 0;
    bool m_selecting = false;
};

} // namespace platform
