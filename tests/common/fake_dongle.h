#pragma once
// A dongle on a pseudo-terminal, for the serial tests: the client opens the slave side by its path
// (or by a link to it, as udev makes for a USB port) as it would open the dongle's port; a thread on
// the master side answers the command lines it receives from scripts. The master runs in packet
// mode, so it sees the client purge its buffers: the banner goes out after the first purge (when the
// port has just been opened and configured). Pulling the plug closes the master, which takes the
// slave's device node away, and removes the link.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zmtest {

class FakeDongle {
public:
    // Bytes sent after a pause.
    struct Chunk {
        int DelayMs = 0;
        QByteArray Bytes;
    };
    using Script = QList<Chunk>;

    FakeDongle() {
        char name[256] = {};
        if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0) return;
        FPath = QString::fromLocal8Bit(name);
        termios t{};
        ::tcgetattr(FSlave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(FSlave, TCSANOW, &t);
        int one = 1;
        ::ioctl(FMaster, TIOCPKT, &one);
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        if (::pipe(FStop) != 0) return;
        FThread = std::thread([this] { Run(); });
    }
    ~FakeDongle() {
        RemoveLink();
        if (FThread.joinable()) {
            const char c = 'x';
            (void)!::write(FStop[1], &c, 1);
            FThread.join();
        }
        for (int fd : {FMaster, FSlave, FStop[0], FStop[1]})
            if (fd >= 0) ::close(fd);
    }
    FakeDongle(const FakeDongle&) = delete;
    FakeDongle& operator=(const FakeDongle&) = delete;

    bool IsOpen() const { return FThread.joinable(); }
    // The slave's path: what the client opens.
    QString Path() const { return FPath; }

    void SetBanner(Script s) {
        std::lock_guard<std::mutex> l(FMutex);
        FBanner = std::move(s);
    }
    // The answer to a command line (its text without the LF); a command without one gets silence.
    void On(const QByteArray& command, Script s) {
        std::lock_guard<std::mutex> l(FMutex);
        FReplies.insert(command, std::move(s));
    }
    // A symbolic link at path to the slave: a port name that goes away with the dongle.
    bool LinkAt(const QString& path) {
        std::lock_guard<std::mutex> l(FMutex);
        if (!FLink.isEmpty() ||
            ::symlink(FPath.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0)
            return false;
        FLink = path;
        return true;
    }
    // Closes the master side and removes the link when the command arrives: the dongle is pulled out.
    void HangUpOn(const QByteArray& command) {
        std::lock_guard<std::mutex> l(FMutex);
        FHangUp = command;
    }
    // Every command line received, in order.
    QList<QByteArray> Commands() const {
        std::lock_guard<std::mutex> l(FMutex);
        return FCommands;
    }

private:
    void RemoveLink() {
        std::lock_guard<std::mutex> l(FMutex);
        if (!FLink.isEmpty()) ::unlink(FLink.toLocal8Bit().constData());
        FLink.clear();
    }

    // Waits up to ms for the stop request; true when it came.
    bool StopRequested(int ms) const {
        pollfd p{FStop[0], POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // False when the fake must stop.
    bool Play(const Script& s) {
        for (const Chunk& c : s) {
            if (c.DelayMs > 0 && StopRequested(c.DelayMs)) return false;
            qsizetype done = 0;
            while (done < c.Bytes.size()) {
                const ssize_t n = ::write(FMaster, c.Bytes.constData() + done, size_t(c.Bytes.size() - done));
                if (n > 0) {
                    done += n;
                } else if (n < 0 && errno == EAGAIN) {
                    // The client is not reading: wait for room, or for the end of the test.
                    pollfd p[2] = {{FMaster, POLLOUT, 0}, {FStop[0], POLLIN, 0}};
                    if (::poll(p, 2, 1000) > 0 && p[1].revents) return false;
                } else if (n < 0 && errno != EINTR) {
                    return true;
                }
            }
        }
        return true;
    }

    void Run() {
        QByteArray line;
        bool bannerSent = false;
        for (;;) {
            pollfd p[2] = {{FMaster, POLLIN, 0}, {FStop[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
            if (p[1].revents) return;
            unsigned char buf[4096];
            const ssize_t n = ::read(FMaster, buf, sizeof buf);
            if (n <= 0) {
                if (StopRequested(5)) return;
                continue;
            }
            if (buf[0] != TIOCPKT_DATA) {
                if ((buf[0] & TIOCPKT_FLUSHREAD) && !bannerSent) {
                    bannerSent = true;
                    Script s;
                    {
                        std::lock_guard<std::mutex> l(FMutex);
                        s = FBanner;
                    }
                    if (!Play(s)) return;
                }
                continue;
            }
            for (ssize_t i = 1; i < n; ++i) {
                if (buf[i] != '\n') {
                    line.append(char(buf[i]));
                    continue;
                }
                Script s;
                bool hangUp = false;
                {
                    std::lock_guard<std::mutex> l(FMutex);
                    FCommands.append(line);
                    s = FReplies.value(line);
                    hangUp = !FHangUp.isEmpty() && line == FHangUp;
                }
                line.clear();
                if (hangUp) {
                    ::close(FMaster);
                    FMaster = -1;
                    RemoveLink();
                    return;
                }
                if (!Play(s)) return;
            }
        }
    }

    int FMaster = -1, FSlave = -1;
    int FStop[2] = {-1, -1};
    QString FPath;
    std::thread FThread;
    mutable std::mutex FMutex;
    Script FBanner;
    QHash<QByteArray, Script> FReplies;
    QByteArray FHangUp;
    QString FLink;
    QList<QByteArray> FCommands;
};

} // namespace zmtest
