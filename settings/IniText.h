#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace settings {

// The settings file's INI text, read as QSettings reads it and edited in
// place: a file QSettings wrote comes out as the bytes QSettings would write
// after the same change, and every line the change does not touch (other
// sections and keys, comments written by hand) stays as it was. Every value
// is read as text; nothing is ever handed to QDataStream.
class IniText
{
public:
    // nullopt: not text QSettings could have written (not UTF-8, control
    // characters, a line that is neither a [section], a key=value nor a
    // comment, a quote left open to the end), or it holds a value QSettings
    // would decode as anything but text (@Variant, @ByteArray, @Rect, ...,
    // however escaped or split across lines): damaged.
    static std::optional<IniText> Parse(QByteArrayView bytes);
    // The section and key as the program names them ("Event Name", "1"; a
    // section, not [General]). A list written by hand ("a, b") reads as its
    // items joined by ", ". A new key or section goes where QSettings puts
    // it, in order of name; a section left empty goes.
    std::optional<QString> Value(const QString &section, const QString &key) const;
    void SetValue(const QString &section, const QString &key, const QString &value);
    void Remove(const QString &section, const QString &key);
    QByteArray ToBytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace settings
