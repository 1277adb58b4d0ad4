#pragma once

#include <QLineEdit>
#include <QPointer>

class QLabel;

namespace timer {

// Qt's line edit, its text on the same baseline as the label beside it and
// never cut, in a box as low as the layout's whatever the style. Some
// styles (the Adwaita ones) pad a line edit for a box twice as high and
// centre the text in what is left, which cuts the descenders and accents of
// a box this low and sets the text lower than its label's. The style still
// draws the frame and decides the left and right padding; only where the
// text line sits, and how far it may draw, are the box's own.
class NameBox : public QLineEdit
{
public:
    explicit NameBox(const QString &text, QWidget *parent);

    // A label whose text stands at its top, as the window's labels do.
    void StandOnBaselineOf(const QLabel *label);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FitTextRect();

    QPointer<const QLabel> m_label;
};

} // namespace timer
