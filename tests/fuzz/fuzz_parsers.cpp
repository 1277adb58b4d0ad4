// The store's pure parts and the elapsed-time text, many thousands of
// inputs a second: the same bytes as a settings file, as a stored count and
// as a duration. Beyond not crashing, each answer must keep the rules the
// rest of the program builds on.
#include "settings/CountText.h"
#include "settings/SettingsFile.h"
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

void ParseAsCount(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    CountParse parse = CountParse::Ok;
    const qint16 count = ParseCount(text, &parse);
    if (parse == CountParse::NotANumber)
        Check(count == 0);
    if (parse == CountParse::Ok) {
        CountParse again = CountParse::NotANumber;
        Check(ParseCount(CountToText(count), &again) == count && again == CountParse::Ok);
    }
    if (bytes.size() >= 2) {
        qint16 value = 0;
        std::memcpy(&value, bytes.constData(), sizeof value);
        CountParse own = CountParse::NotANumber;
        Check(ParseCount(CountToText(value), &own) == value && own == CountParse::Ok);
        Check(RaiseCount(value) == (value == 32767 ? value : qint16(value + 1)));
    }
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
    ParseAsCount(bytes);
    FormatAsDuration(bytes);
    return 0;
}
