// The INI codec against QSettings itself: the files QSettings writes and
// how it reads files written by hand.
#include "settings/IniText.h"
#include "settings/SettingsFile.h"
#include "tests/support/IsolatedStore.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace settings;

namespace {

// One change, as "set <section>/<key>=<value>" or "remove <section>/<key>".
struct Change {
    // False means the key is removed, and value is then left empty and unread.
    bool set;
    QString section, key, value;
};

// Set and Unset keep the rows below short and make sure the flag and the value agree.
Change Set(const QString &section, const QString &key, const QString &value) { return {true, section, key, value}; }
Change Unset(const QString &section, const QString &key) { return {false, section, key, {}}; }

// The two entries the tests change, both under key 1. The blank in the name's section matters:
// QSettings writes that header as [Event%20Name], while a hand edit may spell it with a plain
// blank.
const QString Name = QStringLiteral("Event Name"), Count = QStringLiteral("Instances"), Key = QStringLiteral("1");

} // namespace

// Lets a list of changes be a column of test data, which QTest stores and fetches through the
// meta-type system.
Q_DECLARE_METATYPE(QList<Change>)

class TestIniText : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the files f1.conf, f2.conf and so on, across all tests of the run.
    int m_files = 0;

    // A fresh name each time: QSettings keeps what it read of a file.
    QString NewFile(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("f%1.conf").arg(++m_files));
        QFile file(path);
        // A short write is fatal as well: a truncated file would make the later comparison judge
        // bytes the test never meant.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // A file that can't be opened reads as empty rather than stopping the test, so the comparison
    // that follows has to show it.
    static QByteArray ReadAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Section and key are joined into the one path QSettings uses. An empty section gives "/top",
    // which QSettings tidies to "top", a key of its general section.
    static void Apply(QSettings &qt, const QList<Change> &changes)
    {
        for (const Change &c : changes)
            c.set ? qt.setValue(c.section + u'/' + c.key, c.value) : qt.remove(c.section + u'/' + c.key);
    }

    // The same list in the same order as for QSettings, so any difference in the result comes from
    // the codec and not from the calls.
    static void Apply(IniText &ours, const QList<Change> &changes)
    {
        for (const Change &c : changes)
            c.set ? ours.SetValue(c.section, c.key, c.value) : ours.Remove(c.section, c.key);
    }

    // Every key QSettings reads from the bytes, each value as text.
    QMap<QString, QString> QtReads(const QByteArray &bytes)
    {
        // Keys come back as "section/key", while those of the general section carry no prefix. The
        // maps built here are compared whole, so a key lost or gained anywhere in a file shows.
        QSettings qt(NewFile(bytes), QSettings::IniFormat);
        QMap<QString, QString> values;
        for (const QString &key : qt.allKeys()) {
            // There, but QSettings cannot be asked for it: it would look up
            // the key with its slashes tidied.
            if (key.isEmpty() || key.startsWith(u'/') || key.endsWith(u'/') || key.contains(QStringLiteral("//")))
                continue;
            const QVariant value = qt.value(key);
            // QSettings splits a value at its unquoted commas and returns a list. Joined with a
            // comma and a blank, 1=a, b,c becomes "a, b, c", which is the text IniText has to give
            // for the same line.
            values[key] = value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QVariantList
                ? value.toStringList().join(QStringLiteral(", "))
                : value.toString();
        }
        return values;
    }

    // The bytes QSettings writes for a file of these values, after the changes.
    QByteArray QtWrites(const QList<Change> &before, const QList<Change> &changes)
    {
        // Two files are needed. The first is written from nothing; its bytes are then copied under
        // a new name, so that the changes are made by a QSettings that has read them from disk, as
        // IniText does with its input.
        const QString first = NewFile({});
        {
            // The block matters: QSettings writes its pending changes when it is destroyed, so the
            // file is complete only after the closing brace.
            QSettings qt(first, QSettings::IniFormat);
            Apply(qt, before);
        }
        const QString path = NewFile(ReadAll(first));
        {
            // Destroyed before the read below for the same reason. With no changes the file stays
            // as it was copied, which is how the test gets its starting bytes.
            QSettings qt(path, QSettings::IniFormat);
            Apply(qt, changes);
        }
        return ReadAll(path);
    }

    // The usual store file: a count of 2 and the given name.
    static QList<Change> WithName(const QString &name) { return {Set(Count, Key, QStringLiteral("2")), Set(Name, Key, name)}; }

