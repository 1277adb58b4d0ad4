#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace settings {

// The settings file's INI text, read as QSettings reads it and edited in
// place: a file QSettings wrote comes out as the bytes QSettings writes after
// the same change, and the lines the change does not touch stay as they were.
// Values are read as text only: nothing reaches QDataStream.
class IniText
{
public:
    // nullopt: damaged, not text QSettings could have written, or a value it
    // would decode as anything but text (@Variant, ...), however spelled.
    static std::optional<IniText> Parse(QByteArrayView bytes);
    // Names are plain ASCII, as the store's ("Event Name", "1"). A list
    // written by hand reads as its items joined by ", ". A new entry goes
    // where QSettings puts it; keys below a removed one go with it, and so
    // does a section of ours left empty.
    std::optional<QString> Value(const QString &section, const QString &key) const;
    void SetValue(const QString &section, const QString &key, const QString &value);
    void Remove(const QString &section, const QString &key);
    QByteArray ToBytes() const { return m_bytes; }

private:
    explicit IniText(QByteArray bytes)
        : m_bytes(std::move(bytes))
    { }
    QByteArray m_bytes;
};

} // namespace settings
