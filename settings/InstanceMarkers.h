#pragma once

#include <QString>

#include <vector>

namespace settings {

// Liveness markers: each running copy holds an flock on a file of its own
// in <store>/running for its whole life, so a marker nobody holds belongs
// to a copy that ended without closing. The name says where the copy was:
//   .joining  raising the count      .alive  counted      .leaving  lowering it
//   .reaping  a dead copy's marker, being taken off the count by another
// A copy killed halfway through one of these steps leaves its marker in
// the passing state, noting the settings file's identity from just before
// its write; whether the file changed since tells whether the write
// happened. All of it runs under the store lock.

QString MarkerDirectory(const QString &appName);

// Settles the markers of copies killed halfway through raising or lowering
// the count into .alive (counted) or nothing. The store lock calls it as
// soon as it is taken, before anything else can change the file.
void ResolveInterruptedMarkers(const QString &appName);

// The .alive markers of copies that are gone: the stored count is that
// much too high. Claimed before the repaired count is written, removed
// only once it has been.
class DeadMarkers
{
public:
    explicit DeadMarkers(const QString &appName);
    ~DeadMarkers();
    DeadMarkers(const DeadMarkers &) = delete;
    DeadMarkers &operator=(const DeadMarkers &) = delete;

    int Count() const { return int(m_claimed.size()); }
    // Removes them once the repaired count is on disk; otherwise puts them
    // back for a later start.
    void Finish(bool repaired);

private:
    struct Claimed {
        QString path;
        int fd;
    };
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

    // Created as .joining, remembering the settings file as it is now.
    bool Create(const QString &appName);
    void MarkCounted();
    void MarkLeaving();
    // Lets go of the marker; with counted set it stays behind as .alive so
    // that a later start takes this copy off the count.
    void Release(bool counted);

private:
    bool RenameTo(const char *state);
    void Remember();

    QString m_appName;
    QString m_path;
    int m_fd = -1;
};

} // namespace settings
