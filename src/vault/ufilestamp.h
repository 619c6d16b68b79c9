#pragma once
// What the file system tells about a file without reading it: which file it is (device and inode),
// its size and its modification time. A program that writes the file, in place or by renaming a new
// file over it, changes at least one of them; the vault compares them before each save so that it
// never overwrites a change that another program saved meanwhile.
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
