#include "timer/NameBox.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionFrame>

namespace timer {

namespace {

// QLineEdit sets a top-aligned line this far below the top of its text
// rect (QLineEditPrivate::verticalMargin).
constexpr int TopAlignedGap = 1;

} // namespace

NameBox::NameBox(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    // A centred line would move with the style's padding; a top-aligned one
    // stays where the text rect puts it.
    setAlignment((alignment() & ~Qt::AlignVertical_Mask) | Qt::AlignTop);
}

void NameBox::StandOnBaselineOf(const QLabel *label)
{
    m_label = label;
    FitTextRect();
}

bool NameBox::event(QEvent *event)
{
    const bool handled = QLineEdit::event(event);
    // The style pads the box as it polishes it, so the text rect is set
    // after that.
    if (event->type() == QEvent::Polish)
        FitTextRect();
    return handled;
}

void NameBox::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // A new application style has polished the box again by now.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        FitTextRect();
}

void NameBox::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    FitTextRect();
}

// The text rect is the style's contents rect less the text margins, so the
// margins move it where the line must be: they come out negative where the
// style's padding is deeper than the box leaves. The rect starts just above
// the line and reaches the box's bottom short of its outer pixel row, where
// every style draws its frame's line: QLineEdit clips to it, and the ink of
// a line runs past the line's height at some scales.
void NameBox::FitTextRect()
{
    if (!m_label)
        return;
    const QWidget *window = this->window();
    const int labelTop = mapFrom(window, m_label->mapTo(window, m_label->contentsRect().topLeft())).y();
    const int lineTop = labelTop + m_label->fontMetrics().ascent() - fontMetrics().ascent();

    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int top = lineTop - TopAlignedGap;
    const int bottom = rect().bottom() - 1;
    const QMargins margins = textMargins();
    setTextMargins(margins.left(), top - contents.top(), margins.right(), contents.bottom() - bottom);
}

} // namespace timer
