#pragma once
// The control file: a small XML document (root "ovcontrol") that the maker publishes for each
// program with the latest version, its notes, the installer's address and SHA-256, and a few links.
// It is signed (RSASSA-PKCS1-v1_5, SHA-256) with the maker's update key; the signature sits in the
// document's own "firma" element, whose content is left out of the signed bytes.
//
// The loader fetches the document (a file, or HTTPS through uhttp), verifies it and parses it into
// a manifest. It keeps no shared state: the control-load workers (the application object's and the
// about box's) call it with a manifest that only they touch. Every failure is a false result with its
// message, and leaves the manifest cleared (not loaded).
#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <memory>

// One promotion link of the control file ("publiapp1" to "publiapp3").
class TOvPubliAppItem {
public:
    QString Titulo() const { return mTitulo; }
    QString Url() const { return mUrl; }
    void SetTitulo(const QString& v) { mTitulo = v; }
    void SetUrl(const QString& v) { mUrl = v; }
    void Clear();
    // Copies both texts; null clears.
    void Assign(const TOvPubliAppItem* source);

private:
    QString mTitulo, mUrl;
};

class TOvManifest {
public:
    TOvManifest();
    virtual ~TOvManifest() = default;
    TOvManifest(const TOvManifest&) = delete;
    TOvManifest& operator=(const TOvManifest&) = delete;

    // Every text empty, code 0, no date, not loaded, the items cleared; UrlNoticias is the maker's
    // web site. Product subclasses add their own defaults.
    virtual void AssignDefaults();
    // The defaults, then UrlNoticias empty and not loaded.
    virtual void Clear();
    // Copies every field and the three items (loaded flag included); null clears.
    virtual void Assign(const TOvManifest* source);
    // Version + " (" + VersionCode + ")".
    virtual QString VersionDisplay() const;
    // The promotion item 1 to 3; any other index throws std::out_of_range.
    TOvPubliAppItem* GetPubli(int index);
    const TOvPubliAppItem* GetPubli(int index) const;

#define OV_MANIFEST_PROP(Type, Name)                                                                         \
    Type Name() const {                                                                                      \
        return m##Name;                                                                                      \
    }                                                                                                        \
    void Set##Name(const Type& v) {                                                                          \
        m##Name = v;                                                                                         \
    }
    OV_MANIFEST_PROP(QString, NombreApp)
    OV_MANIFEST_PROP(QString, Version)
    OV_MANIFEST_PROP(qint32, VersionCode)
    OV_MANIFEST_PROP(QDate, Fecha) // invalid when none
    OV_MANIFEST_PROP(QString, FechaRaw)
    OV_MANIFEST_PROP(QString, Informacion)
    OV_MANIFEST_PROP(QString, UrlApp)
    OV_MANIFEST_PROP(QString, UrlUpdate)
    OV_MANIFEST_PROP(QString, UrlDownload)
    OV_MANIFEST_PROP(QString, Firma)
    OV_MANIFEST_PROP(QString, FirmaApp)
    OV_MANIFEST_PROP(QString, UrlNoticias)
    OV_MANIFEST_PROP(QString, UrlNoticiasApp)
    OV_MANIFEST_PROP(bool, Loaded)
#undef OV_MANIFEST_PROP

private:
    QString mNombreApp, mVersion;
    qint32 mVersionCode = 0;
    QDate mFecha;
    QString mFechaRaw, mInformacion, mUrlApp, mUrlUpdate, mUrlDownload, mFirma, mFirmaApp, mUrlNoticias,
        mUrlNoticiasApp;
    std::array<TOvPubliAppItem, 3> mPubli;
    bool mLoaded = false;
};

// Fetches (FetchText), verifies and parses into manifest. A blank user means the update server's
// configured credentials.
bool OvLoadInfoApk_Load(const QString& address, const QString& publicKeyText, TOvManifest* manifest,
                        QString& err, const QString& user = {}, const QString& password = {});

// Reads the control file's text: a "file:" address or an absolute path of an existing file is read
// from disk; anything else is fetched over HTTPS (8 s to connect, 60 s to receive). A leading
// byte-order mark is dropped. An empty document fails without a message.
bool OvControlFetchText(const QString& address, QString& text, QString& err, const QString& user = {},
                        const QString& password = {});
// The local path that a "file:" address names (empty for other addresses).
QString OvControlFileUrlPath(const QString& address);

bool OvManifestParseAndVerify(const QString& text, const QString& publicKeyText, TOvManifest* manifest,
                              QString& err);
bool OvManifestParse(const QString& text, TOvManifest* manifest, QString& err);

// The trimmed text between the first "<firma>" and the first "</firma>" after it (any letter case).
QString OvManifestExtractFirma(const QString& text);
// The signed bytes: the firma content emptied (a self-closing firma written out, a missing one
// appended), then OvManifestNormalizeForSign.
QByteArray OvManifestPayloadForSign(const QString& text);
// UTF-8 of the text without a leading byte-order mark, every CR LF and lone CR turned into LF.
QByteArray OvManifestNormalizeForSign(const QString& text);

// The date in the long format of the current locale.
QString OvManifestFormatFechaLarga(const QDate& date);
// The manifest's VersionDisplay, or empty text for none.
QString OvManifestVersionDisplay(const TOvManifest* manifest);
