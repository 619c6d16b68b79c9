// HTTP client against a local HTTPS/HTTP server (tests/appsvc/http_test_server.py) whose
// certificate comes from a throwaway CA made with openssl.
#include "appsvc/uhttp.h"
#include "https_test_server.h"

#include "common/failing_writes.h"
#include "common/testutil.h"
#include "forms/forms_testlang.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Reference body for a download of size bytes: byte i is (i*7+3) mod 251, so byte 0 is 3 and byte
// 1 is 10. The pattern is not constant, so most shifted, dropped or doubled stretches of data
// differ from it. Every whole-file check in this suite compares against it.
QByteArray expectedBody(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) % 251);
    return b;
}

// Fixture over the local server owned by the base class. The temporary folder and both ports are
// static, so every test in the suite writes into the same folder and reaches the same server
// without starting it again.
class OvHttpTest : public zmtest::TLocalHttpsTest {
protected:
    static inline QTemporaryDir* dir = nullptr;
    static inline int tlsPort = 0, plainPort = 0;

    // The base set-up must run first because server is only read after it. The ports are cached
    // for tests that build URLs by hand.
    static void SetUpTestSuite() {
        TLocalHttpsTest::SetUpTestSuite();
        dir = new QTemporaryDir;
        tlsPort = server->TlsPort();
        plainPort = server->PlainPort();
    }
    // The folder is deleted after the base tear-down and the pointer is cleared, so a later suite
    // set-up starts from a fresh folder.
    static void TearDownTestSuite() {
        TLocalHttpsTest::TearDownTestSuite();
        delete dir;
        dir = nullptr;
    }
    // host lets a test reach the same server under another name, as the redirect case below uses
    // "localhost" so that it counts as a different host.
    static QString https(const QString& path, const QString& host = "127.0.0.1") {
        return server->Https(path, host);
    }
    static QString http(const QString& path) { return server->Http(path); }
};

// Arguments of one progress callback: bytes received so far and the announced total.
struct TCall {
    qint64 received, total;
};

// The same body is sent with a Content-Length, without one and chunked. Only the first case may
// report the size as total; the other two report 0. The destination sits in subfolders that may
// not exist yet, and the download must create them.
TEST_F(OvHttpTest, FileDownloadsWithAndWithoutLength) {
    const int size = 100000;
    const struct {
        const char* path;
        bool lengthKnown;
    } cases[] = {{"/len?size=100000", true}, {"/nolen?size=100000", false}, {"/chunked?size=100000", false}};
    for (const auto& c : cases) {
        const QString dest = dir->filePath(QStringLiteral("sub/dir/file.bin"));
        // Removed before each case so the content check reads this case's file, not the previous
        // one.
        QFile::remove(dest);
        std::vector<TCall> calls;
        int status = -1;
        // Starts non-empty to show that a success clears the error text.
        QString err = "old";
        const bool ok = OvHttpGetFile(https(c.path), dest, status, err, [&](qint64 r, qint64 t, bool&) {
            calls.push_back({r, t});
        });
        ASSERT_TRUE(ok) << c.path << " " << err.toStdString();
        EXPECT_EQ(status, 200);
        EXPECT_TRUE(err.isEmpty());
        EXPECT_EQ(zmtest::readAll(dest), expectedBody(size)) << c.path;
        // One call at 0 received before any data, then at least one call per full C_OV_HTTP_BLOCK
        // of the body.
        ASSERT_GE(calls.size(), size_t(1 + size / C_OV_HTTP_BLOCK));
        EXPECT_EQ(calls.front().received, 0);
        EXPECT_EQ(calls.back().received, size);
        // received must grow strictly, by no more than one block per call, and total must be the
        // same on every call.
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].total, c.lengthKnown ? size : 0) << c.path;
            if (i > 0) {
                EXPECT_GT(calls[i].received, calls[i - 1].received);
                EXPECT_LE(calls[i].received - calls[i - 1].received, C_OV_HTTP_BLOCK);
            }
        }
    }
}

