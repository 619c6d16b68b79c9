#include "common/testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(ZM_TEST_ASAN)
#include <sanitizer/asan_interface.h>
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

#if defined(__linux__)
namespace {

// One line of /proc/self/maps.
struct Mapping {
    uintptr_t From = 0, To = 0;
    char Perms[5] = {};
    unsigned long Inode = 0;
    std::string Name;
};

std::vector<Mapping> ownMappings(bool& ok) {
    std::vector<Mapping> out;
    FILE* f = std::fopen("/proc/self/maps", "r");
    ok = f != nullptr;
    if (!f) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        Mapping m;
        unsigned long long from = 0, to = 0, offset = 0;
        char dev[32] = {};
        int nameAt = 0;
        if (std::sscanf(line, "%llx-%llx %4s %llx %31s %lu %n", &from, &to, m.Perms, &offset, dev, &m.Inode,
                        &nameAt) < 6)
            continue;
        m.From = uintptr_t(from);
        m.To = uintptr_t(to);
        if (nameAt > 0) {
            m.Name = line + nameAt;
            while (!m.Name.empty() && (m.Name.back() == '\n' || m.Name.back() == ' '))
                m.Name.pop_back();
        }
        out.push_back(std::move(m));
    }
    std::fclose(f);
    return out;
}

// AddressSanitizer's shadow: a fixed range that covers an eighth of the whole address space (terabytes,
// untouched but for the shadow of what the program uses). It holds only the sanitizer's own marks.
void sanitizerShadow(const std::vector<Mapping>& maps, uintptr_t& from, uintptr_t& to) {
    from = to = 0;
#if defined(ZM_TEST_ASAN)
    size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    // The shadow covers the whole address space a program can use (2^47 bytes on x86-64): the power
    // of two that holds its highest mapping, the stack.
    uintptr_t top = 0;
    for (const Mapping& m : maps)
        if (m.Name != "[vsyscall]") top = std::max(top, m.To);
    uintptr_t space = 1;
    while (space != 0 && space < top)
        space <<= 1;
    from = uintptr_t(offset);
    to = uintptr_t(offset) + (space >> scale);
#else
    Q_UNUSED(maps);
#endif
}

// Whether a mapping can hold the program's data: its private writable memory (heap, stacks, anonymous
// maps, the data of the program and its libraries). Not the sanitizer's shadow, the kernel's pages,
// memory shared with files, devices or other processes, nor a private copy of a huge file.
bool holdsProgramData(const Mapping& m, uintptr_t shadowFrom, uintptr_t shadowTo) {
    if (m.Perms[0] != 'r' || m.Perms[1] != 'w' || m.Perms[3] != 'p') return false;
    // The sanitizer owns its range alone (and reserves a page more below it).
    if (m.From < shadowTo && m.To > shadowFrom) return false;
    if (m.Name.rfind("[vvar", 0) == 0 || m.Name == "[vsyscall]") return false;
    constexpr uintptr_t kFileCap = uintptr_t(64) << 20;
    if (m.Inode != 0 && m.To - m.From > kFileCap) return false;
    return true;
}

// Counts the needle in [from, to), read through /proc/self/mem in chunks. Each look reaches n - 1
// bytes into the next chunk, so that no occurrence falls between two. The buffer is wiped after every
// look, so that it never shows what it held to a later read of its own region.
int countInRange(int memFd, uintptr_t from, uintptr_t to, const unsigned char* needle, size_t n,
                 std::vector<unsigned char>& buf, size_t chunk) {
    int found = 0;
    for (uintptr_t at = from; at < to; at += chunk) {
        const size_t want = size_t(std::min<uintptr_t>(chunk + n - 1, to - at));
        std::memset(buf.data(), 0, buf.size());
        const ssize_t got = ::pread(memFd, buf.data(), want, off_t(at));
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
    return found;
}

} // namespace
#endif

int countInOwnMemory(const QByteArray& maskedSecret) {
#if defined(__linux__)
    const size_t n = size_t(maskedSecret.size());
    if (n == 0) return 0;
    bool ok = false;
    const std::vector<Mapping> maps = ownMappings(ok);
    if (!ok) return -1;
    const int memFd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memFd < 0) return -1;
    // Which pages are in memory (or swapped out): a page never written holds no data, and reading it
    // would only fault it in, which for a large reserved mapping costs gigabytes of page tables.
    const int pagemapFd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    uintptr_t shadowFrom = 0, shadowTo = 0;
    sanitizerShadow(maps, shadowFrom, shadowTo);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const size_t chunk = size_t(1) << 20;
    std::vector<unsigned char> buf(chunk + n);
    std::vector<uint64_t> entries(8192);
    const auto* needle = reinterpret_cast<const unsigned char*>(maskedSecret.constData());
    int found = 0;
    for (const Mapping& m : maps) {
        if (!holdsProgramData(m, shadowFrom, shadowTo)) continue;
        if (pagemapFd < 0) {
            found += countInRange(memFd, m.From, m.To, needle, n, buf, chunk);
            continue;
        }
        // Runs of pages that hold data, each read as one range (an occurrence may cross pages).
        uintptr_t runFrom = 0;
        bool inRun = false;
        for (uintptr_t at = m.From; at < m.To; at += entries.size() * page) {
            const size_t count = size_t(std::min<uintptr_t>(entries.size(), (m.To - at) / page));
            const ssize_t got = ::pread(pagemapFd, entries.data(), count * sizeof(uint64_t),
                                        off_t(at / page * sizeof(uint64_t)));
            const size_t known = got > 0 ? size_t(got) / sizeof(uint64_t) : 0;
            for (size_t i = 0; i < count; ++i) {
                // Bit 63: present in memory; bit 62: swapped out. Unknown: read it.
                const bool held = i >= known || (entries[i] >> 62) != 0;
                const uintptr_t p = at + i * page;
                if (held && !inRun) {
                    runFrom = p;
                    inRun = true;
                } else if (!held && inRun) {
                    found += countInRange(memFd, runFrom, p, needle, n, buf, chunk);
                    inRun = false;
                }
            }
        }
        if (inRun) found += countInRange(memFd, runFrom, m.To, needle, n, buf, chunk);
    }
    if (pagemapFd >= 0) ::close(pagemapFd);
    ::close(memFd);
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
