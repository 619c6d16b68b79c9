#pragma once
// What the file system tells about a file without reading it: which file it is (device and inode),
// its size and its modification time. They tell which file was read or written; they cannot tell
// whether its content changed (a touch changes them, a write within the file system's time
// resolution may not), so the vault's check before a save compares content instead.
#include <QString>
#include <QtGlobal>

struct TFileStamp {
    bool Valid = false; // false: no such file, or the platform cannot tell
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = 0;
    qint64 ModifiedNs = 0; // nanoseconds since the epoch
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp FileStampOfPath(const QString& path);
// The file behind an open descriptor (QFileDevice::handle()); invalid where the platform has none.
TFileStamp FileStampOfHandle(int fd);