TEST_F(OvHttpTest, CallbacksThatProcessEventsKeepTheFileWhole) {
    // A progress window repaints (processing events) from inside the callback; data that arrives
    // meanwhile must land in order, once.
    const QString dest = dir->filePath("events.bin");
    int status = 0;
    QString err;
    // The cancel check never fires, and the body is large enough for many callbacks, so the nested
    // event processing has many chances to interleave with incoming data.
    ASSERT_TRUE(OvHttpGetFile(
        https("/len?size=300000"), dest, status, err,
        [](qint64, qint64, bool&) { QCoreApplication::processEvents(); }, {}, {}, 0, 0, [] { return false; }))
        << err.toStdString();
    EXPECT_EQ(zmtest::readAll(dest), expectedBody(300000));
}

// /stall stops sending partway. The cancel check only turns true after 50000 bytes, when no more
// data comes, so ending within 3 s shows the check is polled while waiting and not only when a
// block arrives. A cancelled download leaves no file.
TEST_F(OvHttpTest, CancelIsNoticedWhileNoDataArrives) {
    const QString dest = dir->filePath("stalled.bin");
    int status = 0;
    QString err;
    qint64 got = 0;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(OvHttpGetFile(
        https("/stall?size=100000"), dest, status, err, [&](qint64 r, qint64, bool&) { got = r; }, {}, {}, 0,
        0, [&] { return got >= 50000; }));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(err, "Descarga cancelada");
    EXPECT_FALSE(QFile::exists(dest));
}

// A zero Content-Length still gives exactly one callback with (0, 0) and an existing empty file,
// so a total of 0 cannot tell an empty body from an unknown length.
TEST_F(OvHttpTest, EmptyBodyGivesAnEmptyFile) {
    const QString dest = dir->filePath("empty.bin");
    int status = 0, calls = 0;
    QString err;
    ASSERT_TRUE(OvHttpGetFile(https("/len?size=0"), dest, status, err, [&](qint64 r, qint64 t, bool&) {
        ++calls;
        EXPECT_EQ(r, 0);
        EXPECT_EQ(t, 0);
    })) << err.toStdString();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(QFile::exists(dest));
    EXPECT_EQ(QFileInfo(dest).size(), 0);
}

// The expected text holds a non-ASCII letter, so any decoding other than UTF-8 fails the
// comparison.
TEST_F(OvHttpTest, TextIsReadAsUtf8WithOurIdentity) {
    QString text, err;
    int status = 0;
    ASSERT_TRUE(OvHttpGetText(https("/text"), text, status, err)) << err.toStdString();
    EXPECT_EQ(text, QStringLiteral("<ovcontrol>año</ovcontrol>"));
    ASSERT_TRUE(OvHttpGetText(https("/agent"), text, status, err));
    EXPECT_EQ(text, "OvEltaUpdate/1.0|no-cache");
    // The scheme in capitals still means a secure connection.
    ASSERT_TRUE(OvHttpGetText(QStringLiteral("HTTPS://127.0.0.1:%1/text").arg(tlsPort), text, status, err))
        << err.toStdString();
}

// A 404 is a failure with status set and the error reading "HTTP 404"; neither a file nor any text
// is left behind.
TEST_F(OvHttpTest, NotFoundFailsAndLeavesNoFile) {
    const QString dest = dir->filePath("missing.bin");
    int status = 0;
    QString err, text;
    EXPECT_FALSE(OvHttpGetFile(https("/missing"), dest, status, err));
    EXPECT_EQ(status, 404);
    EXPECT_EQ(err, "HTTP 404");
    EXPECT_FALSE(QFile::exists(dest));
    EXPECT_FALSE(OvHttpGetText(https("/missing"), text, status, err));
    EXPECT_EQ(err, "HTTP 404");
    EXPECT_TRUE(text.isEmpty());
}

