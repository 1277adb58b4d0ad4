#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace settings {

// The per-user store: one INI file per application name,
// $XDG_CONFIG_HOME/<appName>/<appName>.conf (~/.config when unset). Every
// call goes to the file; nothing is kept between calls.
// The application name the program's entries are kept under: its title.
QString AppName();

QString StoreDirectory(const QString &appName);
QString StoreFilePath(const QString &appName);
QString StoreLockFileName();

QString ReadSetting(const QString &appName, const QString &section, const QString &key, const QString &defaultValue);
// Both return whether the change reached the disk; a failure has been
// reported and the program carries on.
bool WriteSetting(const QString &appName, const QString &section, const QString &key, const QString &value);
bool RemoveSetting(const QString &appName, const QString &section, const QString &key);

// Whether a settings file's bytes are text that Qt wrote or could have:
// UTF-8 without control characters, every line blank, a comment, a
// [section] or a key=value. Qt's own parser accepts almost anything and
// remembers its verdict per process, so damage is judged here.
bool IsWellFormedIni(const QByteArray &data);

// One line on stderr per kind of problem and process.
void ReportOnce(const QString &problem, const QString &message);

} // namespace settings
