/*
 * Stores a name, opens the timer window so that its name box restores it, and then asks the
 * program at PLAIN_BOX how a default line edit draws the same text. Both answers are lines of
 * glyph data, which go through one parser and are compared cluster by cluster. The name has to be
 * written before the window opens, and the plain program has to finish before its output is read.
 */
#include "tests/support/GlyphFonts.h"
#include "tests/support/IsolatedStore.h"
#include "tests/timer/TimerFixture.h"

#include <QProcess>

// A restored name in several scripts is drawn in the event name box with a
// real glyph for every character, and the other scripts come from the same
// font files that a plain Qt program picks for them: the box's own face
// (the layout's) draws Latin, and fontconfig's fallbacks the rest.
class TestFonts : public QObject
{
    Q_OBJECT
    TimerFixture fixture;

    struct Cluster {
        QString text, faces, glyphs;
    };

    // A line gives only where its cluster starts, so the end is the start of the next line, or the
    // end of the text for the last one. Offsets count UTF-16 units: in a text of 7 units, lines
    // starting at 4 and 6 give a two-unit emoji and one last letter.
    static QList<Cluster> Parse(const QString &text, const QStringList &lines)
    {
        QList<Cluster> clusters;
        for (const QString &line : lines) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() != 3)
                continue;
            const int start = fields[0].toInt();
            const int next = clusters.size() + 1 < lines.size()
                ? lines[clusters.size() + 1].section(u'\t', 0, 0).toInt()
                : int(text.size());
            clusters.append({text.mid(start, next - start), fields[1], fields[2]});
        }
        return clusters;
    }

    // The scripts that no Latin face carries, so the fallbacks draw them.
    static bool FromFallback(const QString &cluster)
    {
        // Decoding first joins surrogate pairs, so an emoji is tested as one code point; empty
        // text gives 0 and counts as not from a fallback.
        const char32_t first = cluster.toUcs4().value(0);
        switch (QChar::script(first)) {
        case QChar::Script_Arabic:
        case QChar::Script_Devanagari:
        case QChar::Script_Han:
            return true;
        default:
            return first >= 0x1F000; // emoji
        }
    }

private Q_SLOTS:
    void cleanup() { fixture.Close(); }

    void restoredName_drawsEveryScriptLikeAPlainQtProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Latin, Arabic, Devanagari, CJK, emoji")
            << QStringLiteral("Lap 3 \u0645\u0631\u062d\u0628\u0627 \u0928\u092e\u0938\u094d\u0924\u0947 "
                              "\u8a08\u6642\u5668 \U0001F3C1\U0001F600");
        QTest::newRow("scripts side by side without blanks") << QStringLiteral("A\u0628\u0915\u4e2d\U0001F680z");
    }
    void restoredName_drawsEveryScriptLikeAPlainQtProgram()
    {
        QFETCH(QString, name);
        QVERIFY(settings::WriteSetting(settings::EventNameSection, settings::EntryKey, name));
        fixture.Open();
        QLineEdit *text1 = fixture.Text1();
        QCOMPARE(text1->text(), name);
        const QList<Cluster> box = Parse(name, testsupport::GlyphFonts(text1->text(), text1->font()));

        QProcess plain;
        plain.start(QStringLiteral(PLAIN_BOX), {name});
        QVERIFY(plain.waitForFinished(30000));
        QCOMPARE(plain.exitCode(), 0);
        const QList<Cluster> other =
            Parse(name, QString::fromUtf8(plain.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts));

        QCOMPARE(box.size(), other.size());
        int compared = 0;
        for (qsizetype i = 0; i < box.size(); ++i) {
            const QString where = QStringLiteral("\"%1\" at %2").arg(box[i].text).arg(i);
            for (const Cluster &side : {box[i], other[i]}) {
                // Glyph 0 is what a font draws for a character it lacks; splitting at commas keeps
                // a glyph such as 10 from matching.
                QVERIFY2(!side.glyphs.isEmpty() && !side.glyphs.split(u',').contains(QStringLiteral("0")),
                         qPrintable(where + QStringLiteral(" has a missing glyph in ") + side.faces));
            }
            // Latin faces are not compared, because the layout's font and the default one may
            // differ there.
            if (FromFallback(box[i].text)) {
                QVERIFY2(box[i].faces == other[i].faces,
                         qPrintable(where + QStringLiteral(": the box draws it in ") + box[i].faces +
                                    QStringLiteral(", a plain Qt program in ") + other[i].faces));
                ++compared;
            }
        }
        // Without a single fallback cluster the loop would have compared no faces and still
        // passed.
        QVERIFY(compared > 0);
        qInfo() << "first and last face in the box:" << box.first().faces << box.last().faces;
    }
};

TALLYVEX_TEST_MAIN(TestFonts)
#include "tst_fonts.moc"
