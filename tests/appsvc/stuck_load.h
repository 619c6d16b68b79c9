#pragma once
// A control-file load stuck where no interruption reaches it, as a name or proxy look-up of the
// system can be: it waits on a server on 127.0.0.1 that accepts and never answers, and only once
// that server lets go does it load the control file as the program does.
//
// The server runs on a thread of its own, so it keeps its peer waiting while the GUI thread is
// blocked. Released, or once its patience runs out (so that a shutdown that waits fails its test
// instead of hanging it), it closes its connections and stops listening.
#include "appsvc/uappzandor.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zmtest {

class TStalledServer {
public:
    explicit TStalledServer(int patienceMs) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(FListen, 16) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe(FStop) != 0)
            return;
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this, patienceMs] { Run(patienceMs); });
    }
    ~TStalledServer() {
        Release();
        if (FThread.joinable()) FThread.join();
        for (int fd : {FListen, FStop[0], FStop[1]})
            if (fd >= 0) ::close(fd);
    }
    TStalledServer(const TStalledServer&) = delete;
    TStalledServer& operator=(const TStalledServer&) = delete;

    // 0 when the server could not be set up.
    quint16 Port() const { return FPort; }
    // Connections accepted so far.
    int Accepted() const { return FAccepted.load(); }
    // Closes the connections it holds (its peers see the end of the stream) and stops listening.
    void Release() {
        if (FStop[1] < 0 || FReleased.exchange(true)) return;
        const char c = 'x';
        (void)!::write(FStop[1], &c, 1);
    }

private:
    void Run(int patienceMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
        std::vector<int> held;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break; // out of patience
            pollfd p[2] = {{FListen, POLLIN, 0}, {FStop[0], POLLIN, 0}};
            const int n = ::poll(p, 2, static_cast<int>(left.count()));
            if (n < 0 || p[1].revents) break; // released
            if (n == 0) continue;
            const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            held.push_back(c);
            ++FAccepted;
        }
        for (int c : held)
            ::close(c);
        ::close(FListen); // later connections are refused
        FListen = -1;
    }

    int FListen = -1;
    int FStop[2] = {-1, -1};
    quint16 FPort = 0;
    std::atomic<int> FAccepted{0};
    std::atomic<bool> FReleased{false};
    std::thread FThread;
};

// The load: a blocking read from the stalled server first (it ignores any interruption), then the
// program's own load of the control file.
class TStuckControlLoad : public TOvControlLoadThread {
public:
    TStuckControlLoad(QObject* receiver, const QString& url, const QString& pem, TResultFn onResult,
                      quint16 stalledPort)
        : TOvControlLoadThread(receiver, url, pem, std::move(onResult)), FPort(stalledPort) {}

protected:
    bool LoadControl(const QString& url, const QString& pem, TOvManifest* manifest, QString& err) override {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(FPort);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char c;
            (void)!::recv(fd, &c, 1, 0);
        }
        if (fd >= 0) ::close(fd);
        return TOvControlLoadThread::LoadControl(url, pem, manifest, err);
    }

private:
    quint16 FPort;
};

// The program's application object whose loads (its own and the about box's) get stuck first.
class TStuckLoadApp : public TOvAppZandorManager {
public:
    explicit TStuckLoadApp(quint16 stalledPort) : FPort(stalledPort) {}
    TOvControlLoadThread* CreateControlLoadThread(QObject* receiver,
                                                  TOvControlLoadThread::TResultFn onResult) override {
        return new TStuckControlLoad(receiver, GetUrlXmlControl(), GetUpdatePublicKeyPem(),
                                     std::move(onResult), FPort);
    }

private:
    quint16 FPort;
};

} // namespace zmtest
