// The store's pure parts and the elapsed-time text, many thousands of
// inputs a second: the same bytes as a settings file, as an event name and
// as a duration. Beyond not crashing, each answer must keep the rules the
// rest of the program builds on.
#include "settings/CountText.h"
#include "settings/SettingsFile.h"
#include "settings/StoreNames.h"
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

void JudgeIni(const QByteArray &bytes)
{
    const bool wellFormed = IsWellFormedIni(bytes);
    // A blank line more changes nothing; a well-formed file stays so with
    // a well-formed one after it.
    Check(IsWellFormedIni(bytes + '\n') == wellFormed);
    if (wellFormed)
        Check(IsWellFormedIni(bytes + "\n[Instances]\n1=2\n"));
}

// The same bytes as an event name and as a file: whatever QSettings writes
// of a name, beside the count, the damage judge takes for good text (or the
// store would set its own file aside), and it reads back as it was.
void RoundTrip(const QByteArray &bytes)
{
    const QString value = QString::fromUtf8(bytes);
    IniText fresh;
    fresh.SetValue(InstancesSection(), EntryKey(), QStringLiteral("3"));
    fresh.SetValue(EventNameSection(), EntryKey(), value);
    const std::optional<QByteArray> written = fresh.Bytes();
    Check(written && IsWellFormedIni(*written));
    const IniText back(*written);
    Check(back.Value(EventNameSection(), EntryKey()) == value);
    Check(back.Value(InstancesSection(), EntryKey()) == QStringLiteral("3"));

    if (IsWellFormedIni(bytes)) {
        IniText file(bytes);
        file.SetValue(EventNameSection(), EntryKey(), QStringLiteral("x"));
        const std::optional<QByteArray> set = file.Bytes();
        Check(set && IsWellFormedIni(*set) && IniText(*set).Value(EventNameSection(), EntryKey()) == QStringLiteral("x"));
        file.Remove(EventNameSection(), EntryKey());
        const std::optional<QByteArray> removed = file.Bytes();
        Check(removed && !IniText(*removed).Value(EventNameSection(), EntryKey()).has_value());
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
