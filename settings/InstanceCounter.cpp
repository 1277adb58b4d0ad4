#include "settings/InstanceCounter.h"

#include "settings/CountText.h"
#include "settings/InstanceMarkers.h"
#include "settings/SettingsFile.h"
#include "settings/StoreFolder.h"
#include "settings/StoreLock.h"
#include "settings/StoreNames.h"

#include <algorithm>

namespace settings {

namespace {

InstanceMarker &OwnMarker()
{
    static InstanceMarker marker;
    return marker;
}

QString ReadCountText()
{
    return ReadSetting(AppName(), InstancesSection(), EntryKey(), QStringLiteral("0"));
}

qint16 ToCount(const QString &text)
{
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

// Every count operation starts here, under the lock: the count as it is on
// disk, after the markers of copies killed inside a count operation have
// been settled against it.
QString SettledCountText(const StoreLock &lock)
{
    const QString text = ReadCountText();
    SettleInterruptedMarkers(AppName(), text, lock.Held());
    return text;
}

bool WriteCount(qint16 count)
{
    return WriteSetting(AppName(), InstancesSection(), EntryKey(), CountToText(count));
}

} // namespace

qint16 RegisterInstance()
{
    const StoreLock lock(AppName());
    const QString stored = SettledCountText(lock);
    DeadMarkers dead(AppName());
    qint16 count = ToCount(stored);
    // Copies that were killed never lowered the count; a count set to zero
    // or below by hand is left to the usual rules.
    if (dead.Count() > 0 && count > 0)
        count = static_cast<qint16>(std::max(0, count - dead.Count()));
    const qint16 number = RaiseCount(count);
    const QString text = CountToText(number);
    InstanceMarker &marker = OwnMarker();
    // One dead copy off and this one on leave the count as it reads: a note
    // could not tell afterwards whether the write happened. The dead copy's
    // marker becomes this copy's instead, in one rename.
    const bool adopted = text == stored && dead.Count() > 0 && marker.Adopt(AppName(), dead);
    dead.Claim(text);
    if (!adopted)
        marker.Create(AppName(), text);
    const bool written = WriteCount(number);
    dead.Finish(written);
    if (adopted)
        return number;
    if (written)
        marker.MarkCounted();
    else
        marker.Release(false);
    return number;
}

qint16 UnregisterInstance()
{
    const StoreLock lock(AppName());
    const qint16 count = ToCount(SettledCountText(lock));
    const qint16 lowered = count > 0 ? static_cast<qint16>(count - 1) : qint16(0);
    InstanceMarker &marker = OwnMarker();
    marker.MarkLeaving(CountToText(lowered));
    const bool written = WriteCount(lowered);
    marker.Release(!written);
    return count;
}

} // namespace settings
