/*
 * Test helpers for signed control documents. TControlKey makes a throwaway RSA key pair with the
 * openssl command line in its own temporary folder. It turns the public half into the program's
 * key text, and can sign bytes in process with Botan or through openssl. Both use PKCS#1 v1.5 with
 * SHA-256, a deterministic scheme, so the two paths give identical signatures for the same bytes.
 * ControlXml writes a document with an empty firma element. SignControl signs the document in that
 * state and InsertFirma fills the element with the Base64 signature. Make must succeed before any
 * signing call, since every path uses its folder.
 */
#include "control_signer.h"

#include "base/ovsecurersa.h"
#include "common/testutil.h"

#include <QRegularExpression>
#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>

namespace zmtest {

bool TControlKey::Make() {
    // Each call makes a fresh folder; the previous one and its keys are deleted with it.
    FDir = std::make_unique<QTemporaryDir>();
    int rc = -1;
    runProcess("openssl", {"genrsa", "-out", PrivatePemPath(), "2048"}, &rc);
    if (rc != 0) return false;
    const QString pub = FDir->filePath("pub.pem");
    // The public key is derived from the private PEM just written, then read back and converted.
    // Any nonzero openssl exit code or failed conversion makes Make return false.
    runProcess("openssl", {"rsa", "-in", PrivatePemPath(), "-pubout", "-out", pub}, &rc);
    QString err;
    return rc == 0 && OvRsaPublicKeyTextFromPem(readAll(pub), FPubText, err);
}

QString TControlKey::PrivatePemPath() const {
    return FDir->filePath("priv.pem");
}

QByteArray TControlKey::SignBotan(const QByteArray& data) const {
    const QByteArray pem = readAll(PrivatePemPath());
    Botan::DataSource_Memory src(reinterpret_cast<const uint8_t*>(pem.constData()), size_t(pem.size()));
    std::unique_ptr<Botan::Private_Key> key = Botan::PKCS8::load_key(src);
    Botan::AutoSeeded_RNG rng;
    // EMSA3 is PKCS#1 v1.5 padding, so the random generator does not affect the signature bytes.
    Botan::PK_Signer signer(*key, rng, "EMSA3(SHA-256)");
    const std::vector<uint8_t> sig =
        signer.sign_message(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), rng);
    return QByteArray(reinterpret_cast<const char*>(sig.data()), qsizetype(sig.size()));
}

QByteArray TControlKey::SignOpenssl(const QByteArray& data) const {
    const QString in = FDir->filePath("payload.bin"), out = FDir->filePath("sig.bin");
    writeAll(in, data);
    int rc = -1;
    // The payload goes through a file because the command line signs a file. An empty array means
    // openssl failed.
    runProcess("openssl", {"dgst", "-sha256", "-sign", PrivatePemPath(), "-out", out, in}, &rc);
    return rc == 0 ? readAll(out) : QByteArray();
}

QString InsertFirma(const QString& doc, const QByteArray& signature) {
    static const QRegularExpression empty(QStringLiteral("<(firma)></(firma)>"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = empty.match(doc);
    // No empty firma element: the document comes back unchanged and unsigned.
    if (!m.hasMatch()) return doc;
    QString out = doc;
    const QString b64 = QString::fromLatin1(signature.toBase64());
    // Only the first match is replaced, and each tag keeps its own letter case, so
    // "<FIRMA></Firma>" stays "<FIRMA>…</Firma>".
    out.replace(m.capturedStart(), m.capturedLength(),
                "<" + m.captured(1) + ">" + b64 + "</" + m.captured(2) + ">");
    return out;
}

QString SignControl(const TControlKey& key, const QString& doc) {
    // The signed bytes are the UTF-8 of the document while firma is still empty, so a verifier
    // must empty it again to recompute them.
    return InsertFirma(doc, key.SignBotan(doc.toUtf8()));
}

QString ControlXml(const QString& nombreApp, int versionCode, const QString& urlDownload,
                   const QString& firmaApp, const QString& extraElements) {
    // Placeholders are filled in order: %1 the name, %2 the version code, then %3 to %5 in one
    // call. extraElements lands just before the firma element. The version, date and information
    // text are fixed.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ovcontrol>\n"
                          "  <nombreapp>%1</nombreapp>\n  <version>2.0.0.0</version>\n"
                          "  <versioncode>%2</versioncode>\n  <fecha>2025-03-14</fecha>\n"
                          "  <informacion>Mejoras de estabilidad.</informacion>\n"
                          "  <urldownload>%3</urldownload>\n  <firmaapp>%4</firmaapp>\n%5"
                          "  <firma></firma>\n</ovcontrol>\n")
        .arg(nombreApp)
        .arg(versionCode)
        .arg(urlDownload, firmaApp, extraElements);
}

} // namespace zmtest
