/*
 * Decides whether the loaded control file announces a newer version of this program, builds what
 * the new-version dialog shows, and runs the installer download. DownloadAndOfferInstall calls
 * DownloadUpdateWithProgress, which reserves a temporary file beside the name from
 * DestFileForManifest and fills it over HTTPS. VerifyDownloadedApp then compares that file's
 * SHA-256 with FirmaApp, and commitDownload renames it to the final name; only after the user
 * confirms is it opened. The only shared state is the download base folder set by
 * OvSetUpdateDownloadsBase, read by OvUpdateDownloadsDir on each call. A failure after the
 * temporary file exists removes it, and any message is shown in the active language.
 */
#include "appsvc/ovupdate.h"

#include "appsvc/fformnuevaversion.h"
#include "appsvc/ovapp.h"
#include "appsvc/ovmanifest.h"
#include "appsvc/ovupdateconfig.h"
#include "appsvc/uhttp.h"
#include "base/ovsha256.h"
#include "base/uatomicfile.h"
#include "base/usafefilename.h"
#include "forms/udialogs.h"
#include "forms/uerrorreport.h"
#include "forms/uprogress.h"
#include "forms/uprompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

namespace {

// Milliseconds for the installer transfer: 8 s to connect here, and 120 s to receive on the next
// line.
constexpr quint32 C_DOWNLOAD_CONNECT_MS = 8000;
constexpr quint32 C_DOWNLOAD_RECEIVE_MS = 120000;
constexpr int C_PROGRESS_ITEMS = 1000;

const QString CRLF = QStringLiteral("\r\n");

// An empty name on either side counts as a match, so a missing NombreApp never blocks the offer;
// "abc" and "ABC" match, "abc" and "abd" do not.
bool sameName(const QString& a, const QString& b) {
    return a.isEmpty() || b.isEmpty() || a.compare(b, Qt::CaseInsensitive) == 0;
}

// The progress window's side of a download: the window's Cancel stops the transfer.
class TDownloadProgressBridge {
public:
    explicit TDownloadProgressBridge(TFormProgress* prog) : FProg(prog) {}
    void OnProgress(qint64 received, qint64 total, bool& cancel) {
        // Cancel is read on each progress call; once it is set the bar is no longer updated and
        // the flag asks the transfer to stop.
        cancel = FProg->Cancelled();
        if (!cancel) FProg->SetProgressBytes(received, total);
    }

private:
    TFormProgress* FProg;
};

// An error in the active language: the whole text, or a known text followed by its data after ": "
// (a path, an address). A file error comes already whole in the active language and stays as it is.
QString translatedError(const QString& err) {
    const QString whole = TranslateTR(err);
    if (whole != err) return whole;
    const qsizetype sep = err.indexOf(QLatin1String(": "));
    if (sep < 0) return err;
    return TranslateTR(err.left(sep + 2)) + err.mid(sep + 2);
}

} // namespace

// False for a missing or unloaded manifest, a version code of zero or less, or another program's
// name; otherwise the app's code must be strictly below the manifest's, so equal codes offer
// nothing.
bool ManifestHasNewerVersion(TOvApp* app) {
    if (!app) return false;
    const TOvManifest* m = app->GetManifest();
    if (!m || !m->Loaded() || m->VersionCode() <= 0) return false;
    if (!sameName(app->GetNombreApp(), m->NombreApp())) return false;
    return app->GetVersionCode() < m->VersionCode();
}

bool OfferDownloadIfNewer(TOvApp* app, QWidget* owner) {
    if (!ManifestHasNewerVersion(app)) return false;
    return PromptIfNewer(app->GetManifest(), app->GetNombreApp(), app->GetVersionCode(), owner);
}

bool PromptIfNewer(const TOvManifest* manifest, const QString& appName, qint32 currentVersionCode,
                   QWidget* owner) {
    // Repeats the name and version tests because the caller may pass any manifest; the modal form
    // is deleted when OvExecModal returns.
    if (!manifest || !manifest->Loaded()) return false;
    if (!sameName(appName, manifest->NombreApp())) return false;
    if (currentVersionCode >= manifest->VersionCode()) return false;
    auto form = std::make_unique<TFormNuevaVersion>(owner);
    form->SetupFromManifest(manifest, appName);
    OvExecModal(form.get());
    return true;
}

bool OvOpenHttp(const QString& address) {
    // A blank address opens nothing; fromUserInput turns a bare host such as "example.org" into an
    // http URL.
    const QString a = address.trimmed();
    if (a.isEmpty()) return false;
    return OvOpenUrl(QUrl::fromUserInput(a));
}

