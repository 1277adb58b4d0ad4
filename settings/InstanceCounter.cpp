#include "settings/InstanceCounter.h"

#include "settings/CountText.h"
#include "settings/InstanceMarkers.h"
#include "settings/SettingsStore.h"
#include "settings/StoreLock.h"

#include <algorithm>

namespace settings {

namespace {

const QString Section = QStringLiteral("Instances");
const QString Key = QStringLiteral("1");

InstanceMarker &OwnMarker()
{
    static InstanceMarker marker;
    return marker;
}

qint16 ReadCount()
{
    const QString text = ReadSetting(AppName(), Section, Key, QStringLiteral("0"));
    CountParse parse = CountParse::Ok;
    const qint16 count = ParseCount(text, &parse);
    if (parse == CountParse::NotANumber)
        ReportOnce(QStringLiteral("count-nan"),
                   QStringLiteral("%1: the count of running copies \"%2\" is not a whole "
                                  "number; taken as 0")
                       .arg(StoreFilePath(AppName()), text.left(40)));
    else if (parse == CountParse::OutOfRange)
        ReportOnce(QStringLiteral("count-range"),
                   QStringLiteral("%1: the count of running copies \"%2\" is out of "
                                  "range; taken as %3")
                       .arg(StoreFilePath(AppName()), text.left(40))
                       .arg(count));
    else if (count < 0)
        ReportOnce(QStringLiteral("count-negative"),
                   QStringLiteral("%1: the count of running copies is negative (%2); "
                                  "it was set by hand and is followed as it is")
                       .arg(StoreFilePath(AppName()))
                       .arg(count));
    return count;
}

bool WriteCount(qint16 count)
{
    return WriteSetting(AppName(), Section, Key, CountToText(count));
}

} // namespace

qint16 RegisterInstance()
{
    StoreLock lock(AppName());
    DeadMarkers dead(AppName());
    qint16 count = ReadCount();
    // Copies that were killed never lowered the count; a count set to zero
    // or below by hand is left to the usual rules.
    if (dead.Count() > 0 && count > 0)
        count = static_cast<qint16>(std::max(0, count - dead.Count()));
    const qint16 number = RaiseCount(count);
    InstanceMarker &marker = OwnMarker();
    marker.Create(AppName());
    const bool written = WriteCount(number);
    dead.Finish(written);
    if (written)
        marker.MarkCounted();
    else
        marker.Release(false);
    return number;
}

qint16 UnregisterInstance()
{
    StoreLock lock(AppName());
    const qint16 count = ReadCount();
    InstanceMarker &marker = OwnMarker();
    marker.MarkLeaving();
    const bool written = WriteCount(count > 0 ? static_cast<qint16>(count - 1) : qint16(0));
    marker.Release(!written);
    return count;
}

} // namespace settings
