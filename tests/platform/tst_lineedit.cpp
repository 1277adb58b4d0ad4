/*
 * Drives a platform::LineEdit as a keyboard, a mouse, an input method and a screen reader would,
 * and checks the text, cursor and selection that result. Each test calls Show for a fresh window
 * and box, and cleanup deletes both afterwards, while the clipboard carries over from one test to
 * the next. Ordinary editing is a table of starting state, keys and expected state; the other
 * tests cover what a row does not express, such as texts of a megabyte. Positions are counted in
 * UTF-16 units, so stepping over the sample emoji moves the cursor by four.
 */
#include "platform/LineEdit.h"
#include "tests/support/IsolatedStore.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Two surrogate pairs in one cluster, so stepping by a unit or even by a code point would stop
// inside it.
const QString Emoji = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up, skin tone: four units
// Each code point here is a single unit, so this catches code that minds surrogate pairs but not
// clusters.
const QString Conjunct = QStringLiteral("\u0915\u094D\u0937"); // Devanagari kssa: three units

// Appends whole pieces until the text has at least size units, so it never ends inside a piece but
// may run over. The 19 units of "the long way round " give 1048591 for a size of 1048576. The
// piece must not be empty, or the loop would not end.
QString Repeated(const QString &piece, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += piece;
    return text;
}

QTestEventList Keys(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys)
{
    QTestEventList list;
    for (const auto &[key, modifiers] : keys)
        list.addKeyClick(key, modifiers);
    return list;
}
QTestEventList Typed(const QString &text)
{
    QTestEventList list;
    list.addKeyClicks(text);
    return list;
}

// A QTestEventList deletes the events it holds, so the second list's events are cloned; sharing
// the pointers would delete them twice.
QTestEventList Then(QTestEventList first, const QTestEventList &second)
{
    for (const QTestEvent *event : second)
        first.append(event->clone());
    return first;
}

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

} // namespace

class TestLineEdit : public QObject
{
    Q_OBJECT

    platform::LineEdit *box = nullptr;
    // Owns box as its child, so box is good only from Show until cleanup.
    QWidget *window = nullptr;

    void Show(const QString &text)
    {
        window = new QWidget;
        box = new platform::LineEdit(text, window);
        // At 160 pixels wide the box cannot show a long text whole, which gives the later checks
        // that the cursor stays inside it their meaning.
        box->setGeometry(10, 10, 160, 24);
        window->resize(200, 50);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        box->setFocus();
    }

private Q_SLOTS:
    // Qt Test calls this after each test and each data row, also when a check has failed and
    // returned early. Resetting the pointer keeps a later delete harmless if no new window was
    // made.
    void cleanup()
    {
        delete window;
        window = nullptr;
    }

    // The anchor is the end of the selection that stays put and the cursor the end that moves;
    // equal values mean nothing is selected.
    void editing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QTestEventList>("keys");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedAnchor");
        QTest::addColumn<int>("expectedCursor");