// ---------------------------------------------------------------------------------------------
TNuevaVersionView NuevaVersionViewFor(const TOvManifest* m, const QString& appName) {
    TNuevaVersionView v;
    if (!m) return v;
    // A blank appName falls back to the manifest's own name; the date is the parsed Fecha in the
    // long format when valid, otherwise the raw text from the file.
    const QString name = appName.trimmed().isEmpty() ? m->NombreApp() : appName;
    const QString fecha = m->Fecha().isValid() ? OvManifestFormatFechaLarga(m->Fecha()) : m->FechaRaw();
    v.Mensaje = FormatTR(QStringLiteral("Hay una nueva versión de %s fecha: %s. Versión: %s"), name, fecha,
                         OvManifestVersionDisplay(m));
    // Each flag follows whether its text is non-blank, so whitespace-only notes or addresses hide
    // their panel or link, and a blank download address disables Descargar.
    v.InfoVisible = !m->Informacion().trimmed().isEmpty();
    v.Info = v.InfoVisible ? m->Informacion() : QString();
    v.UrlAppVisible = !m->UrlApp().trimmed().isEmpty();
    v.UrlUpdateVisible = !m->UrlUpdate().trimmed().isEmpty();
    v.DescargarEnabled = !m->UrlDownload().trimmed().isEmpty();
    return v;
}

int NuevaVersionInfoPanelHeight(int lineHeight, const QString& info, int minH, int maxH, int pad) {
    // Lines are counted in UTF-8 bytes: 85 bytes give 85/40+1 = 3 lines; with lineHeight 20 that
    // is 60, raised to minH 80, plus pad 16 gives 96. std::clamp needs minH not above maxH.
    const int lines = static_cast<int>(info.toUtf8().size() / 40) + 1;
    return std::clamp(lineHeight * lines, minH, maxH) + pad;
}

// ---------------------------------------------------------------------------------------------
namespace {
// Empty means the per-user application data folder; read on every call of OvUpdateDownloadsDir.
QString GDownloadsBase;
}

void OvSetUpdateDownloadsBase(const QString& folder) {
    GDownloadsBase = folder;
}

QString OvUpdateDownloadsDir(QString* err) {
    QString e;
    const QString base = GDownloadsBase.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                             : GDownloadsBase;
    // The per-user folder first, then one in the system temporary folder; err receives e as left
    // by the last attempt when both fail.
    const QString candidates[] = {
        base + QStringLiteral("/descargas"),
        QDir::tempPath() + QStringLiteral("/zandormanager-descargas"),
    };
    for (const QString& dir : candidates) {
        // A second attempt: a folder being created by another instance at the same moment.
        for (int attempt = 0; attempt < 2; ++attempt)
            if (OvEnsurePrivateFolder(dir, e)) return QDir::cleanPath(dir) + QLatin1Char('/');
    }
    if (err) *err = e;
    return {};
}

QString DestFileForManifest(const TOvManifest* manifest, QString* err) {
    const QString dir = OvUpdateDownloadsDir(err);
    if (dir.isEmpty()) return {};
    // Only a safe bare name is used inside the download folder.
    const QString name = manifest ? QUrl(manifest->UrlDownload().trimmed()).fileName() : QString();
    return dir + SafeBareFileName(name, QStringLiteral("update.bin"));
}

namespace {

// A new, empty file of our own beside dest (created exclusively, owner only); empty on failure, with
// the message in err.
QString reservePartFile(const QString& dest, QString& err) {
    // QTemporaryFile fills the X with random characters, e.g. "setup.exe.ab12Cd.descarga";
    // auto-remove is off so the file outlives this object, and the callers remove it on failure.
    QTemporaryFile part(dest + QStringLiteral(".XXXXXX.descarga"));
    part.setAutoRemove(false);
    // Cleared so the reported reason comes only from this open.
    errno = 0;
    if (!part.open()) {
        err = FileErrorText(OV_TR("No se puede crear el fichero %1: %2"), dest,
                            FileErrorReason(errno, part.errorString()));
        return {};
    }
    // Only the name is handed on; the empty file stays on disk holding that name.
    part.close();
    return part.fileName();
}

// Gives the checked file its final name, replacing an older file of that name in one step.
bool commitDownload(const QString& part, const QString& dest, QString& err) {
    std::error_code ec;
    // The error_code overload reports instead of throwing; an existing dest is replaced by the
    // rename. On failure the part file is deleted too.
    std::filesystem::rename(std::filesystem::path(part.toStdWString()),
                            std::filesystem::path(dest.toStdWString()), ec);
    if (!ec) return true;
    QFile::remove(part);
    err = FileErrorText(OV_TR("No se puede guardar el fichero %1: %2"), dest, FileErrorReason(ec.value()));
    return false;
}

} // namespace

