#pragma once
// Signing control files in tests with a throwaway RSA key made by openssl: in process with Botan,
// or with the openssl command line. The signed bytes are computed here from the document as
// written (LF line ends, no byte-order mark, an empty firma element), independently of the
// program's own rule.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zmtest {

class TControlKey {
public:
    // A new 2048-bit key pair; false when openssl failed.
    bool Make();
    QString PubText() const { return FPubText; } // OVRSA public key text
    QString PrivatePemPath() const;
    QByteArray SignBotan(const QByteArray& data) const;
    QByteArray SignOpenssl(const QByteArray& data) const;

private:
    std::unique_ptr<QTemporaryDir> FDir;
    QString FPubText;
};

// The document with the Base64 of signature put into its first empty "<firma></firma>" (tags in
// any letter case).
QString InsertFirma(const QString& doc, const QByteArray& signature);
// Signs a document that holds an empty firma element (its UTF-8 bytes are the signed bytes).
QString SignControl(const TControlKey& key, const QString& doc);

// A control document with the given fields and an empty firma element, LF line ends.
QString ControlXml(const QString& nombreApp, int versionCode, const QString& urlDownload = {},
                   const QString& firmaApp = {}, const QString& extraElements = {});

} // namespace zmtest