        QTest::newRow("typing at the cursor") << u"Lap"_s << 3 << 3 << Typed(u" 3"_s) << u"Lap 3"_s << 5 << 5;
        QTest::newRow("typing in the middle") << u"Lp"_s << 1 << 1 << Typed(u"a"_s) << u"Lap"_s << 2 << 2;
        QTest::newRow("typing replaces the selection")
            << u"Lap 3"_s << 0 << 3 << Typed(u"Run"_s) << u"Run 3"_s << 3 << 3;
        // The text is 1 + 4 units long, so a single backspace must take the cursor from 5 to 1.
        QTest::newRow("backspace takes a whole emoji")
            << u"a"_s + Emoji << 5 << 5 << Keys({{Qt::Key_Backspace, None}}) << u"a"_s << 1 << 1;
        QTest::newRow("backspace takes a whole conjunct")
            << Conjunct + Conjunct << 6 << 6 << Keys({{Qt::Key_Backspace, None}}) << Conjunct << 3 << 3;
        QTest::newRow("delete takes a whole emoji")
            << Emoji + u"b"_s << 0 << 0 << Keys({{Qt::Key_Delete, None}}) << u"b"_s << 0 << 0;
        QTest::newRow("backspace at the start does nothing")
            << u"ab"_s << 0 << 0 << Keys({{Qt::Key_Backspace, None}}) << u"ab"_s << 0 << 0;
        QTest::newRow("backspace takes the selection")
            << u"abcd"_s << 1 << 3 << Keys({{Qt::Key_Backspace, None}}) << u"ad"_s << 1 << 1;
        // The cursor goes 0, 4, 7 and back to 4: four units for the emoji, then three for the
        // conjunct.
        QTest::newRow("left and right step over clusters")
            << Emoji + Conjunct << 0 << 0 << Keys({{Qt::Key_Right, None}, {Qt::Key_Right, None}, {Qt::Key_Left, None}})
            << Emoji + Conjunct << 4 << 4;
        QTest::newRow("right past the end stays")
            << u"ab"_s << 2 << 2 << Keys({{Qt::Key_Right, None}}) << u"ab"_s << 2 << 2;
        // The selection covers 1 to 3 with the cursor at 1. Left only drops it and stays at 1; a
        // plain step from the cursor would end at 0.
        QTest::newRow("left ends a selection at its start")
            << u"abcd"_s << 3 << 1 << Keys({{Qt::Key_Left, None}}) << u"abcd"_s << 1 << 1;
        QTest::newRow("shift+right selects a cluster")
            << Emoji + u"x"_s << 0 << 0 << Keys({{Qt::Key_Right, Shift}}) << Emoji + u"x"_s << 0 << 4;
        QTest::newRow("shift+home selects to the start")
            << u"abc"_s << 2 << 2 << Keys({{Qt::Key_Home, Shift}}) << u"abc"_s << 2 << 0;
        QTest::newRow("home and end") << u"abc"_s << 1 << 1 << Keys({{Qt::Key_Home, None}}) << u"abc"_s << 0 << 0;
        // Shift+End selects "bc", so the typed letter replaces both and the cursor lands at 2.
        QTest::newRow("shift+end then typing")
            << u"abc"_s << 1 << 1 << Then(Keys({{Qt::Key_End, Shift}}), Typed(u"z"_s)) << u"az"_s << 2 << 2;
        // The stop is the start of "two" at 4, past the space, not the end of "one" at 3.
        QTest::newRow("ctrl+right goes to the next word")
            << u"one two three"_s << 0 << 0 << Keys({{Qt::Key_Right, Ctrl}}) << u"one two three"_s << 4 << 4;
        QTest::newRow("ctrl+left goes to the word's start")
            << u"one two three"_s << 9 << 9 << Keys({{Qt::Key_Left, Ctrl}}) << u"one two three"_s << 8 << 8;
        QTest::newRow("ctrl+a then backspace clears")
            << u"Bake bread"_s << 3 << 3 << Keys({{Qt::Key_A, Ctrl}, {Qt::Key_Backspace, None}}) << u""_s << 0 << 0;
        // One undo takes back all three typed letters together with the replacement, and the old
        // selection returns with its direction.
        QTest::newRow("undo brings back what typing replaced")
            << u"Lap 3"_s << 0 << 3 << Then(Typed(u"Run"_s), Keys({{Qt::Key_Z, Ctrl}})) << u"Lap 3"_s << 0 << 3;
        // The text goes "ab", "a", then empty, and each undo gives back one deletion. The Left
        // between them leaves no undo step of its own, and the last undo also puts the cursor back
        // at 2.
        QTest::newRow("undo twice") << u"ab"_s << 2 << 2
                                    << Keys({{Qt::Key_Backspace, None},
                                             {Qt::Key_Left, None},
                                             {Qt::Key_Delete, None},
                                             {Qt::Key_Z, Ctrl},
                                             {Qt::Key_Z, Ctrl}})
                                    << u"ab"_s << 2 << 2;
        QTest::newRow("redo after undo")
            << u"ab"_s << 2 << 2 << Keys({{Qt::Key_Backspace, None}, {Qt::Key_Z, Ctrl}, {Qt::Key_Z, Ctrl | Shift}})
            << u"a"_s << 1 << 1;
        // Cutting "bc" leaves "ad"; End moves to 2, and the paste there ends at 4.
        QTest::newRow("cut and paste back")
            << u"abcd"_s << 1 << 3 << Keys({{Qt::Key_X, Ctrl}, {Qt::Key_End, None}, {Qt::Key_V, Ctrl}}) << u"adbc"_s
            << 4 << 4;
        // End drops the selection before the paste, which would otherwise replace "ab" with
        // itself.
        QTest::newRow("copy keeps the text")
            << u"abcd"_s << 0 << 2 << Keys({{Qt::Key_C, Ctrl}, {Qt::Key_End, None}, {Qt::Key_V, Ctrl}}) << u"abcdab"_s
            << 6 << 6;
        QTest::newRow("enter and escape change nothing")
            << u"ab"_s << 1 << 1 << Keys({{Qt::Key_Return, None}, {Qt::Key_Escape, None}}) << u"ab"_s << 1 << 1;
        QTest::newRow("ctrl+letter types nothing")
            << u"ab"_s << 2 << 2 << Keys({{Qt::Key_B, Ctrl}}) << u"ab"_s << 2 << 2;
    }
    void editing()
    {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, cursor);
        QFETCH(QTestEventList, keys);
        QFETCH(QString, expected);
        QFETCH(int, expectedAnchor);
        QFETCH(int, expectedCursor);
        // Rows share one clipboard, so without this a paste could succeed on text that an earlier
        // row had copied.
        QGuiApplication::clipboard()->clear();
        Show(text);
        // The second argument is a position, not a length as in QLineEdit: 1 and 3 on "abcd"
        // select "bc".
        box->setSelection(anchor, cursor);
        keys.simulate(box);
        QCOMPARE(box->text(), expected);
        QCOMPARE(box->cursorPosition(), expectedCursor);
        // The anchor is worked out as the end of the selection where the cursor is not expected.
        // After shift+home from 2 the selection is 0 to 2 and the cursor 0, so the anchor is 2.
        // With no selection it is the cursor itself.
        QCOMPARE(box->hasSelectedText()
                     ? (box->selectionStart() == expectedCursor ? box->selectionEnd() : box->selectionStart())
                     : box->cursorPosition(),
                 expectedAnchor);
    }

    // Keys of other layouts type what their text says, whole clusters too.
    void typing_takesTheKeysText()
    {
        Show(u"Lap "_s);
        const QStringList keys = {u"\u0645"_s, u"\u0631"_s, u" "_s, u"\u8a08"_s, Emoji, Conjunct};
        // The key code is unknown on purpose, which leaves the event's text as the only source of
        // what to type.
        for (const QString &key : keys)
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, key, Qt::NoModifier);
        QCOMPARE(box->text(), u"Lap "_s + keys.join(QString()));
        // Two backspaces take the conjunct and then the emoji, seven units in all, and leave the
        // single letters before them.
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), u"Lap \u0645\u0631 \u8a08"_s);
    }

    void pasteOfAMegabyte_replacesTheSelectionAndUndoes()
    {
        const QString big = Repeated(QStringLiteral("the long way round "), 1024 * 1024);
        Show(QStringLiteral("Lap 3"));
        box->setSelection(0, 3);
        QGuiApplication::clipboard()->setText(big);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->text(), big + QStringLiteral(" 3"));
        QCOMPARE(box->cursorPosition(), big.size());
        // Selecting all and copying change no text, so the undo below must still reach the paste,
        // as one step.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), big + QStringLiteral(" 3"));
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box->text(), QStringLiteral("Lap 3"));
        // Undo restores the selection that the paste replaced, not just the text.
        QCOMPARE(box->selectedText(), QStringLiteral("Lap"));
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(box->text(), big + QStringLiteral(" 3"));
    }

    // Whatever the length of the text, a key shapes only a bounded stretch.
    void keyPress_laysOutABoundedStretch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("atStart");
        const qsizetype megabyte = 1024 * 1024;
        // Each piece mixes writing directions, joined clusters and a surrogate pair, so a stretch
        // cut out of the text can meet any of them.
        const QString scripts =
            QStringLiteral("Lap 3 \u0645\u0631\u062d\u0628\u0627 \u0928\u092e\u0938\u094d\u0924\u0947 "
                           "\u8a08\u6642 \U0001F3C1 ");
        QTest::newRow("1 Mi of Latin, at the end")
            << Repeated(QStringLiteral("the long way round "), megabyte) << false;
        QTest::newRow("1 Mi of Latin, at the start")
            << Repeated(QStringLiteral("the long way round "), megabyte) << true;
        QTest::newRow("1 Mi of mixed scripts, at the end") << Repeated(scripts, megabyte) << false;
        QTest::newRow("1 Mi of mixed scripts, at the start") << Repeated(scripts, megabyte) << true;
    }
    void keyPress_laysOutABoundedStretch()
    {
        QFETCH(QString, text);
        QFETCH(bool, atStart);
        Show(text);
        // Without this the cursor stays at the end, where a newly shown text leaves it.
        if (atStart)
            box->home(false);
        // Finishes the work left over from showing and moving, so that what is measured below
        // belongs to the key.
        QCoreApplication::processEvents();
        QTest::keyClick(box, Qt::Key_X);
        // Paints at once rather than on a later event, so the length is read after the box has
        // drawn the new text.
        box->repaint();
        QCOMPARE(box->text().size(), text.size() + 1);
        // The lower bound matters too: a length of zero would pass the limit without anything
        // having been laid out.
        QVERIFY2(box->LaidOutLength() > 0 && box->LaidOutLength() <= 4096,
                 qPrintable(QString::number(box->LaidOutLength())));
        // The cursor is drawn inside the box, not somewhere in the megabyte.
        QVERIFY(box->rect().contains(box->CursorRect().center()));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), text);
        QVERIFY(box->LaidOutLength() <= 4096);
    }

    // Clicking puts the cursor under the pointer; dragging selects.
    void mouse_placesTheCursorAndSelects()
    {
        Show(QStringLiteral("one two three"));
        box->home(false);
        QCoreApplication::processEvents();
        // Unit 4 is the "t" of "two", so its left edge is where the cursor should stand for
        // position 4.
        const QRect third = box->CharacterRect(4);
        QVERIFY(!third.isEmpty());
        // One pixel inside the left edge is nearer to the gap before the letter than to the one
        // after it.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(third.left() + 1, third.center().y()));
        QCOMPARE(box->cursorPosition(), 4);
        // The selection comes from a double click, which takes the whole word under the pointer,
        // units 4 to 7.
        QTest::mouseDClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(third.left() + 2, third.center().y()));
        QCOMPARE(box->selectedText(), QStringLiteral("two"));
    }

    void inputMethod_commitsAndAnswersWithABoundedStretch()
    {
        Show(Repeated(QStringLiteral("abc "), 100000));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u8a08\u6642"));
        QCoreApplication::sendEvent(box, &commit);
        QVERIFY(box->text().endsWith(QStringLiteral("abc \u8a08\u6642")));
        const QString around = box->inputMethodQuery(Qt::ImSurroundingText).toString();
        QVERIFY(around.size() <= platform::LineEdit::StretchBound);
        // This position counts from the start of the surrounding stretch, not of the whole text,
        // so it can index into around. The six units before it are the last "abc " and the two
        // committed characters.
        const int at = box->inputMethodQuery(Qt::ImCursorPosition).toInt();
        QCOMPARE(around.left(at).right(6), QStringLiteral("abc \u8a08\u6642"));
        QVERIFY(box->rect().contains(box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center()));

        // Composing shows after the cursor but changes no text.
        box->setText(QStringLiteral("ab"));
        const int before = box->CursorRect().x();
        const QString text = box->text();
        // This event carries only preedit text: the cursor moves right past it while text() stays
        // the same, until the commit below inserts the final character.
        QInputMethodEvent composing(QStringLiteral("けい"), {});
        QCoreApplication::sendEvent(box, &composing);
        QCOMPARE(box->text(), text);
        QVERIFY(box->CursorRect().x() > before);
        QInputMethodEvent done;
        done.setCommitString(QStringLiteral("計"));
        QCoreApplication::sendEvent(box, &done);
        QCOMPARE(box->text(), text + QStringLiteral("計"));
    }

    void accessibility_readsTheTextInStretches()
    {
        Show(QStringLiteral("Bake bread"));
        box->setAccessibleName(QStringLiteral("Event Name"));
        box->setSelection(0, 4);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(box);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::EditableText);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Event Name"));
        QVERIFY(face->state().editable);
        QAccessibleTextInterface *text = face->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 10);
        QCOMPARE(text->text(5, 10), QStringLiteral("bread"));
        // An end past the text is cut back to its length, 10, which leaves units 8 and 9.
        QCOMPARE(text->text(8, 99), QStringLiteral("ad"));
        QCOMPARE(text->cursorPosition(), 4);
        QCOMPARE(text->selectionCount(), 1);
        // Starting from -1 makes an answer that never fills in the range fail the comparison.
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, 4));
        QCOMPARE(text->textAtOffset(6, QAccessible::WordBoundary, &start, &end), QStringLiteral("bread"));
        QCOMPARE(std::pair(start, end), std::pair(5, 10));
    }

    // Far into a long name, a screen reader's word lookup answers with the
    // word there, counted from the start of the whole text.
    void accessibility_findsWordsFarIntoALongName()
    {
        const QString name = Repeated(QStringLiteral("abc "), 400000) + QStringLiteral("last word");
        Show(name);
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(box)->textInterface();
        QVERIFY(text);
        int start = -1, end = -1;
        // The name has 400009 units, so this is 400007, the "r" of "word", which runs from 400005
        // to 400009.
        const int offset = static_cast<int>(name.size()) - 2;
        QCOMPARE(text->textAtOffset(offset, QAccessible::WordBoundary, &start, &end), QStringLiteral("word"));
        QCOMPARE(std::pair(start, end), std::pair(offset - 2, offset + 2));
        // Unit 401 is the "b" of the "abc" that starts at 400. The gap between words counts as a
        // piece of its own, so what comes before is the space at 399.
        QCOMPARE(text->textBeforeOffset(401, QAccessible::WordBoundary, &start, &end), QStringLiteral(" "));
        QCOMPARE(std::pair(start, end), std::pair(399, 400));
    }

    void contextMenu_offersTheEditCommands()
    {
        // An empty clipboard is what turns Paste off in the expected list; Undo and Redo are off
        // because nothing has been edited yet.
        QGuiApplication::clipboard()->clear();
        Show(QStringLiteral("Bake bread"));
        box->setSelection(0, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(box, &event);
        // The menu is looked up among the box's children while still open, so handling the event
        // must not wait for the menu to close.
        auto *menu = box->findChild<QMenu *>();
        QVERIFY(menu);
        QStringList offered;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                offered << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        QCOMPARE(offered,
                 QStringList({u"&Undo (off)"_s, u"&Redo (off)"_s, u"Cu&t"_s, u"&Copy"_s, u"&Paste (off)"_s, u"Delete"_s,
                              u"Select All"_s}));
        // This index counts separators, unlike the list above: Undo, Redo, a separator, then Cut.
        QAction *cut = menu->actions().at(3);
        QCOMPARE(cut->shortcut(), QKeySequence(QKeySequence::Cut));
        cut->trigger();
        QCOMPARE(box->text(), QStringLiteral(" bread"));
        menu->close();
    }
};

TALLYVEX_TEST_MAIN(TestLineEdit)
#include "tst_lineedit.moc"
