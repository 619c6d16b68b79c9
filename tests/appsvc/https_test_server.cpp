#include "https_test_server.h"

#include "common/testutil.h"
#include <QDir>
#include <QFileInfo>

namespace zmtest {

namespace {
// Runs openssl inside cwd, so the relative file names in the arguments land in the temporary
// folder.
bool opensslOk(const QStringList& args, const QString& cwd) {
    int rc = -1;
    runProcess(QStringLiteral("openssl"), args, &rc, {}, cwd);
    return rc == 0;
}
} // namespace

bool THttpsTestServer::Start() {
    FDir = std::make_unique<QTemporaryDir>();
    const QString d = FDir->path();
    // P-256 keys; -nodes leaves the private keys unencrypted so the server can read them without a
    // passphrase.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The steps stop at the first failure: the self-signed CA, the server key and request, the
    // extension file, then the server certificate.
    if (!opensslOk(
            QStringList{"req", "-x509"} + ec +
                QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=ZM Test CA"},
            d) ||
        !opensslOk(QStringList{"req"} + ec +
                       QStringList{"-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1"},
                   d) ||
        !writeAll(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                  "extendedKeyUsage=serverAuth\n") ||
        !opensslOk({"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf"},
                   d)) {
        FError = "openssl could not make the test certificates";
        return false;
    }
    FCa = QSslCertificate::fromPath(d + "/ca.pem");
    QDir().mkpath(DocRoot());
    FServer = std::make_unique<QProcess>();
    FServer->start("/usr/bin/python3", {QStringLiteral(ZM_SOURCE_DIR) + "/tests/appsvc/http_test_server.py",
                                        d + "/srv.pem", d + "/srv.key", DocRoot()});
    if (!FServer->waitForStarted()) {
        FError = "the test server did not start";
        return false;
    }
    // Waits in steps of up to 60 s until a whole line is readable; a step that times out or fails
    // ends the wait.
    while (!FServer->canReadLine() && FServer->waitForReadyRead(60000)) {
    }
    // The first line is expected to be "<TLS port> <plain port>", for example "40123 40124".
    const QList<QByteArray> ports = FServer->readLine().trimmed().split(' ');
    if (ports.size() != 2) {
        FError = "the test server gave no ports";
        return false;
    }
    FTlsPort = ports[0].toInt();
    FPlainPort = ports[1].toInt();
    // Also requires the CA file to have given exactly one certificate.
    return FCa.size() == 1 && FTlsPort > 0;
}

void THttpsTestServer::Stop() {
    if (FServer) {
        FServer->kill();
        FServer->waitForFinished();
    }
    // Server first, folder second: the folder holds the server's key, certificate and documents.
    FServer.reset();
    FDir.reset();
}

QString THttpsTestServer::Dir() const {
    return FDir ? FDir->path() : QString();
}

QString THttpsTestServer::DocRoot() const {
    return Dir() + "/www";
}

QString THttpsTestServer::Https(const QString& path, const QString& host) const {
    return QStringLiteral("https://%1:%2%3").arg(host).arg(FTlsPort).arg(path);
}

QString THttpsTestServer::Http(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPlainPort).arg(path);
}

bool THttpsTestServer::Serve(const QString& relativePath, const QByteArray& data) const {
    const QString path = DocRoot() + "/" + relativePath;
    // Creates every missing parent folder of the file, so nested relative paths work.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeAll(path, data);
}

} // namespace zmtest
