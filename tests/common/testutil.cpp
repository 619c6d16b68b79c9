#include "common/testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zmtest {

QString fixturePath(const QString& relative) {
#ifdef ZM_FIXTURES
    return QDir(QStringLiteral(ZM_FIXTURES)).filePath(relative);
#else
    return relative;
#endif
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

QByteArray runProcess(const QString& program, const QStringList& args, int* rc, const QByteArray& input,
                      const QString& workDir) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    p.waitForStarted();
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (rc) *rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

QByteArray maskBytes(const QByteArray& bytes) {
    QByteArray out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = char(bytes[i] ^ 0x5A);
    return out;
}

int countInOwnMemory(const QByteArray& maskedSecret) {
#if defined(__linux__)
    const size_t n = size_t(maskedSecret.size());
    if (n == 0) return 0;
    std::string maps;
    if (FILE* f = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            maps += line;
        std::fclose(f);
    } else {
        return -1;
    }
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // One chunk buffer, wiped after every look, so that it never shows what it held to a later read
    // of its own region.
    const size_t chunk = size_t(1) << 20;
    std::vector<unsigned char> buf(chunk + n);
    const auto* needle = reinterpret_cast<const unsigned char*>(maskedSecret.constData());
    int found = 0;
    size_t pos = 0;
    while (pos < maps.size()) {
        size_t eol = maps.find('\n', pos);
        if (eol == std::string::npos) eol = maps.size();
        const std::string line = maps.substr(pos, eol - pos);
        pos = eol + 1;
        unsigned long long from = 0, to = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos)
            continue;
        for (unsigned long long at = from; at < to; at += chunk) {
            // Each look reaches n - 1 bytes into the next chunk, so no occurrence falls between two.
            const size_t want = size_t(std::min<unsigned long long>(chunk + n - 1, to - at));
            std::memset(buf.data(), 0, buf.size());
            const ssize_t got = ::pread(fd, buf.data(), want, off_t(at));
            if (got >= ssize_t(n)) {
                for (size_t i = 0; i < chunk && i + n <= size_t(got); ++i) {
                    size_t k = 0;
                    while (k < n && (buf[i + k] ^ 0x5A) == needle[k])
                        ++k;
                    if (k == n) ++found;
                }
            }
            std::memset(buf.data(), 0, buf.size());
        }
    }
    ::close(fd);
    return found;
#else
    Q_UNUSED(maskedSecret);
    return -1;
#endif
}

void unblockFifo(const QString& fifo) {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

} // namespace zmtest
