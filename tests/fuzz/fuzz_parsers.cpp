// The store's pure parts and the elapsed-time text, in memory, many thousands
// of inputs a second: the same bytes as a settings file, as an event name and
// as a duration. Beyond not crashing, each answer must keep the rules the
// rest of the program builds on.
#include "settings/IniText.h"
#include "settings/Paths.h"
#include "timer/ElapsedClock.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace settings;

namespace {

void Check(bool rule)
{
    if (!rule)
        std::abort();
}

// A blank line more changes nothing; a good file stays good with a section
// after it.
void JudgeIni(const QByteArray &bytes)
{
    const bool good = IniText::Parse(bytes).has_value();
    Check(IniText::Parse(bytes + '\n').has_value() == good);
    if (good)
        Check(IniText::Parse(bytes + "\n[Instances]\n1=2\n").has_value());
}

// What the codec writes it reads back as it was, and what it does to one
// entry leaves the other as it read it.
void Change(IniText text, const QString &section, const QString &other, const QString &value)
{
    const std::optional<QString> kept = text.Value(other, EntryKey);
    text.SetValue(section, EntryKey, value);
    std::optional<IniText> back = IniText::Parse(text.ToBytes());
    Check(back && back->Value(section, EntryKey) == value && back->Value(other, EntryKey) == kept);
    back->Remove(section, EntryKey);
    const std::optional<IniText> removed = IniText::Parse(back->ToBytes());
    Check(removed && !removed->Value(section, EntryKey) && removed->Value(other, EntryKey) == kept);
}

// The same bytes as an event name, beside the count, in a fresh file and
// in the file they make.
void RoundTrip(const QByteArray &bytes)
{
    const QString value = QString::fromUtf8(bytes);
    const std::optional<IniText> empty = IniText::Parse({});
    Check(empty.has_value());
    Change(*empty, EventNameSection, InstancesSection, value);
    if (const std::optional<IniText> file = IniText::Parse(bytes)) {
        Change(*file, EventNameSection, InstancesSection, QStringLiteral("x"));
        Change(*file, InstancesSection, EventNameSection, QStringLiteral("3"));
    }
    Check(RaiseCount(qint16(bytes.size() % 65536 - 32768)) >= qint16(bytes.size() % 65536 - 32768));
}

void FormatAsDuration(const QByteArray &bytes)
{
    if (bytes.size() < qsizetype(sizeof(double)))
        return;
    double duration = 0;
    std::memcpy(&duration, bytes.constData(), sizeof duration);
    static const QRegularExpression shape(QStringLiteral("^-?([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$"));
    const QString text = timer::FormatElapsed(duration);
    Check(shape.match(text).hasMatch());
    const QString positive = timer::FormatElapsed(std::fabs(duration));
    const QString negative = timer::FormatElapsed(-std::fabs(duration));
    Check(!positive.startsWith(u'-'));
    Check(negative == (positive == QStringLiteral("00:00:00") ? positive : u'-' + positive));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    JudgeIni(bytes);
    RoundTrip(bytes);
    FormatAsDuration(bytes);
    return 0;
}
