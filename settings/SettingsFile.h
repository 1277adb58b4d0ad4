#pragma once

#include <QString>

class QByteArray;

namespace settings {

// The settings file: one INI file per application name,
// <store folder>/<appName>.conf. Every call goes to the file; nothing is
// kept between calls. When the file is a link of the user's (settings kept
// in a dotfiles folder), the link stays and the file it leads to is the one
// read, set aside and replaced; a link that leads nowhere, or to anything
// but a plain file, reads as the defaults and is never written through.

QString ReadSetting(const QString &appName, const QString &section, const QString &key, const QString &defaultValue);
// Both return whether the change reached the disk; a failure has been
// reported and the program carries on.
bool WriteSetting(const QString &appName, const QString &section, const QString &key, const QString &value);
bool RemoveSetting(const QString &appName, const QString &section, const QString &key);
// Both steps in one save, under one lock: no copy ever reads the value, and
// a key that was absent leaves the file as it was.
bool WriteThenRemoveSetting(const QString &appName, const QString &section, const QString &key, const QString &value);

// Whether a settings file's bytes are text that Qt wrote or could have:
// UTF-8 without control characters, every line blank, a comment, a
// [section] or a key=value. Qt's own parser accepts almost anything and
// remembers its verdict per process, so damage is judged here.
bool IsWellFormedIni(const QByteArray &data);

} // namespace settings
