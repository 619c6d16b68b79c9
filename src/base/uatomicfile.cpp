#include "base/uatomicfile.h"

#include "base/ovlang.h"
#include "base/ufilestamp.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace {

zm_testhooks::TAtomicWriteHook& atomicWriteHook() {
    static zm_testhooks::TAtomicWriteHook hook;
    return hook;
}

zm_testhooks::TAfterWriteHook& afterWriteHook() {
    static zm_testhooks::TAfterWriteHook hook;
    return hook;
}

zm_testhooks::TWriteErrorHook& writeErrorHook() {
    static zm_testhooks::TWriteErrorHook hook;
    return hook;
}

int injectedError(const QString& target, zm_testhooks::TAtomicWriteStep step, qint64 written = 0) {
    return writeErrorHook() ? writeErrorHook()(target, step, written) : 0;
}

qint64 gWriteChunkLimit = 0;

// Every this many bytes the written part is handed to the disk while the rest is still coming.
constexpr qint64 kWritebackPiece = qint64(1) << 20;

// Pushes the written data of an open file to the disk before it is renamed into place.
bool syncFileHandle(int fd) {
    if (fd < 0) return false;
#if defined(Q_OS_UNIX)
    return ::fsync(fd) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(fd) == 0;
#else
    return true;
#endif
}

// Asks the system to start writing a range of an open file to the disk now, without waiting, so that
// the disk works while the rest is still being produced and the final sync has little left to do.
void startWriteback(int fd, qint64 from, qint64 length) {
#if defined(Q_OS_LINUX)
    if (fd >= 0 && length > 0) ::sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
    Q_UNUSED(from);
    Q_UNUSED(length);
#endif
}

// Makes the rename itself durable (best effort; not available everywhere).
void syncFolderOf(const QString& fileName) {
#if defined(Q_OS_UNIX)
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(fileName);
#endif
}

} // namespace

QString FileErrorText(const char* sentence, const QString& path, const QString& reason) {
    return TranslateTR(QString::fromUtf8(sentence)).arg(path, reason);
}

QString FileErrorReason(int err, const QString& qtText) {
    if (err != 0) return qt_error_string(err);
    return qtText.isEmpty() ? QStringLiteral("?") : qtText;
}

TAtomicFile::TAtomicFile(const QString& fileName, bool ownerOnlyWhenNew)
    : m_name(fileName), m_file(fileName), m_ownerOnlyWhenNew(ownerOnlyWhenNew) {}

// The system's reason comes from errno, cleared before each call; Qt's text only when there is none,
// since Qt reports a short write as "Unknown error".
bool TAtomicFile::Open() {
    m_error.clear();
    const bool isNew = !QFileInfo::exists(m_name);
    if (const int e = injectedError(m_name, zm_testhooks::TAtomicWriteStep::Create))
        return fail(OV_TR("No se puede crear el fichero %1: %2"), e);
    errno = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(OV_TR("No se puede crear el fichero %1: %2"), errno);
    // Set on the temporary file, so the target never exists with wider permissions. Best effort:
    // some file systems (FAT sticks, network shares) keep no modes and refuse the change.
    if (m_ownerOnlyWhenNew && isNew) m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool TAtomicFile::Write(const char* data, qint64 n) {
    if (!m_error.isEmpty() || !m_file.isOpen()) return false;
    for (qint64 done = 0; done < n;) {
        if (const int e = injectedError(m_name, zm_testhooks::TAtomicWriteStep::Write, m_written + done))
            return fail(OV_TR("No se puede escribir el fichero %1: %2"), e);
        const qint64 piece = gWriteChunkLimit > 0 ? qMin(n - done, gWriteChunkLimit) : n - done;
        // A short count is no error by itself; writing the rest then fails with the system's reason.
        errno = 0;
        const qint64 w = m_file.write(data + done, piece);
        if (w <= 0) return fail(OV_TR("No se puede escribir el fichero %1: %2"), errno);
        done += w;
    }
    m_written += n;
    if (m_written - m_writebackFrom >= kWritebackPiece) {
        startWriteback(m_file.handle(), m_writebackFrom, m_written - m_writebackFrom);
        m_writebackFrom = m_written;
    }
    return true;
}

bool TAtomicFile::Commit(TFileStamp* written) {
    if (!m_error.isEmpty() || !m_file.isOpen()) return false;
    errno = 0;
    if (!m_file.flush() || !syncFileHandle(m_file.handle()))
        return fail(OV_TR("No se puede escribir el fichero %1: %2"), errno);
    if (atomicWriteHook() && atomicWriteHook()(m_name)) {
        Cancel();
        m_error = TranslateTR(QStringLiteral("Escritura interrumpida: %1")).arg(m_name);
        return false;
    }
    // Taken from the new file itself before it is renamed into place: renaming keeps it, and a
    // change that another program makes right after the rename cannot slip into it.
    TFileStamp stamp = FileStampOfHandle(m_file.handle());
    errno = 0;
    if (!m_file.commit()) {
        m_error = FileErrorText(OV_TR("No se puede guardar el fichero %1: %2"), m_name,
                                FileErrorReason(errno, m_file.errorString()));
        return false;
    }
    syncFolderOf(m_name);
    if (!stamp.Valid) stamp = FileStampOfPath(m_name);
    if (written) *written = stamp;
    if (afterWriteHook()) afterWriteHook()(m_name);
    return true;
}

void TAtomicFile::Cancel() {
    if (!m_file.isOpen()) return;
    m_file.cancelWriting();
    m_file.commit(); // discards the temporary file after cancelWriting()
}

bool TAtomicFile::fail(const char* sentence, int err) {
    const QString reason = FileErrorReason(err, m_file.errorString());
    Cancel();
    m_error = FileErrorText(sentence, m_name, reason);
    return false;
}

bool SaveFileAtomically(const QString& fileName, const QByteArray& bytes, QString& err,
                        bool ownerOnlyWhenNew) {
    err.clear();
    TAtomicFile file(fileName, ownerOnlyWhenNew);
    if (file.Open() && file.Write(bytes.constData(), bytes.size()) && file.Commit()) return true;
    err = file.Error();
    return false;
}

namespace zm_testhooks {
void SetAtomicWriteFailHook(TAtomicWriteHook hook) {
    atomicWriteHook() = std::move(hook);
}
void SetAfterWriteHook(TAfterWriteHook hook) {
    afterWriteHook() = std::move(hook);
}
void SetWriteErrorHook(TWriteErrorHook hook) {
    writeErrorHook() = std::move(hook);
}
void SetWriteChunkLimit(qint64 bytes) {
    gWriteChunkLimit = bytes;
}
} // namespace zm_testhooks
