#pragma once
// Files the record editors read and write for the administrator: attachments, icon pictures and
// the names proposed in save dialogs. Every failure comes back as a message; nothing here touches
// the vault.
#include "base/usafefilename.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Width and height of an icon chosen by the administrator.
inline constexpr int C_ICON_SIDE = 128;

// The bytes of a file to attach. A missing path (or a folder) gives "El fichero no existe."; a file
// above 1048576 bytes "El fichero supera el máximo de %d KB." with 1024, checked before anything is
// read; an empty file gives empty bytes.
bool LoadAdjuntoFromPath(const QString& path, QByteArray& bytes, QString& err);
// Writes the bytes, replacing the file only once everything is written; a failure leaves no file of
// its own and an older file as it was, and its message names the path and the system's reason.
bool SaveBytesToFile(const QString& path, const QByteArray& bytes, QString& err);
// Reads a whole file of at most maxBytes bytes; a larger one (also one that grows while it is read)
// gives tooBig as the message, one that cannot be opened or read "No se pudo abrir el fichero: "
// and its path.
bool ReadFileUpTo(const QString& path, qint64 maxBytes, const QString& tooBig, QByteArray& bytes,
                  QString& err);

// A picture as a stored icon: stretched over a white 128 x 128 square (aspect ratio not kept,
// transparency on white), written as an uncompressed BMP.
QByteArray IconBmpFromImage(const QImage& picture);
// The same from a picture file; false with a message when the file is not a picture we can read.
bool IconBmpFromPictureFile(const QString& path, QByteArray& bmp, QString& err);
// The picture of stored icon bytes; a null image when they cannot be decoded.
QImage IconImageFromBytes(const QByteArray& bytes);

// Open-dialog filter of every picture format this program reads ("Imágenes|*.bmp;...|Todos|*.*").
QString PictureFileFilter();
