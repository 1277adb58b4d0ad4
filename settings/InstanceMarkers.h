#pragma once

#include "settings/StoreFolder.h"

#include <QString>

#include <vector>

namespace settings {

// Liveness markers: each running copy holds an flock on a file of its own
// in <store>/running for its whole life, so a marker nobody holds belongs
// to a copy that ended without closing. The name says where the copy was:
//   .joining  raising the count      .alive  counted      .leaving  lowering it
//   .reaping  a dead copy's marker, being taken off the count by another
// A copy about to write the count first notes in its passing markers the
// count text it is going to write. Killed halfway, it leaves them behind
// in the passing state, and the next count operation settles them by
// whether the stored count now reads as that note. The count operations
// take the store lock around all of it; nothing here takes it.
//
// Only plain files of this user's with a marker's name are ever opened,
// and only through a descriptor of the folder: links, pipes and folders in
// running/, or a running/ that is itself a link, are left alone.

// Settles the markers of copies killed halfway through raising or lowering
// the count into .alive (counted) or nothing; storedCount is the count's
// text as it is on disk now, read under the lock before anything changes it
// (underLock: the caller holds the store lock, rather than going on without).
void SettleInterruptedMarkers(const QString &appName, const QString &storedCount, bool underLock);

// The .alive markers of copies that are gone: the stored count is that
// much too high. Claimed before the repaired count is written, removed
// only once it has been.
class DeadMarkers
{
public:
    // Finds them and takes their locks; they are still .alive.
    explicit DeadMarkers(const QString &appName);
    ~DeadMarkers();
    DeadMarkers(const DeadMarkers &) = delete;
    DeadMarkers &operator=(const DeadMarkers &) = delete;

    int Count() const { return int(m_claimed.size()); }
    // Gives one of them up, still .alive, for a starting copy to take over.
    bool HandOver(QString *name, int *fd);
    // Marks them .reaping, noting the repaired count about to be written.
    void Claim(const QString &repairedCount);
    // Removes them once the repaired count is on disk; otherwise puts them
    // back for a later start.
    void Finish(bool repaired);

private:
    struct Claimed {
        QString name;
        int fd;
    };
    Fd m_folder;
    std::vector<Claimed> m_claimed;
};

// This copy's own marker.
class InstanceMarker
{
public:
    InstanceMarker() = default;
    ~InstanceMarker();
    InstanceMarker(const InstanceMarker &) = delete;
    InstanceMarker &operator=(const InstanceMarker &) = delete;

    // Created as .joining, noting the count about to be written.
    bool Create(const QString &appName, const QString &raisedCount);
    // Takes over the marker of a dead copy as this copy's own, counted, in
    // one rename: for when one copy off and this one on leave the count as
    // it is.
    bool Adopt(const QString &appName, DeadMarkers &dead);
    void MarkCounted();
    // Noting the count about to be written.
    void MarkLeaving(const QString &loweredCount);
    // Lets go of the marker; with counted set it stays behind as .alive so
    // that a later start takes this copy off the count.
    void Release(bool counted);

private:
    bool RenameTo(const QString &state);

    Fd m_folder;
    QString m_name;
    int m_fd = -1;
};

} // namespace settings
