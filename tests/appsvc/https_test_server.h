#pragma once
// A local HTTPS and plain HTTP server on 127.0.0.1 (http_test_server.py) whose certificate comes
// from a throwaway CA made with openssl. Files put into DocRoot() are served at their relative
// path. Start it once per suite; the HTTP client trusts the CA while the server lives.
#include "appsvc/uhttp.h"

#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zmtest {

class THttpsTestServer {
public:
    // Makes the CA and the server certificate and starts the server; false (with a message in
    // Error()) when anything fails.
    bool Start();
    void Stop();
    ~THttpsTestServer() { Stop(); }

    int TlsPort() const { return FTlsPort; }
    int PlainPort() const { return FPlainPort; }
    QString DocRoot() const;
    QString Dir() const;
    const QList<QSslCertificate>& Ca() const { return FCa; }
    QString Error() const { return FError; }
    QString Https(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;
    QString Http(const QString& path) const;
    // Puts a file into the document root (folders made as needed).
    bool Serve(const QString& relativePath, const QByteArray& data) const;

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<QProcess> FServer;
    QList<QSslCertificate> FCa;
    int FTlsPort = 0;
    int FPlainPort = 0;
    QString FError;
};

// A test suite with one server for all its tests; each test trusts the server's CA.
class TLocalHttpsTest : public ::testing::Test {
protected:
    static inline THttpsTestServer* server = nullptr;
    static void SetUpTestSuite() {
        server = new THttpsTestServer;
        ASSERT_TRUE(server->Start()) << server->Error().toStdString();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // A server that did not come up must fail the test, not skip it.
        ASSERT_TRUE(server && server->TlsPort() > 0) << "the local test server did not start";
        OvHttpSetExtraCaCertificates(server->Ca());
    }
    void TearDown() override { OvHttpSetExtraCaCertificates({}); }
};

} // namespace zmtest
