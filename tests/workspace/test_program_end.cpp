// The program's end while the update check still waits on the name look-up of its server: the
// process ends within a moment of its last window closing, whatever look-up is pending. The program
// runs in a helper process (tests/programs/program_end_helper.cpp) with the real process function,
// private settings naming the server, and a look-up that never gets an answer: a real one against a
// name server on 127.0.0.1 that never answers, in a mount and network namespace of the helper's own
// where the machine allows one, and the helper's own getaddrinfo stuck on the server's name always.
#include "common/testutil.h"
#include "programs/program_end.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The update server: a name no resolver outside the test knows.
constexpr const char* C_SERVER = "updates.zandor-end.test";
// The bound the test asserts: the end comes within a moment of the last window, never after a
// look-up's time-out.
constexpr qint64 C_END_BOUND_MS = 3000;
// A process still running by then is stopped, so that an end that waits fails instead of hanging.
constexpr int C_KILL_AFTER_MS = 15000;
// How long the helper may take (a sanitizer build included) to reach its last window.
constexpr int C_LAST_WINDOW_MS = 90000;

// Brings up the loopback interface and puts a resolv.conf naming 127.0.0.1 ($1) and a host look-up
// through DNS alone ($2) in place, with no name service cache daemon to ask, then runs the rest.
constexpr const char* C_NAMESPACE_SCRIPT = R"(set -e
ip link set lo up
mount --bind "$1" /etc/resolv.conf
if [ -e /etc/nsswitch.conf ]; then mount --bind "$2" /etc/nsswitch.conf; fi
for d in /run/nscd /var/run/nscd; do if [ -d "$d" ]; then mount -t tmpfs none "$d"; fi; done
shift 2
exec "$@")";

struct TPendingLookup {
    const char* Name;
    // True: the system's look-up against a silent name server in a namespace of its own.
    bool Real;
};

void PrintTo(const TPendingLookup& c, std::ostream* os) {
    *os << c.Name;
}

const TPendingLookup kLookups[] = {
    {"InjectedLookupThatNeverReturns", false},
    {"RealLookupOfASilentNameServer", true},
};

class ProgramEnd : public ::testing::TestWithParam<TPendingLookup> {
protected:
    void SetUp() override {
        ASSERT_TRUE(FHome.isValid());
        const QString config = FHome.filePath(QStringLiteral("config"));
        const QString runtime = FHome.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(config) && QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            // The settings the program reads: the server, and the key that makes it fetch at all.
            QSettings s(config + QStringLiteral("/Ovelta Software/Zandor Manager.conf"),
                        QSettings::IniFormat);
            s.setValue(QStringLiteral("Actualizacion/Servidor"), QString::fromLatin1(C_SERVER));
            s.setValue(QStringLiteral("Actualizacion/ClavePublica"),
                       QString::fromLatin1(
                           zmtest::readAll(zmtest::fixturePath(QStringLiteral("control/update_pub.pem")))));
            s.sync();
            ASSERT_EQ(s.status(), QSettings::NoError);
        }
        FEnv = QProcessEnvironment::systemEnvironment();
        // No proxy and no resolver options: the look-up is the server's own, as configured here.
        for (const char* v :
             {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
              "FTP_PROXY", "ALL_PROXY", "NO_PROXY", "RES_OPTIONS", "LOCALDOMAIN", "HOSTALIASES"})
            FEnv.remove(QString::fromLatin1(v));
        FEnv.insert(QStringLiteral("HOME"), FHome.path());
        FEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        FEnv.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
        FEnv.insert(QStringLiteral("XDG_CACHE_HOME"), FHome.filePath(QStringLiteral("cache")));
        FEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FEnv.insert(QString::fromLatin1(zmtest::C_END_ENV_HOST), QString::fromLatin1(C_SERVER));
    }

    // The helper in a mount and network namespace of its own (only the loopback interface), or an
    // empty list with the reason in why when the machine does not allow one.
    QStringList NamespaceCommand(const QStringList& command, QString& why) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty()) {
            why = QStringLiteral("no unshare program");
            return {};
        }
        const QString resolv = FHome.filePath(QStringLiteral("resolv.conf"));
        const QString nss = FHome.filePath(QStringLiteral("nsswitch.conf"));
        if (!zmtest::writeAll(resolv, "nameserver 127.0.0.1\n") || !zmtest::writeAll(nss, "hosts: dns\n")) {
            why = QStringLiteral("cannot write the namespace's resolver files");
            return {};
        }
        // Root makes the namespaces directly; anyone else through a user namespace of their own.
        const QStringList head = {unshare,
                                  ::geteuid() == 0 ? QStringLiteral("-mn") : QStringLiteral("-rmn"),
                                  QStringLiteral("--"),
                                  QStringLiteral("/bin/sh"),
                                  QStringLiteral("-c"),
                                  QString::fromLatin1(C_NAMESPACE_SCRIPT),
                                  QStringLiteral("sh"),
                                  resolv,
                                  nss};
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(head.first(), head.mid(1) + QStringList{QStringLiteral("true")});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0) {
            why = QStringLiteral("no namespace of its own here: ") +
                  QString::fromLocal8Bit(probe.readAll()).trimmed();
            if (probe.state() != QProcess::NotRunning) {
                probe.kill();
                probe.waitForFinished();
            }
            return {};
        }
        return head + command;
    }

    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
};

TEST_P(ProgramEnd, EndsWithinAMomentOfItsLastWindowWhateverLookUpIsPending) {
    const TPendingLookup& c = GetParam();
    QStringList command = {QStringLiteral(ZM_PROGRAM_END_HELPER_EXE)};
    FEnv.insert(QString::fromLatin1(zmtest::C_END_ENV_LOOKUP),
                QString::fromLatin1(c.Real ? zmtest::C_END_LOOKUP_SINK : zmtest::C_END_LOOKUP_STUCK));
    if (c.Real) {
        QString why;
        command = NamespaceCommand(command, why);
        if (command.isEmpty()) GTEST_SKIP() << why.toStdString();
    }

    QProcess p;
    p.setProcessEnvironment(FEnv);
    p.start(command.first(), command.mid(1));
    ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
    QByteArray out;
    const QDeadlineTimer lastWindow(C_LAST_WINDOW_MS);
    while (!out.contains(zmtest::C_END_LAST_WINDOW_GONE) && p.state() != QProcess::NotRunning &&
           !lastWindow.hasExpired()) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    QElapsedTimer sinceLastWindow;
    sinceLastWindow.start();
    const bool ended = out.contains(zmtest::C_END_LAST_WINDOW_GONE) && p.waitForFinished(C_KILL_AFTER_MS);
    const qint64 endMs = sinceLastWindow.elapsed();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    out += p.readAllStandardOutput();
    const std::string err = p.readAllStandardError().toStdString();

    ASSERT_TRUE(out.contains(zmtest::C_END_LAST_WINDOW_GONE)) << "its last window never closed:\n" << err;
    ASSERT_TRUE(ended) << "still running " << C_KILL_AFTER_MS << " ms after its last window closed:\n" << err;
    EXPECT_LT(endMs, C_END_BOUND_MS) << err;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(p.exitCode(), 0) << err;
}

INSTANTIATE_TEST_SUITE_P(Lookups, ProgramEnd, ::testing::ValuesIn(kLookups),
                         [](const ::testing::TestParamInfo<TPendingLookup>& i) {
                             return std::string(i.param.Name);
                         });

} // namespace
