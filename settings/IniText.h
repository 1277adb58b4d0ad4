#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace settings {

// The settings file's INI text, read as QSettings reads it and edited in
// place: a file QSettings wrote comes out as the bytes QSettings would write
// after the same change, and every line the change does not touch stays as
// it was. Values are read as text only: nothing reaches QDataStream.
class IniText
{
public:
    // nullopt: damaged. Not text QSettings could have written, or a value it
    // would decode as anything but text (@Variant, ...), however spelled.
    static std::optional<IniText> Parse(QByteArrayView bytes);
    // Plain ASCII names, as the store's ("Event Name", "1"). A list written
    // by hand ("a, b") reads as its items joined by ", ". A new key or
    // section goes where QSettings puts it, in order of name; keys below a
    // removed one go with it, and so does a section of ours left empty.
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
