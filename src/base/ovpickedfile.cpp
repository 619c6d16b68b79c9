#include "base/ovpickedfile.h"

#include "base/ovlang.h"

#include <QFileInfo>

#include <algorithm>
#include <new>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kBlock = qint64(4) * 1024 * 1024;

bool overCap(qint64 size, qint64 maxBytes) {
    return maxBytes >= 0 && size > maxBytes;
}

} // namespace

TPickedFileStatus CheckPickedFile(const QString& path, qint64 maxBytes) {
    if (path.isEmpty()) return TPickedFileStatus::pfMissing;
#if defined(Q_OS_UNIX)
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TPickedFileStatus::pfMissing
                                                   : TPickedFileStatus::pfUnreadable;
    if (S_ISDIR(st.st_mode)) return TPickedFileStatus::pfMissing;
    if (!S_ISREG(st.st_mode)) return TPickedFileStatus::pfNotRegular;
    if (overCap(qint64(st.st_size), maxBytes)) return TPickedFileStatus::pfTooBig;
#else
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return TPickedFileStatus::pfMissing;
    if (!info.isFile()) return TPickedFileStatus::pfNotRegular;
    if (overCap(info.size(), maxBytes)) return TPickedFileStatus::pfTooBig;
#endif
    return TPickedFileStatus::pfOk;
}

TPickedFileStatus OpenPickedFile(QFile& file, const QString& path, qint64 maxBytes) {
    if (file.isOpen()) file.close();
    // The name first: a device is never opened (opening some has effects of its own).
    const TPickedFileStatus named = CheckPickedFile(path, maxBytes);
    if (named != TPickedFileStatus::pfOk) return named;
#if defined(Q_OS_UNIX)
    // Without waiting for a writer, should a pipe have taken the name meanwhile; what was opened is
    // then looked at again.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? TPickedFileStatus::pfMissing : TPickedFileStatus::pfUnreadable;
    struct stat st {};
    TPickedFileStatus status = TPickedFileStatus::pfOk;
    if (::fstat(fd, &st) != 0)
        status = TPickedFileStatus::pfUnreadable;
    else if (S_ISDIR(st.st_mode))
        status = TPickedFileStatus::pfMissing;
    else if (!S_ISREG(st.st_mode))
        status = TPickedFileStatus::pfNotRegular;
    else if (overCap(qint64(st.st_size), maxBytes))
        status = TPickedFileStatus::pfTooBig;
    else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            status = TPickedFileStatus::pfUnreadable;
    }
    if (status != TPickedFileStatus::pfOk ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return status != TPickedFileStatus::pfOk ? status : TPickedFileStatus::pfUnreadable;
    }
    return TPickedFileStatus::pfOk;
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) return TPickedFileStatus::pfUnreadable;
    if (overCap(file.size(), maxBytes)) {
        file.close();
        return TPickedFileStatus::pfTooBig;
    }
    return TPickedFileStatus::pfOk;
#endif
}

TPickedFileStatus ReadPickedFile(const QString& path, qint64 maxBytes, QByteArray& bytes,
                                 const std::function<bool()>& cancelled) {
    bytes.clear();
    QFile f;
    const TPickedFileStatus opened = OpenPickedFile(f, path, maxBytes);
    if (opened != TPickedFileStatus::pfOk) return opened;
    TPickedFileStatus status = TPickedFileStatus::pfOk;
    try {
        // Room for the whole file and the byte that tells a grown file apart, so that the bytes are
        // not copied (and left behind) while they come in.
        qint64 size = f.size();
        if (maxBytes >= 0) size = std::min(size, maxBytes);
        bytes.reserve(qsizetype(size + 1));
        for (;;) {
            if (cancelled && cancelled()) {
                status = TPickedFileStatus::pfCancelled;
                break;
            }
            // One byte more than allowed tells a file that grew apart.
            qint64 want = kBlock;
            if (maxBytes >= 0) want = std::min(want, maxBytes + 1 - qint64(bytes.size()));
            if (want <= 0) {
                status = TPickedFileStatus::pfTooBig;
                break;
            }
            const qsizetype at = bytes.size();
            if (bytes.capacity() > at) want = std::min(want, qint64(bytes.capacity() - at));
            bytes.resize(at + qsizetype(want));
            const qint64 got = f.read(bytes.data() + at, want);
            if (got < 0) {
                status = TPickedFileStatus::pfUnreadable;
                break;
            }
            bytes.resize(at + qsizetype(got));
            if (got == 0) break;
        }
    } catch (const std::bad_alloc&) {
        status = TPickedFileStatus::pfUnreadable;
    }
    if (status != TPickedFileStatus::pfOk) {
        bytes.fill('\0');
        bytes.clear();
    }
    return status;
}

QString PickedFileRefusal512(TPickedFileStatus status) {
    switch (status) {
    case TPickedFileStatus::pfNotRegular:
        return QString::fromUtf8(C_PICKED_NOT_REGULAR_MSG);
    case TPickedFileStatus::pfTooBig:
        return QString::fromUtf8(C_PICKED_TOO_BIG_512_MSG);
    default:
        return {};
    }
}

QString PickedFolderRefusal(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir()) return {};
    return FormatTR(QStringLiteral("La ruta es una carpeta, no un fichero: %s"), path);
}
