#pragma once

#include <QString>

namespace settings {

// Liveness markers: each running copy holds an flock on a file of its own
// in <store>/running for its whole life, so a marker nobody holds belongs
// to a copy that ended without closing. The name says where the copy was:
//   .joining  raising the count      .alive  counted      .leaving  lowering it
// A copy killed halfway through raising or lowering leaves .joining or
// .leaving behind, with the settings file's identity from just before its
// write; whether the file changed since tells whether the write happened.
// All of it runs under the store lock.

QString MarkerDirectory(const QString &appName);

// Settles the markers of copies killed halfway through raising or lowering
// the count into .alive (counted) or nothing. The store lock calls it as
// soon as it is taken, before anything else can change the file.
void ResolveInterruptedMarkers(const QString &appName);

// Removes the .alive markers of copies that are gone and returns how many
// there were: the stored count is that much too high.
int RemoveDeadMarkers(const QString &appName);

// This copy's own marker.
class InstanceMarker
{
public:
    InstanceMarker() = default;
    ~InstanceMarker();
    InstanceMarker(const InstanceMarker &) = delete;
    InstanceMarker &operator=(const InstanceMarker &) = delete;

    bool Exists() const { return m_fd >= 0; }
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
