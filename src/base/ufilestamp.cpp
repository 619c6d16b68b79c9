// The platform part of the file stamps: stat(2) where there is one, Qt's file information elsewhere.
#include "base/ufilestamp.h"

#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>

namespace {
TFileStamp fromStat(const struct stat& st) {
    TFileStamp s;
    s.Valid = true;
    s.Device = quint64(st.st_dev);
    s.Inode = quint64(st.st_ino);
    s.Size = qint64(st.st_size);
#if defined(Q_OS_DARWIN)
    s.ModifiedNs = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    s.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return s;
}
} // namespace

TFileStamp FileStampOfPath(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return fromStat(st);
}

TFileStamp FileStampOfHandle(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return fromStat(st);
}

#else

TFileStamp FileStampOfPath(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return {};
    TFileStamp s;
    s.Valid = true;
    s.Size = info.size();
    s.ModifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    // A file renamed over the old one is a new file: its creation time tells it apart.
    s.Inode = quint64(info.birthTime().toMSecsSinceEpoch());
    return s;
}

TFileStamp FileStampOfHandle(int) {
    return {};
}

#endif
