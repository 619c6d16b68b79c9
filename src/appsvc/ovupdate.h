#pragma once
// The update offer: when the verified control file announces a newer version of this program, the
// new-version dialog offers its installer; the download goes into a private per-user folder behind
// the progress window under a temporary name, its SHA-256 is checked against the control file's
// "firmaapp" on that same file (a file that fails the check is deleted, and an older installer of
// the same name stays), then it takes its final name and only then, on request, it is opened
// through the prompt seam. Every failure ends in its message; nothing is retried.
#include <QString>

class QWidget;
class TOvApp;
class TOvManifest;

// The app's verified manifest is for this program (names equal ignoring case, or either empty)
// and announces a version code above the app's.
bool ManifestHasNewerVersion(TOvApp* app);
// PromptIfNewer with the app's manifest and identity when ManifestHasNewerVersion holds; true
// when the new-version dialog was shown.
bool OfferDownloadIfNewer(TOvApp* app, QWidget* owner);
// Shows the new-version dialog when the loaded manifest is for this program and newer than code.
bool PromptIfNewer(const TOvManifest* manifest, const QString& appName, qint32 currentVersionCode,
                   QWidget* owner);

// Download, digest check, confirmation and opening of the installer. True when the file was
// verified (and opened, when the user asked for it).
bool DownloadAndOfferInstall(const TOvManifest* manifest, QWidget* owner);
// Downloads UrlDownload behind the progress window with Cancel into a new file of the download
// folder (partFile, a temporary name beside DestFileForManifest): the final name is left alone
// until the file has been checked. On failure no file is left.
bool DownloadUpdateWithProgress(const TOvManifest* manifest, QWidget* owner, QString& partFile, QString& err);
// The file's SHA-256 equals the expected hexadecimal digest (letter case and surrounding blanks
// ignored).
bool VerifyDownloadedApp(const QString& file, const QString& expected, QString& err);

// The private per-user download folder (mode 0700), with a trailing "/"; a private folder in the
// temporary folder when that cannot be made; empty (err set) when neither can.
QString OvUpdateDownloadsDir(QString* err = nullptr);
// Puts the download folder inside another folder (tests use a temporary one); empty restores the
// per-user data folder.
void OvSetUpdateDownloadsBase(const QString& folder);
// The file name of UrlDownload made a safe bare name (SafeBareFileName; "update.bin" when nothing
// is left) in the download folder; empty when there is no download folder.
QString DestFileForManifest(const TOvManifest* manifest, QString* err = nullptr);

// Opens an address in the default browser through the prompt seam; nothing for a blank one.
bool OvOpenHttp(const QString& address);

// What the new-version dialog shows for a manifest (no widgets: the dialog only displays it).
struct TNuevaVersionView {
    QString Mensaje; // translated
    QString Info;    // the release notes, empty when blank
    bool InfoVisible = false;
    bool UrlAppVisible = false;
    bool UrlUpdateVisible = false;
    bool DescargarEnabled = false;
};
TNuevaVersionView NuevaVersionViewFor(const TOvManifest* manifest, const QString& appName);
// Height of the release-notes panel: one line of lineHeight per 40 bytes of UTF-8 (plus one),
// kept within minH..maxH, plus pad (80, 280 and 16 at the design scale).
int NuevaVersionInfoPanelHeight(int lineHeight, const QString& info, int minH = 80, int maxH = 280,
                                int pad = 16);
