#pragma once

#include <QString>

namespace settings {

// The names the program's two entries are kept under. Every caller and
// every test takes them from here, so each is spelled once.

// The application name: the application title.
QString AppName();

inline QString InstancesSection()
{
    return QStringLiteral("Instances");
}

inline QString EventNameSection()
{
    return QStringLiteral("Event Name");
}

// Both entries are kept under the same key.
inline QString EntryKey()
{
    return QStringLiteral("1");
}

} // namespace settings