bool DownloadUpdateWithProgress(const TOvManifest* manifest, QWidget* owner, QString& partFile,
                                QString& err) {
    partFile.clear();
    err.clear();
    // These early failures come before any file is reserved, so nothing needs removing.
    if (!manifest || !manifest->Loaded() || manifest->UrlDownload().trimmed().isEmpty()) {
        err = QStringLiteral("No hay URL de descarga en el XML de control.");
        return false;
    }
    const QString url = manifest->UrlDownload().trimmed();
    const QString dest = DestFileForManifest(manifest, &err);
    if (dest.isEmpty()) return false;
    // Installers travel encrypted only.
    if (QUrl(url).scheme().toLower() != QLatin1String("https")) {
        err = QStringLiteral("No se pudo abrir URL: ") + url;
        return false;
    }
    const QString part = reservePartFile(dest, err);
    if (part.isEmpty()) return false;
    // The update server's credentials go to the update server only.
    QString user, password;
    // The whole authority must equal the configured host (letter case ignored), so a different
    // port or host downloads without credentials.
    if (QUrl(url).authority().compare(OvUpdateServerHost(), Qt::CaseInsensitive) == 0)
        OvUpdateServerCredentials(user, password);

    auto prog = std::make_unique<TFormProgress>(owner, QStringLiteral("Descarga de actualización"),
                                                QStringLiteral("Descargando…"), true, C_PROGRESS_ITEMS);
    TDownloadProgressBridge bridge(prog.get());
    prog->show();
    prog->raise();
    // Lets the window paint before the blocking transfer starts.
    QCoreApplication::processEvents();
    int status = 0;
    const bool ok = OvHttpGetFile(
        url, part, status, err,
        [&bridge](qint64 received, qint64 total, bool& cancel) {
            bridge.OnProgress(received, total, cancel);
        },
        user, password, C_DOWNLOAD_CONNECT_MS, C_DOWNLOAD_RECEIVE_MS, [&prog] { return prog->Cancelled(); });
    if (!ok) {
        QFile::remove(part);
        // A cancelled transfer that set no error still gets a message, so the caller has something
        // to show.
        if (prog->Cancelled() && err.isEmpty()) err = QStringLiteral("Descarga cancelada");
        prog->CloseProgress();
        return false;
    }
    // The file keeps its temporary name; the caller checks and renames it.
    partFile = part;
    prog->SetBarPercent(100);
    prog->SetMessage(QStringLiteral("Descarga completada"));
    QCoreApplication::processEvents();
    prog->CloseProgress();
    return true;
}

bool VerifyDownloadedApp(const QString& file, const QString& expected, QString& err) {
    err.clear();
    if (expected.trimmed().isEmpty()) {
        err = QStringLiteral("El XML de control no incluye firmaapp; no se puede validar el fichero.");
        return false;
    }
    QFile f(file);
    if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly)) {
        err = QStringLiteral("No se encuentra el fichero descargado.");
        return false;
    }
    // The whole stream is hashed and compared as hexadecimal text, so an uppercase digest in the
    // control file still matches.
    if (OvSHA256HexStream(f).compare(expected.trimmed(), Qt::CaseInsensitive) != 0) {
        err = QStringLiteral("Firma app no válida");
        return false;
    }
    return true;
}

bool DownloadAndOfferInstall(const TOvManifest* manifest, QWidget* owner) {
    QString part, err;
    // A failure with an empty message shows nothing.
    if (!DownloadUpdateWithProgress(manifest, owner, part, err)) {
        if (!err.trimmed().isEmpty())
            ShowFormMensajeTR(owner, QStringLiteral("Descarga"), translatedError(err));
        return false;
    }
    // Checked under its temporary name: a file that fails never replaces an older installer.
    if (!VerifyDownloadedApp(part, manifest->FirmaApp(), err)) {
        QFile::remove(part);
        ShowFormMensajeTR(owner, QStringLiteral("Descarga"), translatedError(err));
        return false;
    }
    // The destination is worked out again; if no download folder can be given now, the verified
    // part is still deleted.
    const QString dest = DestFileForManifest(manifest, &err);
    if (dest.isEmpty() || !commitDownload(part, dest, err)) {
        QFile::remove(part);
        ShowFormMensajeTR(owner, QStringLiteral("Descarga"), translatedError(err));
        return false;
    }
    // Declining leaves the verified installer under its final name and still counts as success.
    if (!ShowFormConfirmTR(owner, QStringLiteral("Instalar actualización"),
                           FormatTR(QStringLiteral("La descarga se ha completado y la firma del fichero es "
                                                   "correcta.%s%s%s¿Desea instalarla ahora?"),
                                    CRLF, QDir::toNativeSeparators(dest), CRLF),
                           QStringLiteral("&Aceptar"), QStringLiteral("&Cancelar")))
        return true; // the file stays in the download folder
    // The installer is opened through the system's handler for a local file; on failure the file
    // stays where it is.
    if (!OvOpenUrl(QUrl::fromLocalFile(dest))) {
        ShowFormMensajeTR(owner, QStringLiteral("Instalar actualización"),
                          FormatTR(QStringLiteral("No se pudo abrir el instalador:%s%s"), CRLF,
                                   QDir::toNativeSeparators(dest)));
        return false;
    }
    return true;
}