private Q_SLOTS:
    // Runs before the other tests, and its failure ends the run, so none of them tries to write
    // into a folder that was never made.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Written from nothing or changed, a file QSettings wrote comes out as
    // the bytes QSettings writes, and reads back as QSettings reads it.
    void sameBytesAsQSettings_data()
    {
        QTest::addColumn<QList<Change>>("before");
        QTest::addColumn<QList<Change>>("changes");
        // Names that put the writer to the test: blanks at the ends, characters with a meaning in
        // the format, a leading @, control characters, a nul, text outside ASCII, and text that
        // only looks like an escape or a header. The split literals keep C++ from reading the next
        // letter as part of a hex escape: "\x01" followed by "a" in one piece would be the single
        // character 0x1a. The names with a nul are given with their length, since the text would
        // otherwise end there.
        const QStringList names = {
            QStringLiteral("Marathon"),
            QStringLiteral("  split time  "),
            QStringLiteral("   "),
            QStringLiteral("a=b; c # d [e] \\f"),
            QStringLiteral("\"quoted\" and 'single'"),
            QStringLiteral("one, two,three"),
            QStringLiteral("@Variant(abc)"),
            QStringLiteral("@String(x)"),
            QStringLiteral("@@twice"),
            QStringLiteral("tab\there\nline\x01"
                           "a\x1f"
                           "9\r\a\b\f\v"),
            QString(reinterpret_cast<const QChar *>(u"a\0b3"), 4),
            QString(reinterpret_cast<const QChar *>(u"\0"), 1),
            QString::fromUtf8("Zeitmessung f\u00fcr \u00c4rzte \u2013 \u8a08\u6642 \U0001F3C3"),
            QStringLiteral("a\x7f"
                           "b"),
            QStringLiteral("ends in a backslash\\"),
            QStringLiteral("\\x41 \\101 %20"),
            QStringLiteral("[Instances]"),
            QString(),
        };
        // Every name is written twice, into an empty file and over an old value, since inserting a
        // line and replacing a value are different work. The name is percent-encoded so that
        // control characters don't end up in the row's title.
        for (const QString &name : names) {
            QTest::addRow("new file, name %s", name.toUtf8().toPercentEncoding().constData()) << QList<Change>{} << WithName(name);
            QTest::addRow("name changed to %s", name.toUtf8().toPercentEncoding().constData())
                << WithName(QStringLiteral("old")) << QList<Change>{Set(Name, Key, name)};
        }
        // Neighbours that must survive: a key with a slash inside its section, a section called
        // general, which QSettings has to tell apart from its own general section, and a key with
        // no section. This list is used only as the state before, so QSettings writes it and
        // IniText only has to carry it through.
        const QList<Change> others = {Set(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("1")),
                                      Set(Name, Key, QStringLiteral("x")),
                                      Set(QStringLiteral("B"), QStringLiteral("b/c"), QStringLiteral("2")),
                                      Set(QStringLiteral("general"), QStringLiteral("g"), QStringLiteral("3")),
                                      Set(QString(), QStringLiteral("top"), QStringLiteral("4"))};
        QTest::newRow("the name removed, the last section") << WithName(QStringLiteral("x")) << QList<Change>{Unset(Name, Key)};
        QTest::newRow("the name removed, the first section")
            << QList<Change>{Set(Name, Key, QStringLiteral("x")), Set(Count, Key, QStringLiteral("2"))}
            << QList<Change>{Unset(Name, Key)};
        QTest::newRow("the name removed among others") << others << QList<Change>{Unset(Name, Key)};
        QTest::newRow("both removed") << WithName(QStringLiteral("x")) << QList<Change>{Unset(Name, Key), Unset(Count, Key)};
        // The others hold no count, so the right answer is the same file, byte for byte.
        QTest::newRow("a key that is not there removed") << others << QList<Change>{Unset(Count, Key)};
        // Removing 1 takes 1/sub along, as QSettings treats a key as the parent of the keys below
        // it. Nothing is then left under the name, and its header must go too.
        QTest::newRow("a key below the name removed with it")
            << QList<Change>{Set(Name, Key, QStringLiteral("x")), Set(Name, QStringLiteral("1/sub"), QStringLiteral("y")),
                             Set(Count, Key, QStringLiteral("2"))}
            << QList<Change>{Unset(Name, Key)};
        // Key 2 is neither 1 nor below it, so it stays and keeps the section header in place.
        QTest::newRow("a key of its own left in the section")
            << QList<Change>{Set(Name, Key, QStringLiteral("x")), Set(Name, QStringLiteral("2"), QStringLiteral("y"))}
            << QList<Change>{Unset(Name, Key)};
        // The key has to join the section that is already there instead of opening a second one
        // with the same name.
        QTest::newRow("a new key in a section that has one")
            << QList<Change>{Set(Name, QStringLiteral("2"), QStringLiteral("y")), Set(Count, Key, QStringLiteral("2"))}
            << QList<Change>{Set(Name, Key, QStringLiteral("x"))};
        QTest::newRow("set among others") << others << QList<Change>{Set(Count, Key, QStringLiteral("5")), Set(Name, Key, QStringLiteral("y"))};
        // The removal empties the section and the next change needs it again, so the codec must be
        // able to go on from its own half-done state.
        QTest::newRow("removed, then set again")
            << WithName(QStringLiteral("x")) << QList<Change>{Unset(Name, Key), Set(Name, Key, QStringLiteral("y"))};
        QTest::newRow("cleared and counted, as at a close")
            << others << QList<Change>{Unset(Name, Key), Set(Count, Key, QStringLiteral("0"))};
    }
    void sameBytesAsQSettings()
    {
        QFETCH(QList<Change>, before);
        QFETCH(QList<Change>, changes);
        // Both sides start from these bytes: IniText parses them here, and the expected result is
        // made from the same list of values.
        const QByteArray original = QtWrites(before, {});
        std::optional<IniText> ours = IniText::Parse(original);
        QVERIFY2(ours, original.constData());
        Apply(*ours, changes);
        const QByteArray expected = QtWrites(before, changes);
        QCOMPARE(ours->ToBytes(), expected);
        // Each key is checked against the final file, not against its own change. In the row that
        // removes a key and sets it again, both changes therefore expect the new value. A key
        // missing from the file must give no value, which is not the same as an empty one.
        for (const Change &c : changes)
            QCOMPARE(ours->Value(c.section, c.key), QtReads(expected).contains(c.section + u'/' + c.key)
                         ? std::optional<QString>(QtReads(expected).value(c.section + u'/' + c.key))
                         : std::nullopt);
    }

    // A file edited by hand reads as QSettings reads it, and a change keeps
    // everything else as it was, comments and line ends included.
    void handEdits_data()
    {
        // Each row holds a file, the changes and the exact bytes that must come out. Most rows
        // change the name or the count and leave the rest to prove that it wasn't touched.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<Change>>("changes");
        QTest::addColumn<QByteArray>("after");
        const QList<Change> set = {Set(Name, Key, QStringLiteral("new"))};
        const QList<Change> unset = {Unset(Name, Key)};
        const QList<Change> count = {Set(Count, Key, QStringLiteral("3"))};
        // The change is to the count, so the list line stays as typed, with its uneven blanks, and
        // isn't rewritten in the form QSettings would choose.
        QTest::newRow("a bare list") << QByteArray("[Event%20Name]\n1=a, b,c\n") << count
                                     << QByteArray("[Event%20Name]\n1=a, b,c\n\n[Instances]\n1=3\n");
        // The value runs from the opening quote to the last escape. All of it is replaced, while
        // the blank and the comment behind it stay.
        QTest::newRow("quotes and escapes") << QByteArray("; mine\n[Event%20Name]\n1=\"  x, y  \" \\x41\\102 ; note\n")
                                            << set << QByteArray("; mine\n[Event%20Name]\n1=new ; note\n");
        QTest::newRow("a doubled @ and an @ alone") << QByteArray("[Event%20Name]\n1=@@home\n2=@home\n") << count
                                                    << QByteArray("[Event%20Name]\n1=@@home\n2=@home\n\n[Instances]\n1=3\n");
        // The blanks between the = and the value go with the old value; those before the = and at
        // the end of the line stay.
        QTest::newRow("blanks around the =") << QByteArray("[Event%20Name]\n 1 =  x  \n") << set
                                             << QByteArray("[Event%20Name]\n 1 =new  \n");
        // The header means the same section as [Event%20Name], so it must be found and kept as
        // spelled, and the new value must leave the CRLF after it alone.
        QTest::newRow("the section spelled by hand") << QByteArray("[Event Name]\r\n1=x\r\n[Other]\r\nk=v\r\n") << set
                                                     << QByteArray("[Event Name]\r\n1=new\r\n[Other]\r\nk=v\r\n");
        QTest::newRow("lines ending in a lone CR") << QByteArray("[Instances]\r1=2\r[Event%20Name]\r1=x\r") << unset
                                                   << QByteArray("[Instances]\r1=2\r");
        // A backslash before a line break joins the next line to the value. Both lines are
        // replaced; leaving the second would make it a line without an =.
        QTest::newRow("a continued line") << QByteArray("[Event%20Name]\n1=long \\\n  name\nk=v\n") << set
                                          << QByteArray("[Event%20Name]\n1=new\nk=v\n");
        QTest::newRow("a quoted line break") << QByteArray("[Event%20Name]\n1=\"two\nlines\"\n") << unset << QByteArray("");
        // QSettings reads the later of two equal keys, so that is the one to change. Changing the
        // first would have no effect on what is read.
        QTest::newRow("a section twice: the later key counts")
            << QByteArray("[Event%20Name]\n1=first\n[A]\na=1\n[Event%20Name]\n1=second\n") << set
            << QByteArray("[Event%20Name]\n1=first\n[A]\na=1\n[Event%20Name]\n1=new\n");
        // Here both must go: with only the later one removed, the earlier would come back as the
        // name. The blank lines that set the sections apart go with them.
        QTest::newRow("a section twice: both go")
            << QByteArray("[Event%20Name]\n1=first\n\n[A]\na=1\n\n[Event%20Name]\n1=second\n") << unset
            << QByteArray("[A]\na=1\n");
        // A section without keys normally loses its header, but not while a comment still stands
        // under it.
        QTest::newRow("a comment kept in an emptied section") << QByteArray("[Event%20Name]\n; keep me\n1=x\n[A]\na=1\n")
                                                              << unset << QByteArray("[Event%20Name]\n; keep me\n[A]\na=1\n");
        QTest::newRow("comments of both kinds") << QByteArray("# top\n;top\n[Instances]\n1=2 ;two\n# end\n") << count
                                                << QByteArray("# top\n;top\n[Instances]\n1=3 ;two\n# end\n");
        QTest::newRow("a key in the general section") << QByteArray("top=1\n[General]\ng=2\n") << count
                                                      << QByteArray("top=1\n[General]\ng=2\n\n[Instances]\n1=3\n");
        // The last line is ended first, then a blank line is put before the new section. Without
        // that break the header would run on from the value.
        QTest::newRow("no line break at the end") << QByteArray("[A]\na=1") << count << QByteArray("[A]\na=1\n\n[Instances]\n1=3\n");
        // Event%20Name sorts before Instances, so the new section goes to the front, and the
        // unfinished last line needs no break added.
        QTest::newRow("a comment at the end") << QByteArray("[Instances]\n1=2\n; end") << set
                                              << QByteArray("[Event%20Name]\n1=new\n\n[Instances]\n1=2\n; end");
        // The backslash swallows the first line break, the second ends the value, and the third
        // makes the usual blank line. With fewer breaks the header would sit too close or become
        // part of the value of a.
        QTest::newRow("a backslash at the end") << QByteArray("[A]\na=1\\") << count << QByteArray("[A]\na=1\\\n\n\n[Instances]\n1=3\n");
        // One break fewer than for a new section: the first is swallowed by the backslash, the
        // second ends the value, and 1=3 follows without a blank line.
        QTest::newRow("a new key after a backslash at the end") << QByteArray("[Instances]\n0=1\\") << count
                                                                << QByteArray("[Instances]\n0=1\\\n\n1=3\n");
        // The CR at the end and the first added LF become one CRLF, which the backslash swallows
        // whole. A second LF is therefore still needed to end the value.
        QTest::newRow("a new key after a backslash and a CR at the end") << QByteArray("[Instances]\n0=1\\\r") << count
                                                                       << QByteArray("[Instances]\n0=1\\\r\n\n1=3\n");
        QTest::newRow("a new key before one that sorts after it") << QByteArray("[Instances]\n0=a\n2=b\n") << count
                                                                  << QByteArray("[Instances]\n0=a\n1=3\n2=b\n");
        QTest::newRow("a new section before one that sorts after it")
            << QByteArray("[A]\na=1\n\n[Z]\nz=1\n") << count << QByteArray("[A]\na=1\n\n[Instances]\n1=3\n\n[Z]\nz=1\n");
        // The mark has to stay the very first thing in the file and must not hide the header right
        // behind it.
        QTest::newRow("a byte order mark") << QByteArray("\xef\xbb\xbf[Instances]\n1=2\n") << count
                                           << QByteArray("\xef\xbb\xbf[Instances]\n1=3\n");
        QTest::newRow("only comments") << QByteArray("; nothing\n") << count << QByteArray("; nothing\n[Instances]\n1=3\n");
        // The header is there without keys. The new key goes directly under it, and no second
        // [Instances] is opened.
        QTest::newRow("an empty section header") << QByteArray("[Instances]\n\n[A]\na=1\n") << count
                                                 << QByteArray("[Instances]\n1=3\n\n[A]\na=1\n");
        // A backslash in a key stands for the slash of the path, so this key outside any section
        // is the same entry as 1 under [Instances]. It must be changed where it is.
        QTest::newRow("a key reached through another section")
            << QByteArray("Instances\\1=7\n[A]\na=1\n") << count << QByteArray("Instances\\1=3\n[A]\na=1\n");
    }
    void handEdits()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<Change>, changes);
        QFETCH(QByteArray, after);
        std::optional<IniText> ours = IniText::Parse(file);
        QVERIFY(ours);
        // Starts as what QSettings reads of the file and is then changed by hand along with the
        // text, to serve as the expected answer at the end.
        QMap<QString, QString> read = QtReads(file);
        // The path is split at its first slash to get the section back, as IniText takes section
        // and key apart.
        for (const QString &key : {Name + u'/' + Key, Count + u'/' + Key})
            QCOMPARE(ours->Value(key.section(u'/', 0, 0), Key),
                     read.contains(key) ? std::optional<QString>(read.value(key)) : std::nullopt);
        Apply(*ours, changes);
        QCOMPARE(ours->ToBytes(), after);
        for (const Change &c : changes)
            c.set ? void(read[c.section + u'/' + c.key] = c.value) : void(read.remove(c.section + u'/' + c.key));
        // The bytes alone could match a wrong expectation in a row, so QSettings also has to read
        // the result as the old values plus the changes, with nothing else altered.
        QCOMPARE(QtReads(ours->ToBytes()), read);
    }

    // QSettings drops a byte order mark first in what it decodes of a value,
    // so that one is written as an escape: the name reads back whole.
    void byteOrderMarkFirst_readsBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << QStringLiteral("\uFEFFx");
        // The tab is written as an escape and the decoder starts afresh after it, so the mark is
        // again first in its stretch and must be escaped too.
        QTest::newRow("after an escape") << QStringLiteral("\t\uFEFFx");
        QTest::newRow("after a blank, quoted") << QStringLiteral(" \uFEFFx");
        // Escaping only the first would leave the second at the start of the next stretch, where
        // it would be dropped.
        QTest::newRow("twice") << QStringLiteral("\uFEFF\uFEFF");
    }
    void byteOrderMarkFirst_readsBack()
    {
        QFETCH(QString, name);
        std::optional<IniText> ours = IniText::Parse({});
        ours->SetValue(Name, Key, name);
        // Both readers are asked, since an escape that only one of them understands would not do.
        QCOMPARE(QtReads(ours->ToBytes()).value(Name + u'/' + Key), name);
        QCOMPARE(IniText::Parse(ours->ToBytes())->Value(Name, Key), name);
    }

    // Damaged: not text QSettings could have written, or a value QSettings
    // would decode as something other than text, however it is spelled.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // True means that Parse must refuse the file.
        QTest::addColumn<bool>("damaged");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("as Qt writes it") << QByteArray("[Event%20Name]\n1=\"  x  \"\n\n[Instances]\n1=2\n") << false;
        QTest::newRow("comments and crlf") << QByteArray("; c\r\n# d\r\n[a]\r\nk=v\r\n") << false;
        QTest::newRow("utf-8 value") << QByteArray("[a]\nk=f\xc3\xbcr\n") << false;
        QTest::newRow("zeros") << QByteArray(64, '\0') << true;
        // The length is given because the literal holds a nul: without it the array would end
        // after k=x and the row would test a harmless file.
        QTest::newRow("a nul in a value") << QByteArray("[a]\nk=x\0y\n", 10) << true;
        QTest::newRow("cut in a header") << QByteArray("[Instances]\n1=2\n[Event%2") << true;
        QTest::newRow("line without equals") << QByteArray("[a]\ngarbage\n") << true;
        QTest::newRow("invalid utf-8") << QByteArray("[a]\nk=\xff\xfe\n") << true;
        QTest::newRow("utf-8 cut at the end") << QByteArray("[a]\nk=f\xc3") << true;
        QTest::newRow("invalid utf-8 in a comment") << QByteArray("; \xc0\xaf\n[a]\nk=v\n") << true;
        QTest::newRow("control character") << QByteArray("[a]\nk=\x07\n") << true;
        QTest::newRow("a quote left open to the end") << QByteArray("[a]\nk=\"x\n[b]\nj=y\n") << true;
        QTest::newRow("a variant") << QByteArray("[a]\nk=@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)\n") << true;
        QTest::newRow("a date") << QByteArray("[a]\nk=@DateTime(x)\n") << true;
        QTest::newRow("a byte array") << QByteArray("[a]\nk=@ByteArray(x)\n") << true;
        QTest::newRow("a rectangle") << QByteArray("[a]\nk=@Rect(1 2 3 4)\n") << true;
        QTest::newRow("a size") << QByteArray("[a]\nk=@Size(1 2)\n") << true;
        QTest::newRow("a point") << QByteArray("[a]\nk=@Point(1 2)\n") << true;
        QTest::newRow("an invalid value") << QByteArray("[a]\nk=@Invalid()\n") << true;
        QTest::newRow("a variant, quoted") << QByteArray("[a]\nk=\"@Variant(x)\"\n") << true;
        QTest::newRow("a variant after blanks and a quote") << QByteArray("[a]\nk=  \"\"  @Variant(x)\n") << true;
        QTest::newRow("a variant in a list") << QByteArray("[a]\nk=x, @Variant(x)\n") << true;
        // Hex 40 is 64, the code of @, and so is octal 100 in the next row. The type has to be
        // looked for in the decoded value, not in the bytes as spelled.
        QTest::newRow("a variant's @ escaped in hex") << QByteArray("[a]\nk=\\x40Variant(x)\n") << true;
        QTest::newRow("a variant's @ escaped in octal") << QByteArray("[a]\nk=\\100Variant(x)\n") << true;
        QTest::newRow("a variant's name escaped") << QByteArray("[a]\nk=@\\x56\\x61riant(x)\n") << true;
        // A hex escape takes in every hex digit that follows. The a of "ariant" is one, so this
        // reads as the single character 0x56a and no type name results. In the row before, the V
        // is safe because a backslash follows it.
        QTest::newRow("a hex escape that runs on past the name") << QByteArray("[a]\nk=@\\x56ariant(x)\n") << false;
        QTest::newRow("a variant's name split by quotes") << QByteArray("[a]\nk=@\"Var\"iant(x)\n") << true;
        // The unknown escape adds nothing to the value, so the @ still comes first.
        QTest::newRow("an escape that gives nothing, then a variant") << QByteArray("[a]\nk=\\z@Variant(x)\n") << true;
        // The lone CR ends the line, which makes 1 a key of its own with a variant as its value.
        QTest::newRow("a variant after a lone CR") << QByteArray("[a]\nk=x\r1=@Variant(x)\n") << true;
        QTest::newRow("a variant on a continued line") << QByteArray("[a]\nk=\\\n@Variant(=)\n") << true;
        QTest::newRow("a variant split across a continued line") << QByteArray("[a]\nk=@Var\\\r\niant(x)\n") << true;
        // A # doesn't hide a line that holds an =, so the value is judged; the row further down
        // with a ; in front shows the opposite.
        QTest::newRow("a variant in a key after a #") << QByteArray("[a]\n# k=@Variant(x)\n") << true;
        QTest::newRow("a string that begins with @, as Qt writes it") << QByteArray("[a]\nk=@@Variant(x)\n") << false;
        // The first item has its @ in the middle, and in the second the comma is inside quotes, so
        // no item begins at @Variant.
        QTest::newRow("a string with @ in it") << QByteArray("[a]\nk=bob@work, \"x,@Variant(y)\"\n") << false;
        // The blank is quoted and so belongs to the value, which then doesn't begin with @.
        // Unquoted blanks, as in an earlier row, are skipped.
        QTest::newRow("a quoted blank before the @") << QByteArray("[a]\nk=\" @Variant(x)\"\n") << false;
        // The digits run on to 0x400, a different character from @.
        QTest::newRow("a hex escape past @") << QByteArray("[a]\nk=\\x400Variant(x)\n") << false;
        QTest::newRow("a string with a nul, as Qt writes it") << QByteArray("[a]\nk=@String(a\\0b)\n") << false;
        QTest::newRow("a string of @ and a tab, as Qt writes it") << QByteArray("[a]\nk=@@\\tx, y\n") << false;
        QTest::newRow("an @ word that is no type") << QByteArray("[a]\nk=@home(x)\n") << false;
        QTest::newRow("a variant in a comment") << QByteArray("[a]\n; k=@Variant(x)\nk=v ; @Variant(x)\n") << false;
        // The items of a list are judged one by one; a plain first item doesn't clear the rest.
        QTest::newRow("a plain string, then a variant in a list") << QByteArray("[a]\nk=@@x, @Variant(y)\n") << true;
    }
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        QCOMPARE(!IniText::Parse(bytes).has_value(), damaged);
    }

    // Files at the size cap made to be slow to read: each is read and
    // changed in one pass, not once for every line or every escape.
    void slowFilesAtTheCap_readAndChanged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The 64 bytes kept back leave space for the headers and line ends here and for the
        // entries the test puts in front.
        const qsizetype room = FileCap - 64;
        // Three bytes to an escape, so room / 3 of them fill the file with one key. The next row
        // does the same with escapes of six bytes.
        QTest::newRow("a key of escapes") << "[x]\n" + QByteArray("%41").repeated(room / 3) + "=1\n";
        QTest::newRow("a section of escapes") << "[" + QByteArray("%U0061").repeated(room / 6) + "]\n";
        // Half the space is the section's name and half is lines of three bytes. Handling the name
        // again for each line would cost the product of the two.
        QTest::newRow("a long section of many lines")
            << "[" + QByteArray(room / 2, 'a') + "]\n" + QByteArray("a=\n").repeated(room / 6);
        QTest::newRow("a value of many items") << "[x]\n1=" + QByteArray(room, ',') + "\n";
    }
    void slowFilesAtTheCap_readAndChanged()
    {
        QFETCH(QByteArray, bytes);
        std::optional<IniText> text = IniText::Parse("[Event%20Name]\n1=kept\n\n" + bytes);
        QVERIFY(text);
        QCOMPARE(text->Value(Name, Key), QStringLiteral("kept"));
        text->SetValue(Count, Key, QStringLiteral("3"));
        text->Remove(Name, Key);
        QCOMPARE(text->Value(Count, Key), QStringLiteral("3"));
        QCOMPARE(text->Value(Name, Key), std::nullopt);
        // The name's section is gone and "[Instances]\n1=3\n\n" stands in its place: 12 bytes for
        // the header line, 4 for the entry and 1 for the blank line. The size is compared first
        // because a mismatch there prints two numbers.
        QCOMPARE(text->ToBytes().size(), bytes.size() + 17);
        // QVERIFY rather than QCOMPARE, so that a failure doesn't try to print a file of this
        // size.
        QVERIFY(text->ToBytes() == "[Instances]\n1=3\n\n" + bytes);
    }

    // Files made of the pieces hand edits and QSettings are made of, read
    // and changed here and by QSettings: both read every key the same.
    // TALLYVEX_TEST_SEED replays a run.
    void randomFiles_readAsQSettings()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TALLYVEX_TEST_SEED")
            ? quint32(qEnvironmentVariableIntValue("TALLYVEX_TEST_SEED"))
            : QRandomGenerator::global()->generate();
        qInfo("seed %u (TALLYVEX_TEST_SEED replays it)", seed);
        // Every choice below is drawn from this one generator, so adding or reordering a draw
        // changes all the files a given seed leads to.
        QRandomGenerator random(seed);
        // Whole headers and entries sit beside loose and unfinished parts, so that a fair share of
        // the files is good text and the rest of the time the pieces meet in odd ways. The line
        // feed is listed twice to come up more often.
        static const char *const pieces[] = {
            "[Instances]", "[Event%20Name]", "[Event Name]", "[general]", "[%General]", "[A]", "1", "2", "k", " ", "\t",
            "=", "\n", "\n", "\r", "\r\n", "\\", "\"", ",", ";", "#", "@", "@@", "x", "%20", "%U0041", "\\x41",
            "\\101", "\\n", "Instances\\1", "@String(", ")", "\xc3\xbc", "\\x", "\\0", "1=", "1=a, b"};
        int compared = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray file;
            // Between 1 and 29 pieces, as the upper bound is left out.
            for (int n = random.bounded(1, 30); n > 0; --n)
                file += pieces[random.bounded(int(std::size(pieces)))];
            std::optional<IniText> ours = IniText::Parse(file);
            // A refused file has no values to compare; what must be refused is the matter of the
            // damaged rows.
            if (!ours)
                continue;
            ++compared;
            QMap<QString, QString> read = QtReads(file);
            for (const QString &section : {Name, Count})
                QCOMPARE(ours->Value(section, Key),
                         read.contains(section + u'/' + Key) ? std::optional<QString>(read.value(section + u'/' + Key)) : std::nullopt);
            // The value holds a comma, quotes and a blank at the end, so writing it takes both
            // quoting and escapes.
            const Change change = random.bounded(2) ? Set(random.bounded(2) ? Name : Count, Key, QStringLiteral("v, \"w\" "))
                                                    : Unset(random.bounded(2) ? Name : Count, Key);
            Apply(*ours, {change});
            const QString changed = change.section + u'/' + Key;
            if (change.set)
                read[changed] = change.value;
            else // with the keys below it, as QSettings removes them
                read.removeIf([&](auto entry) { return entry.key() == changed || entry.key().startsWith(changed + u'/'); });
            const QByteArray bytes = ours->ToBytes();
            // Checked before the comparison, so that output the codec itself would refuse is
            // reported as such.
            QVERIFY2(IniText::Parse(bytes), bytes.toPercentEncoding().constData());
            // The whole map is compared, and a failure shows the file before and after,
            // percent-encoded so that line ends and control bytes can be seen.
            QVERIFY2(QtReads(bytes) == read, (file.toPercentEncoding() + " -> " + bytes.toPercentEncoding()).constData());
        }
        qInfo("%d of the files were good text, and compared", compared);
    }
};

TALLYVEX_TEST_GUILESS_MAIN(TestIniText)
#include "tst_initext.moc"
