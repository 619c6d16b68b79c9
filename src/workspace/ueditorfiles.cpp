/*
 * Reads, writes and converts the files that the record editors use. Attachments go through
 * LoadAdjuntoFromPath, then ReadFileUpTo, then ReadPickedFile, which refuses non-regular files and
 * enforces a size cap. Files are saved through SaveFileAtomically. A picture file goes through
 * OpenPickedFile and QImageReader, then IconBmpFromImage turns it into a fixed-size BMP.
 * IconImageFromBytes decodes stored icons for display, and PictureFileFilter lists every readable
 * image extension for the open dialog.
 */
#include "workspace/ueditorfiles.h"

#include "base/ovlang.h"
#include "base/ovpickedfile.h"
#include "base/uatomicfile.h"
#include "vault/udatabase_records.h"
#include "workspace/usecuenciaedit_pasos.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

bool LoadAdjuntoFromPath(const QString& path, QByteArray& bytes, QString& err) {
    bytes.clear();
    err.clear();
    const QFileInfo info(path);
    // A folder gets the PickedFolderRefusal message, not the "does not exist" message.
    if (!info.exists() || info.isDir()) {
        err = info.isDir() ? PickedFolderRefusal(path) : QStringLiteral("El fichero no existe.");
        return false;
    }
    // The KB figure in the message is the byte limit divided by 1024 with integer division.
    return ReadFileUpTo(
        path, C_CLAVE_ADJUNTO_MAX,
        FormatTR(QStringLiteral("El fichero supera el máximo de %d KB."), C_CLAVE_ADJUNTO_MAX / 1024), bytes,
        err);
}

bool ReadFileUpTo(const QString& path, qint64 maxBytes, const QString& tooBig, QByteArray& bytes,
                  QString& err) {
    bytes.clear();
    err.clear();
    // A named pipe or a device is refused before it is opened: the open would wait for a writer.
    switch (ReadPickedFile(path, maxBytes, bytes)) {
    case TPickedFileStatus::pfOk:
        return true;
    case TPickedFileStatus::pfNotRegular:
        err = TranslateTR(QString::fromUtf8(C_PICKED_NOT_REGULAR_MSG));
        return false;
    case TPickedFileStatus::pfTooBig:
        err = tooBig;
        return false;
    // Every other status, including a failed open or read, reports the path.
    default:
        err = TranslateTR(QStringLiteral("No se pudo abrir el fichero: ")) + path;
        return false;
    }
}

bool SaveBytesToFile(const QString& path, const QByteArray& bytes, QString& err) {
    return SaveFileAtomically(path, bytes, err);
}

QByteArray IconBmpFromImage(const QImage& picture) {
    // RGB32 has no alpha channel; painted over the white fill, transparent areas come out white.
    QImage square(C_ICON_SIDE, C_ICON_SIDE, QImage::Format_RGB32);
    square.fill(Qt::white);
    // A null picture gives a plain white square.
    if (!picture.isNull()) {
        QPainter p(&square);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The target rectangle is the whole square, so the picture is stretched to 128 x 128
        // whatever its proportions.
        p.drawImage(QRect(0, 0, C_ICON_SIDE, C_ICON_SIDE), picture);
    }
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    square.save(&buf, "BMP");
    return bmp;
}

bool IconBmpFromPictureFile(const QString& path, QByteArray& bmp, QString& err) {
    bmp.clear();
    err.clear();
    QFile f;
    const TPickedFileStatus opened = OpenPickedFile(f, path);
    // A non-regular file is refused before any read is tried.
    if (opened == TPickedFileStatus::pfNotRegular) {
        err = TranslateTR(QString::fromUtf8(C_PICKED_NOT_REGULAR_MSG));
        return false;
    }
    QImage picture;
    // Any other failed status leaves the picture null and ends with "No se pudo leer la imagen".
    if (opened == TPickedFileStatus::pfOk) {
        // The extension as the format hint, as the reader takes it from a file name.
        QImageReader reader(&f, QFileInfo(path).suffix().toLower().toLatin1());
        // Auto-transform applies the picture's stored orientation, so rotated photos come out
        // upright.
        reader.setAutoTransform(true);
        picture = reader.read();
    }
    if (picture.isNull()) {
        err = TranslateTR(QStringLiteral("No se pudo leer la imagen: ")) + path;
        return false;
    }
    bmp = IconBmpFromImage(picture);
    return true;
}

QImage IconImageFromBytes(const QByteArray& bytes) {
    // Empty bytes return a null image without calling the decoder.
    if (bytes.isEmpty()) return {};
    // The format is detected from the content, since stored bytes carry no file name.
    return QImage::fromData(bytes);
}

QString PictureFileFilter() {
    QStringList patterns;
    for (const QByteArray& fmt : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(fmt).toLower();
    // Formats listed in both cases (such as "JPG" and "jpg") lower-case to the same pattern, so
    // duplicates are removed.
    patterns.removeDuplicates();
    return TranslateTR(QStringLiteral("Imágenes")) + QLatin1Char('|') + patterns.join(QLatin1Char(';')) +
           QLatin1Char('|') + TranslateTR(QStringLiteral("Todos")) + QStringLiteral("|*.*");
}