// The first callback comes before any byte is stored, with received 0 and the announced total.
// Cancelling there means the destination is never created.
TEST_F(OvHttpTest, CancelInTheFirstCallbackCreatesNoFile) {
    const QString dest = dir->filePath("cancel.bin");
    int status = 0, calls = 0;
    QString err;
    EXPECT_FALSE(
        OvHttpGetFile(https("/len?size=50000"), dest, status, err, [&](qint64 r, qint64 t, bool& cancel) {
            ++calls;
            EXPECT_EQ(r, 0);
            EXPECT_EQ(t, 50000);
            cancel = true;
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(err, "Descarga cancelada");
    EXPECT_FALSE(QFile::exists(dest));
}

// An existing file at the destination must survive every kind of failure; after each attempt it is
// read back unchanged.
TEST_F(OvHttpTest, FailuresMidwayKeepTheOlderFile) {
    const QString dest = dir->filePath("keep.bin");
    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("older");
    f.close();
    int status = 0;
    QString err;
    // Cancel after some blocks arrived.
    EXPECT_FALSE(OvHttpGetFile(https("/len?size=100000"), dest, status, err,
                               [](qint64 r, qint64, bool& cancel) { cancel = r > 20000; }));
    EXPECT_EQ(err, "Descarga cancelada");
    EXPECT_EQ(zmtest::readAll(dest), QByteArray("older"));
    // The connection drops before the announced length arrived.
    EXPECT_FALSE(OvHttpGetFile(https("/truncated?size=100000"), dest, status, err));
    EXPECT_EQ(err, QStringLiteral("La transferencia se interrumpió antes de terminar."));
    EXPECT_EQ(zmtest::readAll(dest), QByteArray("older"));
    // The server stops sending: the receive time-out ends it.
    EXPECT_FALSE(OvHttpGetFile(https("/stall?size=100000"), dest, status, err, {}, {}, {}, 5000, 300));
    EXPECT_EQ(err, QStringLiteral("La transferencia se interrumpió antes de terminar."));
    EXPECT_EQ(zmtest::readAll(dest), QByteArray("older"));
    QString text;
    // For a truncated body the text call reports failure and leaves text empty rather than
    // partial.
    EXPECT_FALSE(OvHttpGetText(https("/truncated?size=1000"), text, status, err));
    EXPECT_TRUE(text.isEmpty());
}

#if defined(Q_OS_UNIX)
// A download the machine cannot store says why in the interface language, with the path and the
// system's reason, leaves no file of its own and an older file at that path as it was.
TEST_F(OvHttpTest, AFileThatCannotBeStoredIsToldAndKeepsTheOlderFile) {
    // English is forced so the message that fault.Message builds matches the interface language.
    TScopedTestLanguage lang(QStringLiteral("en"));
    ASSERT_TRUE(lang.Active);
    // n gives each case its own file name, so leftovers of one case cannot hide, or be mistaken
    // for, those of another.
    int n = 0;
    for (const zmtest::TWriteFault& fault : zmtest::kWriteFaults)
        for (const bool older : {false, true}) {
            SCOPED_TRACE(std::string(fault.Name) + (older ? ", over an older file" : ""));
            const QString name = QStringLiteral("stopped-%1.bin").arg(++n);
            const QString dest = dir->filePath(name);
            if (older) ASSERT_TRUE(zmtest::writeAll(dest, "older"));
            int status = 0;
            QString err;
            {
                // The fault is active only inside this block, so the reads and listings that
                // follow work normally.
                zmtest::ScopedWriteFault stop(fault);
                ASSERT_TRUE(stop.ok());
                EXPECT_FALSE(OvHttpGetFile(https("/len?size=100000"), dest, status, err));
            }
            EXPECT_EQ(err, fault.Message(dest));
            // Lists every file whose name starts with the case's name, hidden ones included. Only
            // the older file may remain, so no partial or temporary file may be left beside it.
            EXPECT_EQ(QDir(dir->path()).entryList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden),
                      older ? QStringList{name} : QStringList{});
            if (older) EXPECT_EQ(zmtest::readAll(dest), QByteArray("older"));
        }
}
#endif

// cap, the last argument, is a limit in bytes. It is checked against an announced length and
// against bytes as they arrive. Going over it fails with the too-large message and keeps the older
// file.
TEST_F(OvHttpTest, DownloadsAreCapped) {
    const QString dest = dir->filePath("capped.bin");
    ASSERT_TRUE(zmtest::writeAll(dest, "older"));
    const qint64 cap = 200000;
    const struct {
        const char* path;
        qint64 mostWritten; // bytes handed to the progress callback at most
    } cases[] = {
        {"/endless", cap},       // no length and no end: stops at the limit
        {"/len?size=300000", 0}, // a length above the limit: refused before any byte
        {"/chunked?size=300000", cap},
    };
    for (const auto& c : cases) {
        int status = 0;
        QString err;
        qint64 most = 0;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(OvHttpGetFile(
            https(c.path), dest, status, err, [&](qint64 r, qint64, bool&) { most = std::max(most, r); }, {},
            {}, 0, 0, {}, cap))
            << c.path;
        EXPECT_EQ(err, QStringLiteral("El fichero a descargar es demasiado grande.")) << c.path;
        // most is the highest received value any callback saw. In the announced-length case it
        // must stay 0, so no body byte is counted before the refusal.
        EXPECT_LE(most, c.mostWritten) << c.path;
        // Bounds the time, so the endless stream must be stopped by the cap and not by a time-out.
        EXPECT_LT(clock.elapsed(), 10000) << c.path;
        EXPECT_EQ(zmtest::readAll(dest), QByteArray("older")) << c.path;
    }
    // Exactly at the limit passes.
    int status = 0;
    QString err;
    // A body of exactly cap bytes is accepted, so the limit is inclusive.
    EXPECT_TRUE(OvHttpGetFile(https("/len?size=200000"), dest, status, err, {}, {}, {}, 0, 0, {}, cap))
        << err.toStdString();
    EXPECT_EQ(zmtest::readAll(dest), expectedBody(200000));
}

// With the extra CA list emptied, the server's certificate no longer verifies. The failure reads
// as an unopened URL with status 0, because no HTTP answer came.
TEST_F(OvHttpTest, UntrustedCertificateIsRefused) {
    OvHttpSetExtraCaCertificates({});
    const QString dest = dir->filePath("untrusted.bin");
    int status = 0;
    QString err, text;
    EXPECT_FALSE(OvHttpGetText(https("/text"), text, status, err));
    EXPECT_EQ(err, "No se pudo abrir URL: " + https("/text"));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(OvHttpGetFile(https("/len?size=10"), dest, status, err));
    EXPECT_FALSE(QFile::exists(dest));
}

// The expected /auth answer is the Basic header or auth=none. The password holds a colon, a space
// and a non-ASCII letter; the header carries the base64 of user, colon and password as UTF-8
// bytes.
TEST_F(OvHttpTest, BasicCredentialsOnlyOverHttpsToTheSameHost) {
    const QString expected = "auth=Basic " + QString::fromLatin1(QByteArray("admin:pa:ss ñ").toBase64());
    // Percent-encoded so a full URL fits in the to query parameter; "localhost" reaches the same
    // server under another host name.
    const QString toOther = QUrl::toPercentEncoding(https("/auth", "localhost"));
    const QString toSame = QUrl::toPercentEncoding(https("/auth"));
    const struct {
        QString url, user, expect;
    } cases[] = {
        {https("/auth"), "admin", expected},
        {https("/auth"), "  ", "auth=none"}, // blank user: no header even with a password
        {http("/auth"), "admin", "auth=none"},
        {https("/redirect?to=" + toSame), "admin", expected},
        {https("/redirect?to=" + toOther), "admin", "auth=none"}, // 127.0.0.1 -> localhost
    };
    for (const auto& c : cases) {
        QString text, err;
        int status = 0;
        ASSERT_TRUE(OvHttpGetText(c.url, text, status, err, c.user, QStringLiteral("pa:ss ñ")))
            << err.toStdString();
        EXPECT_EQ(text, c.expect) << c.url.toStdString();
    }
}

// A redirect down to plain HTTP is not followed, so the 302 itself is the answer and counts as a
// failure.
TEST_F(OvHttpTest, RedirectFromHttpsToHttpIsNotFollowed) {
    const QString to = QUrl::toPercentEncoding(http("/text"));
    QString text, err;
    int status = 0;
    EXPECT_FALSE(OvHttpGetText(https("/redirect?to=" + to), text, status, err));
    EXPECT_EQ(status, 302);
    EXPECT_EQ(err, "HTTP 302");
}

TEST_F(OvHttpTest, WorksFromAWorkerThread) {
    // The control file is fetched on a worker thread.
    QString text, err;
    int status = 0;
    bool ok = false;
    // Captures by reference; the thread is waited for before those locals are read.
    QThread* t = QThread::create([&] { ok = OvHttpGetText(https("/text"), text, status, err); });
    t->start();
    t->wait(30000);
    delete t;
    EXPECT_TRUE(ok) << err.toStdString();
    EXPECT_EQ(text, QStringLiteral("<ovcontrol>año</ovcontrol>"));
}

// The peer accepts but never answers, and both time-outs are 60 s. Only the thread's interruption
// request can end the call within the 2 s checked, and it reports the same error as a cancel.
TEST(OvHttp, InterruptedWorkerGivesUpPromptly) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QString text, err;
    int status = 0;
    bool ok = true;
    QThread* t = QThread::create([&] {
        ok = OvHttpGetText(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.serverPort()), text, status,
                           err, {}, {}, 60000, 60000);
    });
    t->start();
    // Interruption is requested only after the client has connected, so it arrives while the call
    // is waiting on the peer, not before it starts.
    ASSERT_TRUE(silent.waitForNewConnection(10000));
    QElapsedTimer clock;
    clock.start();
    t->requestInterruption();
    EXPECT_TRUE(t->wait(5000));
    EXPECT_LT(clock.elapsed(), 2000);
    delete t;
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "Descarga cancelada");
}

