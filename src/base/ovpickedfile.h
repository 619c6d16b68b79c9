#pragma once
// Reading files the administrator picks: attachments, script files, pictures, XML and KeePass files.
//
// Only regular files are read. A named pipe would block the open itself until a writer comes, a
// device such as /dev/zero never ends: both are refused before anything is read, as is a folder. The path is
// looked at before it is opened, and the file opened (without waiting for a writer) is looked at again, so
// that a name swapped in between is caught as well. The size is checked before the first byte is read; a file
// that grows while it is read is caught too.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

enum class TPickedFileStatus {
    pfOk,
    pfMissing,    // no such file, or a folder (PickedFolderRefusal tells the two apart for the message)
    pfNotRegular, // a named pipe, a device, a socket...
    pfTooBig,     // larger than the cap
    pfUnreadable, // the system refused to open or read it
    pfCancelled,  // the caller's cancel check stopped the read
};

// No cap on the size.
inline constexpr qint64 C_PICKED_FILE_ANY_SIZE = -1;

// Looks at the path only (for readers that open the file themselves).
TPickedFileStatus CheckPickedFile(const QString& path, qint64 maxBytes = C_PICKED_FILE_ANY_SIZE);

// Opens path read-only when it is a regular file of at most maxBytes bytes; the file is closed otherwise.
TPickedFileStatus OpenPickedFile(QFile& file, const QString& path, qint64 maxBytes = C_PICKED_FILE_ANY_SIZE);

// Reads the whole file, in blocks. cancelled, when set, is asked between blocks and stops the read.
// bytes is empty unless the result is pfOk.
TPickedFileStatus ReadPickedFile(const QString& path, qint64 maxBytes, QByteArray& bytes,
                                 const std::function<bool()>& cancelled = {});

// Spanish source texts of the refusals (callers translate them as they translate their other messages).
inline constexpr const char* C_PICKED_NOT_REGULAR_MSG =
    "El fichero elegido no es un fichero normal (es una tubería o un dispositivo).";
inline constexpr const char* C_PICKED_TOO_BIG_512_MSG = "El fichero es demasiado grande (máximo 512 MB).";
// The cap of the XML imports and of a KDBX file: the cap of a KDBX payload.
inline constexpr qint64 C_PICKED_XML_MAX = qint64(512) * 1024 * 1024;

// The refusal of a reader capped at C_PICKED_XML_MAX: the Spanish text for a file that is not
// regular or too large, otherwise (also for pfMissing, pfUnreadable, pfCancelled) empty, so that the
// reader says those in its own words.
QString PickedFileRefusal512(TPickedFileStatus status);

// For a path that names a folder where a file is expected: the sentence that says so, with the path,
// formatted through the catalogue (a folder is there, so "does not exist" would be untrue). Empty for
// any other path.
QString PickedFolderRefusal(const QString& path);
