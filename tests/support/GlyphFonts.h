#pragma once

// Which font draws each character of a text, as Qt lays it out in a given
// font: one line per grapheme cluster, "position<TAB>faces<TAB>glyphs",
// where a face is its family, style and a digest of its header table (which
// tells two files of one family apart) and glyphs are the glyph indexes,
// 0 being the empty box of a missing character.

#include <QCryptographicHash>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace testsupport {

inline QString FaceOf(const QRawFont &font)
{
    const QByteArray digest = QCryptographicHash::hash(font.fontTable("head"), QCryptographicHash::Sha1).toHex();
    return font.familyName() + u' ' + font.styleName() + u' ' + QString::fromLatin1(digest.left(12));
}

inline QStringList GlyphFonts(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();

    QStringList lines;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    for (int start = 0, end = int(clusters.toNextBoundary()); end > start;
         start = end, end = int(clusters.toNextBoundary())) {
        QStringList faces, glyphs;
        for (const QGlyphRun &run : layout.glyphRuns(start, end - start)) {
            faces << FaceOf(run.rawFont());
            for (quint32 index : run.glyphIndexes())
                glyphs << QString::number(index);
        }
        lines << QStringLiteral("%1\t%2\t%3").arg(start).arg(faces.join(u'+'), glyphs.join(u','));
    }
    return lines;
}

} // namespace testsupport