TEST(OvHttp, ConnectTimeOutEndsASilentPeer) {
    // A peer that accepts the connection and never answers the TLS handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer clock;
    clock.start();
    QString text, err;
    int status = 0;
    const QString url = QStringLiteral("https://127.0.0.1:%1/x").arg(silent.serverPort());
    // The handshake never completes, so the 300 ms connect limit, not the 60 s receive limit, must
    // end the call.
    EXPECT_FALSE(OvHttpGetText(url, text, status, err, {}, {}, 300, 60000));
    EXPECT_EQ(err, "No se pudo abrir URL: " + url);
    EXPECT_LT(clock.elapsed(), 20000);
    // Nobody listening at all.
    const quint16 port = silent.serverPort();
    // Closing frees the port, so the second attempt meets no listener; status stays 0 because no
    // HTTP answer came.
    silent.close();
    EXPECT_FALSE(OvHttpGetText(QStringLiteral("https://127.0.0.1:%1/x").arg(port), text, status, err));
    EXPECT_EQ(status, 0);
}

TEST(OvHttp, AddressesThatAreNotHttpAreRefused) {
    // Each address is refused with itself in the message. status and text are preset to other
    // values to show that both are reset on failure.
    for (const QString& a : {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://x/y"),
                             QStringLiteral("no es una url")}) {
        QString text = "old", err;
        int status = 7;
        EXPECT_FALSE(OvHttpGetText(a, text, status, err));
        EXPECT_EQ(err, "No se pudo abrir URL: " + a);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(text.isEmpty());
    }
}

// "Basic dTpw" is the base64 of "u:p", and a blank user gives no header. StatusOk accepts 204, not
// only 200, and turns 0 and 500 into the messages the downloads report.
TEST(OvHttp, HeaderAndStatusHelpers) {
    EXPECT_EQ(BuildBasicAuthHeader("u", "p"), QByteArray("Basic dTpw"));
    EXPECT_TRUE(BuildBasicAuthHeader(" ", "p").isEmpty());
    QString err;
    EXPECT_TRUE(StatusOk(204, err));
    EXPECT_FALSE(StatusOk(0, err));
    EXPECT_EQ(err, "Sin codigo HTTP (fallo de red o respuesta no HTTP)");
    EXPECT_FALSE(StatusOk(500, err));
    EXPECT_EQ(err, "HTTP 500");
}

} // namespace
