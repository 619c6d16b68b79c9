// Stands in for the program in the tests of its end. It runs the program's own process with a run
// that does what the program does around the update check: the start-up, a window whose first
// showing starts the control-file check against the configured server, and, once the server's name
// look-up is under way, the window closed and the run left as the window loop leaves it. It prints
// C_END_LAST_WINDOW_GONE once its last window is gone; the test measures the end of the process
// from there. The server's name and how it is looked up come from the environment (program_end.h).
#include "appsvc/uappzandor.h"
#include "programs/program_end.h"
#include "workspace/uzandormanager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// How long the look-up may take to begin before the run gives up.
constexpr int C_LOOKUP_START_MS = 20000;

// Read once before any thread starts.
std::string gHost;
bool gStuckLookup = false;
// Set once the server's name is being looked up.
std::atomic<bool> gLookupUnderWay{false};

// The queried name of a DNS message ("" when it is malformed).
std::string queriedName(const unsigned char* msg, ssize_t len) {
    std::string name;
    for (ssize_t i = 12; i < len;) {
        const int n = msg[i++];
        if (n == 0) return name;
        if (n > 63 || i + n > len) return {};
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(msg + i), static_cast<size_t>(n));
        i += n;
    }
    return {};
}

// A name server on 127.0.0.1:53 that reads every query and answers none. False when it cannot be
// set up.
bool startSilentNameServer() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("zm-end: name server on 127.0.0.1:53");
        return false;
    }
    std::thread([fd] {
        unsigned char msg[1500];
        for (;;) {
            const ssize_t n = ::recv(fd, msg, sizeof msg, 0);
            if (n < 0) continue;
            const std::string name = queriedName(msg, n);
            if (!name.empty() && ::strcasecmp(name.c_str(), gHost.c_str()) == 0) gLookupUnderWay = true;
        }
    }).detach();
    return true;
}

// What the program does around the update check, up to the end of its run.
int runUntilTheLastWindowIsGone() {
    StartZandorManager();
    int rc = 0;
    {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Zandor Manager"));
        window->show();
        OvAppMainWindowShown(window.get());
        const QDeadlineTimer deadline(C_LOOKUP_START_MS);
        while (!gLookupUnderWay && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        if (!gLookupUnderWay) {
            std::fprintf(stderr, "zm-end: the update server's name was never looked up\n");
            rc = 2;
        }
        window->close();
    }
    FinishZandorManager();
    std::printf("%s\n", zmtest::C_END_LAST_WINDOW_GONE);
    std::fflush(stdout);
    return rc;
}

} // namespace

// The system's look-up, except that the update server's name never resolves when asked to. The
// program's own symbol takes the place of the C library's for the network library.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    using TGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<TGetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (gStuckLookup && node && ::strcasecmp(node, gHost.c_str()) == 0) {
        gLookupUnderWay = true;
        for (;;)
            ::pause();
    }
    if (!real) return EAI_SYSTEM;
    return real(node, service, hints, res);
}

int main(int argc, char** argv) {
    const char* host = std::getenv(zmtest::C_END_ENV_HOST);
    const char* lookup = std::getenv(zmtest::C_END_ENV_LOOKUP);
    gHost = host ? host : "";
    const std::string mode = lookup ? lookup : "";
    const bool sink = mode == zmtest::C_END_LOOKUP_SINK;
    gStuckLookup = mode == zmtest::C_END_LOOKUP_STUCK;
    if (gHost.empty() || (!sink && !gStuckLookup)) {
        std::fprintf(stderr, "zm-end: %s and %s (%s or %s) are needed\n", zmtest::C_END_ENV_HOST,
                     zmtest::C_END_ENV_LOOKUP, zmtest::C_END_LOOKUP_STUCK, zmtest::C_END_LOOKUP_SINK);
        return 3;
    }
    if (sink && !startSilentNameServer()) return 3;
    return RunZandorManagerProcess(argc, argv, runUntilTheLastWindowIsGone);
}
