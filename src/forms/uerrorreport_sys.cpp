// What the error report reads from the operating system: machine facts, the back trace, and the
// protection of the private folder. The only platform calls of the report live here.
#include "forms/uerrorreport.h"

#include "base/ovlang.h"
#include "base/uconfig.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#if defined(__GLIBC__)
#include <execinfo.h>
#endif
#if defined(Q_OS_UNIX)
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// "key: value" lines of a /proc text file.
QString procValue(const QString& file, const QString& key) {
    // Reads at most 1 MiB and returns the trimmed text after the first colon of the first line
    // whose trimmed key matches exactly. For "model name : X" it returns "X". The result is empty
    // when the file cannot be opened or no line matches.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QList<QByteArray> lines = f.read(1 << 20).split('\n');
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        // colon > 0 skips lines with no colon and lines that begin with one.
        if (colon > 0 && QString::fromUtf8(line.left(colon)).trimmed() == key)
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return {};
}

QString osDescription() {
    const QString product = QSysInfo::prettyProductName();
    const QString kernel = QSysInfo::kernelVersion();
    const QString arch = QSysInfo::currentCpuArchitecture();
#if defined(Q_OS_LINUX)
    const QString buildWord = QStringLiteral("kernel");
#else
    const QString buildWord = QStringLiteral("build");
#endif
    // Without a kernel version the build word is left out, giving "product  (arch)".
    if (kernel.isEmpty()) return QStringLiteral("%1  (%2)").arg(product, arch);
    return QStringLiteral("%1  %2 %3  (%4)").arg(product, buildWord, kernel, arch);
}

} // namespace

TOvSystemFacts OvReadSystemFacts() {
    TOvSystemFacts f;
    f.Now = QDateTime::currentDateTime();
    f.Version = GetExeFileVersion();
    // The application file path needs an application instance; without one it stays empty.
    f.ExePath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    f.Os = osDescription();
    f.Cores = QThread::idealThreadCount();
#if defined(Q_OS_LINUX)
    // Only the first matching line, that is the first processor listed, is used, cut to 512
    // characters.
    f.Cpu = procValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")).left(512);
    bool okTotal = false, okAvail = false;
    // meminfo values read like "123 kB", so the unit is removed before parsing.
    const qint64 totalKb = procValue(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"))
                               .remove(QStringLiteral("kB"))
                               .trimmed()
                               .toLongLong(&okTotal);
    const qint64 availKb = procValue(QStringLiteral("/proc/meminfo"), QStringLiteral("MemAvailable"))
                               .remove(QStringLiteral("kB"))
                               .trimmed()
                               .toLongLong(&okAvail);
    // Memory stays unknown unless both values parse and the total is positive; the last check also
    // keeps the division below away from zero.
    if (okTotal && okAvail && totalKb > 0) {
        f.MemKnown = true;
        f.RamTotalMiB = totalKb / 1024;
        f.RamFreeMiB = availKb / 1024;
        // For example, a total of 16000000 kB with 4000000 kB available gives 15625 MiB total,
        // 3906 MiB free and a load of 12000000*100/16000000 = 75.
        f.MemLoadPct = static_cast<int>((totalKb - availKb) * 100 / totalKb);
    }
#endif
    f.User = qEnvironmentVariable("USER");
    // Falls back to USERNAME when USER is unset or empty.
    if (f.User.isEmpty()) f.User = qEnvironmentVariable("USERNAME");
    f.Host = QSysInfo::machineHostName();
    return f;
}

QStringList CaptureExceptionStack() {
    QStringList out;
#if defined(__GLIBC__)
    void* frames[64];
    // At most 64 frames are taken; deeper stacks keep only the 64 innermost ones. On non-glibc
    // builds the list is empty.
    const int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    if (!symbols) return {QStringLiteral("(no se pudo obtener el stack)")};
    for (int i = 1; i < n; ++i)
        out << QString::fromLocal8Bit(symbols[i]); // frame 0 is this function
    // backtrace_symbols returns a single malloc'd block, so one free releases it.
    free(symbols);
#endif
    return out;
}

// Returns 0 on success, otherwise an errno value.
int OvPlatformSecureFolder(const QString& path) {
#if defined(Q_OS_UNIX)
    // Another user's folder, or one whose file system keeps no modes, is not private.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat describes a link itself rather than its target. On Linux a link's mode is always 0777,
    // so a link ends in EPERM.
    if (::lstat(native.constData(), &st) != 0) return errno;
    if (st.st_uid != getuid()) return EPERM;
    // chmod runs only when the modes differ. The second lstat checks that the change took hold,
    // which it does not on file systems that keep no modes.
    if ((st.st_mode & 07777) != S_IRWXU && ::chmod(native.constData(), S_IRWXU) != 0) return errno;
    if (::lstat(native.constData(), &st) != 0) return errno;
    if ((st.st_mode & 07777) != S_IRWXU) return EPERM;
#else
    // The per-user profile already keeps others out.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    return 0;
}
