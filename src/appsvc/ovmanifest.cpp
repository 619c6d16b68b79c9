/*
 * Fetches, verifies and parses the control file into a TOvManifest. OvLoadInfoApk_Load checks that
 * an update key is given, OvControlFetchText reads the text from an absolute local path or an
 * HTTPS address, and OvManifestParseAndVerify checks an RSA-SHA256 signature over the text before
 * OvManifestParse reads the named child elements with pugixml. Each of these three entry points
 * clears the target manifest first through beginWith, so a failure leaves it cleared and not
 * loaded. TOvManifest holds the parsed fields and three publi items, reached by indices 1..3.
 */
#include "appsvc/ovmanifest.h"

#include "appsvc/ovupdateconfig.h"
#include "appsvc/uhttp.h"
#include "base/ovlang.h"
#include "base/ovsecurersa.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <pugixml.hpp>
#include <stdexcept>

namespace {

// Connect and receive timeouts in milliseconds, passed to OvHttpGetText for the network fetch
// only.
constexpr quint32 C_CONTROL_CONNECT_MS = 8000;
constexpr quint32 C_CONTROL_RECEIVE_MS = 60000;

// The tags are matched without letter case; the text between them is the base64 signature.
const QString C_FIRMA_OPEN = QStringLiteral("<firma>");
const QString C_FIRMA_CLOSE = QStringLiteral("</firma>");

// Every entry point starts the same way: no message yet, a manifest to fill, cleared.
bool beginWith(TOvManifest* manifest, QString& err) {
    err.clear();
    if (!manifest) {
        err = QStringLiteral("Destino de manifiesto nulo");
        return false;
    }
    manifest->Clear();
    return true;
}

QString withoutBom(const QString& text) {
    // Only one leading U+FEFF is removed.
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

// Positions of the firma content: [start, end) between the first "<firma>" and the first "</firma>"
// after it. False when either tag is missing.
bool firmaContentRange(const QString& text, qsizetype& start, qsizetype& end) {
    // Example: "a<firma>XY</firma>" gives open 1, start 8 and end 10, so the content is "XY".
    const qsizetype open = text.indexOf(C_FIRMA_OPEN, 0, Qt::CaseInsensitive);
    if (open < 0) return false;
    start = open + C_FIRMA_OPEN.size();
    // The search starts after the open tag, so a close tag that comes before it is not matched.
    end = text.indexOf(C_FIRMA_CLOSE, start, Qt::CaseInsensitive);
    return end >= 0;
}

// Parsing only: a document of bare child elements gets the root element around it.
QString wrapFlatDocument(const QString& text) {
    // These checks are substring matches without letter case, not parsing: "<ovcontrol" anywhere
    // leaves the text as it is.
    const QString t = withoutBom(text).trimmed();
    if (t.contains(QLatin1String("<ovcontrol"), Qt::CaseInsensitive)) return t;
    if (t.contains(QLatin1String("<?xml"), Qt::CaseInsensitive))
        return QStringLiteral("<ovcontrol>") + t + QStringLiteral("</ovcontrol>");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ovcontrol>") + t +
           QStringLiteral("</ovcontrol>");
}

// The trimmed text of the first child node of the named direct child (empty when missing).
QString childText(const pugi::xml_node& parent, const char* name) {
    const pugi::xml_node n = parent.child(name);
    if (!n) return {};
    // Only the first child node is read: "<version> 1.2 </version>" gives "1.2", while an element
    // whose first child is another element gives empty.
    return QString::fromUtf8(n.first_child().value()).trimmed();
}

qint32 parseVersionCode(const QString& text) {
    bool ok = false;
    // Base 10 only; empty text or "12a" gives 0, not an error.
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// "YYYY-MM-DD", each part trimmed; invalid when any part is not a number or the date does not exist.
QDate parseFecha(const QString& raw) {
    // Month and day come from between the first two dashes; in "1-2-3-4" the day part is "3-4",
    // which fails its number check.
    const qsizetype p1 = raw.indexOf(QLatin1Char('-'));
    if (p1 < 0) return {};
    const qsizetype p2 = raw.indexOf(QLatin1Char('-'), p1 + 1);
    if (p2 < 0) return {};
    bool okY = false, okM = false, okD = false;
    const int y = raw.left(p1).trimmed().toInt(&okY, 10);
    const int m = raw.mid(p1 + 1, p2 - p1 - 1).trimmed().toInt(&okM, 10);
    const int d = raw.mid(p2 + 1).trimmed().toInt(&okD, 10);
    // Years outside 1..9999 are rejected here; QDate then rejects a month or day that does not
    // exist.
    if (!okY || !okM || !okD || y < 1 || y > 9999) return {};
    const QDate date(y, m, d);
    return date.isValid() ? date : QDate();
}

bool readLocalFile(const QString& path, QString& text, QString& err) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        err = QStringLiteral("No se encuentra el XML: ") + path;
        return false;
    }
    // Reading one byte past the cap detects an oversized file without reading all of it.
    QByteArray data = f.read(C_OV_HTTP_MAX_TEXT + 1);
    if (data.size() > C_OV_HTTP_MAX_TEXT) {
        err = QStringLiteral("Respuesta demasiado grande.");
        return false;
    }
    // The UTF-8 byte order mark is dropped before decoding.
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    text = QString::fromUtf8(data);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
void TOvPubliAppItem::Clear() {
    mTitulo.clear();
    mUrl.clear();
}

void TOvPubliAppItem::Assign(const TOvPubliAppItem* source) {
    if (!source) {
        Clear();
        return;
    }
    mTitulo = source->mTitulo;
    mUrl = source->mUrl;
}

TOvManifest::TOvManifest() {
    // A new manifest starts from the defaults and is not loaded.
    TOvManifest::AssignDefaults();
}

void TOvManifest::AssignDefaults() {
    mNombreApp.clear();
    mVersion.clear();
    mVersionCode = 0;
    mFecha = QDate();
    mFechaRaw.clear();
    mInformacion.clear();
    mUrlApp.clear();
    mUrlUpdate.clear();
    mUrlDownload.clear();
    mFirma.clear();
    mFirmaApp.clear();
    // The news address is the only field with a non-empty default.
    mUrlNoticias = OvMakerWebUrl();
    mUrlNoticiasApp.clear();
    for (TOvPubliAppItem& p : mPubli)
        p.Clear();
    mLoaded = false;
}

void TOvManifest::Clear() {
    // Clear differs from the defaults only in emptying the news address, so a parsed file without
    // urlnoticias leaves it empty.
    AssignDefaults();
    mUrlNoticias.clear();
    mLoaded = false;
}

void TOvManifest::Assign(const TOvManifest* s) {
    if (!s) {
        Clear();
        return;
    }
    // Assigning a manifest to itself changes nothing.
    if (s == this) return;
    mNombreApp = s->mNombreApp;
    mVersion = s->mVersion;
    mVersionCode = s->mVersionCode;
    mFecha = s->mFecha;
    mFechaRaw = s->mFechaRaw;
    mInformacion = s->mInformacion;
    mUrlApp = s->mUrlApp;
    mUrlUpdate = s->mUrlUpdate;
    mUrlDownload = s->mUrlDownload;
    mFirma = s->mFirma;
    mFirmaApp = s->mFirmaApp;
    mUrlNoticias = s->mUrlNoticias;
    mUrlNoticiasApp = s->mUrlNoticiasApp;
    // Each publi item is copied in place, so both manifests always hold the same number of items.
    for (size_t i = 0; i < mPubli.size(); ++i)
        mPubli[i].Assign(&s->mPubli[i]);
    mLoaded = s->mLoaded;
}

QString TOvManifest::VersionDisplay() const {
    // Example: version "1.2" with code 34 gives "1.2 (34)".
    return mVersion + QStringLiteral(" (") + QString::number(mVersionCode) + QLatin1Char(')');
}

const TOvPubliAppItem* TOvManifest::GetPubli(int index) const {
    // Indices are 1-based; the non-const overload reuses this check, so both throw
    // std::out_of_range for 0 or 4.
    if (index < 1 || index > 3)
        throw std::out_of_range(
            OvFormat(QStringLiteral("Publi índice %d (válido 1..3)"), {QVariant(index)}).toStdString());
    return &mPubli[static_cast<size_t>(index - 1)];
}

TOvPubliAppItem* TOvManifest::GetPubli(int index) {
    return const_cast<TOvPubliAppItem*>(static_cast<const TOvManifest*>(this)->GetPubli(index));
}

// ---------------------------------------------------------------------------------------------
QString OvManifestExtractFirma(const QString& text) {
    qsizetype start = 0, end = 0;
    if (!firmaContentRange(text, start, end)) return {};
    // Empty when either tag is missing or there is only whitespace between them.
    return text.mid(start, end - start).trimmed();
}

QByteArray OvManifestNormalizeForSign(const QString& text) {
    QString s = withoutBom(text);
    // CRLF is replaced before lone CR, so "a\r\nb\rc" becomes "a\nb\nc" without a doubled newline.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s.toUtf8();
}

QByteArray OvManifestPayloadForSign(const QString& text) {
    QString s = text;
    qsizetype start = 0, end = 0;
    // The hashed payload keeps the tags and drops their content; without an open tag, "<firma/>"
    // is expanded or an empty pair is appended, so every such variant hashes with
    // "<firma></firma>". An open tag without a close tag leaves the text unchanged.
    if (firmaContentRange(s, start, end)) {
        s.remove(start, end - start);
    } else if (!s.contains(C_FIRMA_OPEN, Qt::CaseInsensitive)) {
        const QString selfClosing = QStringLiteral("<firma/>");
        const qsizetype at = s.indexOf(selfClosing, 0, Qt::CaseInsensitive);
        if (at >= 0)
            s.replace(at, selfClosing.size(), C_FIRMA_OPEN + C_FIRMA_CLOSE);
        else
            s += QLatin1Char('\n') + C_FIRMA_OPEN + C_FIRMA_CLOSE;
    }
    return OvManifestNormalizeForSign(s);
}

QString OvManifestFormatFechaLarga(const QDate& date) {
    return QLocale().toString(date, QLocale::LongFormat);
}

QString OvManifestVersionDisplay(const TOvManifest* manifest) {
    return manifest ? manifest->VersionDisplay() : QString();
}

// ---------------------------------------------------------------------------------------------
QString OvControlFileUrlPath(const QString& address) {
    const QString a = address.trimmed();
    // Text that is only "file:" or does not start with it gives an empty path.
    if (a.size() <= 4 || !a.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return {};
    QString path = a.mid(5);
    if (path.startsWith(QLatin1String("//"))) path.remove(0, 2);
    // "/C:/dir/file" names a drive path.
    if (path.size() >= 3 && path.at(0) == QLatin1Char('/') && path.at(2) == QLatin1Char(':') &&
        path.at(1).isLetter())
        path.remove(0, 1);
    return QDir::toNativeSeparators(path);
}

bool OvControlFetchText(const QString& address, QString& text, QString& err, const QString& user,
                        const QString& password) {
    text.clear();
    err.clear();
    const QString a = address.trimmed();
    if (a.isEmpty()) {
        err = QStringLiteral("URL de control vacia");
        return false;
    }
    if (a.size() > 4 && a.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QString path = OvControlFileUrlPath(a);
        // Only an absolute path names a file: the working folder never decides what is read.
        if (!QDir::isAbsolutePath(path) || !QFileInfo(path).isFile()) {
            err = QStringLiteral("No se encuentra el XML: ") + path;
            return false;
        }
        if (!readLocalFile(path, text, err)) return false;
    } else if (QDir::isAbsolutePath(a) && QFileInfo(a).isFile()) {
        if (!readLocalFile(a, text, err)) return false;
    } else {
        // Over the network only encrypted: HTTPS, never plain HTTP.
        if (QUrl(a).scheme().toLower() != QLatin1String("https")) {
            err = QStringLiteral("No se pudo abrir URL: ") + a;
            return false;
        }
        QString u = user.trimmed(), p = password;
        // Without a given user, the update server's configured credentials are used, replacing the
        // password too.
        if (u.isEmpty()) OvUpdateServerCredentials(u, p);
        int status = 0;
        if (!OvHttpGetText(a, text, status, err, u, p, C_CONTROL_CONNECT_MS, C_CONTROL_RECEIVE_MS))
            return false;
        text = withoutBom(text);
    }
    // An empty text counts as a failure, possibly with no message in err.
    return !text.isEmpty();
}

bool OvLoadInfoApk_Load(const QString& address, const QString& publicKeyText, TOvManifest* manifest,
                        QString& err, const QString& user, const QString& password) {
    if (!beginWith(manifest, err)) return false;
    // Without the update key nothing could be verified: nothing is fetched either.
    if (publicKeyText.trimmed().isEmpty()) {
        err = QStringLiteral("No hay clave pública de actualización configurada.");
        return false;
    }
    QString text;
    if (!OvControlFetchText(address, text, err, user, password)) return false;
    return OvManifestParseAndVerify(text, publicKeyText, manifest, err);
}

bool OvManifestParseAndVerify(const QString& text, const QString& publicKeyText, TOvManifest* manifest,
                              QString& err) {
    if (!beginWith(manifest, err)) return false;
    // The signature is checked against the raw text before any parsing, so an unsigned or altered
    // file is never parsed.
    const QString firma = OvManifestExtractFirma(text);
    if (firma.isEmpty()) {
        err = QStringLiteral("Firma descarga app no existe");
        return false;
    }
    const QByteArray signature =
        QByteArray::fromBase64(firma.toLatin1()); // lenient: skips foreign characters
    QString verifyErr;
    if (signature.isEmpty() ||
        !OvRsaVerifySha256(publicKeyText, OvManifestPayloadForSign(text), signature, verifyErr)) {
        err = QStringLiteral("Firma descarga app no válida");
        return false;
    }
    // Parsing clears the manifest once more; on success err stays empty.
    return OvManifestParse(text, manifest, err);
}

bool OvManifestParse(const QString& text, TOvManifest* manifest, QString& err) {
    if (!beginWith(manifest, err)) return false;
    if (text.trimmed().isEmpty()) {
        err = QStringLiteral("XML de control vacío");
        return false;
    }
    // The wrapping applies only to parsing; the signature and firma are always taken from the text
    // as received.
    const QByteArray xml = wrapFlatDocument(text).toUtf8();
    pugi::xml_document doc;
    // Default flags: no DOCTYPE, no entity expansion beyond the five predefined ones. The declaration
    // is parsed so that one that is not at the very start is an error.
    const pugi::xml_parse_result res =
        doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                        pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
    if (!res) {
        err = QStringLiteral("XML de control no válido: ") + QString::fromUtf8(res.description());
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    // A missing element gives an empty string, a version code of 0 and an invalid date.
    manifest->SetNombreApp(childText(root, "nombreapp"));
    manifest->SetVersion(childText(root, "version"));
    manifest->SetVersionCode(parseVersionCode(childText(root, "versioncode")));
    manifest->SetFechaRaw(childText(root, "fecha"));
    manifest->SetFecha(parseFecha(manifest->FechaRaw()));
    manifest->SetInformacion(childText(root, "informacion"));
    manifest->SetUrlApp(childText(root, "urlapp"));
    manifest->SetUrlUpdate(childText(root, "urlupdate"));
    manifest->SetUrlDownload(childText(root, "urldownload"));
    manifest->SetFirmaApp(childText(root, "firmaapp"));
    manifest->SetUrlNoticias(childText(root, "urlnoticias"));
    manifest->SetUrlNoticiasApp(childText(root, "urlnoticiasapp"));
    manifest->SetFirma(OvManifestExtractFirma(text));
    // The elements publiapp1 to publiapp3; a missing one is a null node, whose children read as
    // empty text.
    for (int i = 1; i <= 3; ++i) {
        const pugi::xml_node p = root.child(QStringLiteral("publiapp%1").arg(i).toLatin1().constData());
        manifest->GetPubli(i)->SetTitulo(childText(p, "titulo"));
        manifest->GetPubli(i)->SetUrl(childText(p, "url"));
    }
    // The loaded flag is set only after every field has been read, and it is what makes
    // GetHasManifest and SetManifest count the file as verified.
    manifest->SetLoaded(true);
    return true;
}
