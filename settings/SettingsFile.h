#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;
class QTemporaryDir;

namespace settings {

// The settings file: one INI file per application name,
// <store folder>/<appName>.conf, in the format QSettings reads and writes
// ([Event%20Name], 1=...), so anything that reads it with Qt still can.
// Every call goes to the file; nothing is kept between calls. When the file
// is a link of the user's (settings kept in a dotfiles folder), the link
// stays and the file it leads to is the one read, set aside and replaced;
// a link that leads nowhere, or to anything but a plain file, reads as the
// defaults and is never written through.
//
// Reading takes no lock: the file is only ever replaced whole, by a rename.
// Every change is made under the store lock, and without it none is made.
// A change is written to a file of our own beside the old one, every write
// checked, synced, and only then renamed over it, so a disk that fills up
// or a file size limit leaves the old file as it was.

QString ReadSetting(const QString &appName, const QString &section, const QString &key, const QString &defaultValue);
// Each returns whether the change is on disk; a failure has been reported
// once, and the program carries on. A change that leaves every entry as it
// is saves nothing and succeeds.
bool WriteSetting(const QString &appName, const QString &section, const QString &key, const QString &value);
bool RemoveSetting(const QString &appName, const QString &section, const QString &key);

// Whether a settings file's bytes are text that Qt wrote or could have:
// UTF-8 without control characters, every line blank, a comment, a
// [section] or a key=value.
bool IsWellFormedIni(const QByteArray &data);

// A file larger than this would slow every start; it is set aside as
// damaged.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

// The file's text, read and written by QSettings itself on a copy in a
// private folder in memory (PrivateFolder()), a fresh one each time:
// QSettings keeps what it read of a file by its name, size and time, which
// two texts written in the same moment may share. Only the checked write
// that puts the result in place touches the store's folder.
class IniText
{
public:
    explicit IniText(const QByteArray &bytes = {});
    ~IniText();
    IniText(const IniText &) = delete;
    IniText &operator=(const IniText &) = delete;

    std::optional<QString> Value(const QString &section, const QString &key) const;
    void SetValue(const QString &section, const QString &key, const QString &value);
    bool Remove(const QString &section, const QString &key);
    // The text as QSettings writes it; empty when it could not be written
    // whole.
    std::optional<QByteArray> Bytes();
    // Why the copy could not be made, or why Bytes() came back empty.
    QString Error() const { return m_error; }

private:
    QString m_error;
    QStringList m_changed;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace settings
