/*
 * Handles exceptions that reach the top of the program. A terminate handler and a guarded
 * QApplication::notify send such exceptions to the reporter. The reporter describes the exception
 * (class, message, stack), builds a full Spanish report with machine facts and a short summary,
 * encrypts the full report with the support public key, and shows the report window. From that
 * window the attachment can be written into a private folder and handed to the mail client. State
 * shared by all these steps lives in file-level globals: the app name, the support mail and key,
 * the in-handler flag and the hooks. InstallExceptionReporting sets that state and should run
 * before any report.
 */
#include "forms/uerrorreport.h"

#include "base/ovlang.h"
#include "base/ovsecurersa.h"
#include "base/uatomicfile.h"
#include "base/uconfig.h"
#include "base/usettingsfile.h"
#include "forms/ovindicators.h"
#include "forms/uclipboard.h"
#include "forms/uprompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
// When set, class names taken from typeid are demangled before they are shown.
#define OV_HAVE_CXXABI 1
#endif

// Build-time identity of the maker. The placeholders use the reserved ".example" domain so that
// an unconfigured build never sends anything to a real third party.
#ifndef ZM_COMPANY_MARCA
#define ZM_COMPANY_MARCA "Ovelta"
#endif
#ifndef ZM_COMPANY_EMPRESA
#define ZM_COMPANY_EMPRESA "Ovelta Software"
#endif
#ifndef ZM_COMPANY_CIF
#define ZM_COMPANY_CIF ""
#endif
#ifndef ZM_COMPANY_TELEFONO
#define ZM_COMPANY_TELEFONO ""
#endif
#ifndef ZM_COMPANY_DIRECCION
#define ZM_COMPANY_DIRECCION ""
#endif
#ifndef ZM_COMPANY_POBLACION
#define ZM_COMPANY_POBLACION ""
#endif
#ifndef ZM_COMPANY_CP
#define ZM_COMPANY_CP ""
#endif
#ifndef ZM_COMPANY_PROVINCIA
#define ZM_COMPANY_PROVINCIA ""
#endif
#ifndef ZM_COMPANY_PAIS
#define ZM_COMPANY_PAIS "España"
#endif
#ifndef ZM_COMPANY_MAIL
#define ZM_COMPANY_MAIL "info@ovelta.example"
#endif
#ifndef ZM_COMPANY_URLWEB
#define ZM_COMPANY_URLWEB "https://www.ovelta.example"
#endif
#ifndef ZM_COMPANY_AVISOPRIVACIDAD
#define ZM_COMPANY_AVISOPRIVACIDAD "https://www.ovelta.example/privacidad"
#endif
#ifndef ZM_COMPANY_COPYRIGHT
#define ZM_COMPANY_COPYRIGHT "© Ovelta Software"
#endif
#ifndef ZM_COMPANY_SOPORTEMAIL
#define ZM_COMPANY_SOPORTEMAIL "soporte@ovelta.example"
#endif
#ifndef ZM_COMPANY_URLSOPORTEREMOTO
#define ZM_COMPANY_URLSOPORTEREMOTO "https://www.ovelta.example/soporte-remoto"
#endif
#ifndef ZM_SUPPORT_PUBLIC_KEY
#define ZM_SUPPORT_PUBLIC_KEY ""
#endif

namespace {

// Every line of the report, the summary and the mail body ends with this pair.
const QString CRLF = QStringLiteral("\r\n");

QString GAppName = QStringLiteral("App");
QString GSupportMail;
bool GSupportMailSet = false;
QString GSupportPublicKey;
// Stays true while a report window is open. OvHandleAppException checks it, so that an error
// raised meanwhile gets only a plain message box instead of a second report.
bool GInHandler = false;
// Makes sure set_terminate runs only once, however often InstallExceptionReporting is called.
bool GTerminateHooked = false;
std::terminate_handler GPrevTerminate = nullptr;
std::function<TOvSystemFacts()> GFactsProvider;
std::function<void()> GFinalizeHook;
std::function<void(int)> GExitHook;

// leftJustified pads the label with spaces up to the width but never cuts a label that is longer.
QString pad(const QString& label, int width) {
    return label.leftJustified(width, QLatin1Char(' '));
}

// Whole text, each line ended by CR LF.
QString joinLines(const QStringList& lines) {
    QString out;
    for (const QString& l : lines)
        out += l + CRLF;
    return out;
}

// The first maxBytes bytes of a text in UTF-8, never splitting a character.
QString cutUtf8(const QString& text, int maxBytes) {
    QString out;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured and copied as one character of four bytes. For example,
        // "añb" with maxBytes 2 keeps "a" (1 byte); adding "ñ" would make 3 bytes, so the loop
        // stops there.
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const QString ch = pair ? text.mid(i, 2) : text.mid(i, 1);
        const int n = static_cast<int>(ch.toUtf8().size());
        if (bytes + n > maxBytes) break;
        out += ch;
        bytes += n;
        if (pair) ++i;
    }
    return out;
}

QString demangle(const char* name) {
#ifdef OV_HAVE_CXXABI
    int status = 0;
    // The demangler allocates its result with malloc, so it is released with std::free. Any
    // failure status falls back to the raw name.
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && d) {
        QString out = QString::fromLatin1(d);
        std::free(d);
        return out;
    }
    std::free(d);
#endif
    return QString::fromLatin1(name);
}

// A mail address we are willing to pass on: one "@", nothing that could act as an option, a header
// or a separator in a mailto: link.
bool plausibleAddress(const QString& a) {
    // The pattern allows no spaces, commas, "?", "&" or "=". So an address cannot add recipients
    // or query fields to the mailto: link, and a leading "-" cannot be read as an xdg-email
    // option.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._%+'-]+@[A-Za-z0-9.-]+$"));
    return !a.startsWith(QLatin1Char('-')) && re.match(a).hasMatch();
}

void onTerminate() {
    // A last resort: an exception that escaped every handler (for instance from a thread).
    static bool inside = false;
    // The report window is shown only once, only on the GUI thread and only while the application
    // object exists. In every other case the class and message go to stderr. Both paths end in
    // abort.
    if (!inside && std::current_exception() && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        inside = true;
        ShowUnhandledException(std::current_exception());
    } else if (std::current_exception()) {
        const TOvExceptionInfo info = OvDescribeException(std::current_exception());
        std::fprintf(stderr, "%s: %s\n", qPrintable(info.ClassName), qPrintable(info.Message));
    }
    std::abort();
}

} // namespace

// ---------------------------------------------------------------------------------------------
TOvCompanyInfo::TOvCompanyInfo() {
    AssignDefaults();
}

void TOvCompanyInfo::AssignDefaults() {
    // Each field takes the setting "Empresa/<key>" when present; otherwise it takes the build-time
    // value. Fax and the support phone, fax and FAQ have no build value and default to empty.
    const QVariantMap s = ReadSettings(QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP));
    const auto settingOr = [&s](const QString& key, const QString& def) {
        return SettingText(s, QStringLiteral("Empresa/") + key, def);
    };
    mMarca = settingOr(QStringLiteral("Marca"), QStringLiteral(ZM_COMPANY_MARCA));
    mEmpresa = settingOr(QStringLiteral("Empresa"), QStringLiteral(ZM_COMPANY_EMPRESA));
    mCif = settingOr(QStringLiteral("Cif"), QStringLiteral(ZM_COMPANY_CIF));
    mTelefono = settingOr(QStringLiteral("Telefono"), QStringLiteral(ZM_COMPANY_TELEFONO));
    mFax = settingOr(QStringLiteral("Fax"), QString());
    mDireccion = settingOr(QStringLiteral("Direccion"), QStringLiteral(ZM_COMPANY_DIRECCION));
    mPoblacion = settingOr(QStringLiteral("Poblacion"), QStringLiteral(ZM_COMPANY_POBLACION));
    mCp = settingOr(QStringLiteral("Cp"), QStringLiteral(ZM_COMPANY_CP));
    mProvincia = settingOr(QStringLiteral("Provincia"), QStringLiteral(ZM_COMPANY_PROVINCIA));
    mPais = settingOr(QStringLiteral("Pais"), QStringLiteral(ZM_COMPANY_PAIS));
    mMail = settingOr(QStringLiteral("Mail"), QStringLiteral(ZM_COMPANY_MAIL));
    mUrlWeb = settingOr(QStringLiteral("UrlWeb"), QStringLiteral(ZM_COMPANY_URLWEB));
    mAvisoPrivacidad =
        settingOr(QStringLiteral("AvisoPrivacidad"), QStringLiteral(ZM_COMPANY_AVISOPRIVACIDAD));
    mCopyright = settingOr(QStringLiteral("Copyright"), QStringLiteral(ZM_COMPANY_COPYRIGHT));
    mSoporteMail = settingOr(QStringLiteral("SoporteMail"), QStringLiteral(ZM_COMPANY_SOPORTEMAIL));
    mSoporteTelf = settingOr(QStringLiteral("SoporteTelf"), QString());
    mSoporteFax = settingOr(QStringLiteral("SoporteFax"), QString());
    mSoporteFaq = settingOr(QStringLiteral("SoporteFaq"), QString());
    mUrlSoporteRemoto =
        settingOr(QStringLiteral("UrlSoporteRemoto"), QStringLiteral(ZM_COMPANY_URLSOPORTEREMOTO));
}

QString OvDefaultSupportPublicKey() {
    // The "Soporte/ClavePublica" setting overrides the key built in with ZM_SUPPORT_PUBLIC_KEY.
    return SettingText(ReadSettings(QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP)),
                       QStringLiteral("Soporte/ClavePublica"), QStringLiteral(ZM_SUPPORT_PUBLIC_KEY));
}

// ---------------------------------------------------------------------------------------------
void OvSetSystemFactsProvider(std::function<TOvSystemFacts()> provider) {
    GFactsProvider = std::move(provider);
}

static TOvSystemFacts currentFacts() {
    // Tests can install a provider that returns fixed facts; without one the real machine is read.
    return GFactsProvider ? GFactsProvider() : OvReadSystemFacts();
}

TOvExceptionInfo OvDescribeException(std::exception_ptr ex) {
    TOvExceptionInfo info;
    if (ex) {
        // The exception is rethrown only to inspect it. A std::exception fills the class and
        // message; any other thrown type leaves HasObject false. The stack is captured in every
        // case, including a null pointer.
        try {
            std::rethrow_exception(ex);
        } catch (const std::exception& e) {
            info.HasObject = true;
            info.ClassName = demangle(typeid(e).name());
            info.Message = QString::fromUtf8(e.what());
        } catch (...) {
            info.HasObject = false;
        }
    }
    info.Stack = CaptureExceptionStack();
    return info;
}

QString BuildSystemInfo(const TOvSystemFacts& f) {
    QStringList l;
    // Labels are padded to 14 columns, so "SO:" is followed by 11 spaces before the value.
    l << pad(QStringLiteral("SO:"), 14) + f.Os;
    l << pad(QStringLiteral("CPU:"), 14) +
             (f.Cpu.trimmed().isEmpty() ? QStringLiteral("(desconocido)") : f.Cpu.trimmed());
    l << pad(QStringLiteral("Núcleos:"), 14) + QString::number(f.Cores);
    if (f.MemKnown) {
        l << pad(QStringLiteral("RAM total:"), 14) + QStringLiteral("%1 MiB").arg(f.RamTotalMiB);
        l << pad(QStringLiteral("RAM libre:"), 14) +
                 QStringLiteral("%1 MiB (%2% en uso)").arg(f.RamFreeMiB).arg(f.MemLoadPct);
    } else {
        l << pad(QStringLiteral("RAM:"), 14) + QStringLiteral("(no disponible)");
    }
    l << pad(QStringLiteral("Usuario:"), 14) + f.User;
    l << pad(QStringLiteral("Equipo:"), 14) + f.Host;
    return joinLines(l);
}

// The full technical report, in Spanish. Its labels are padded to 15 columns in the header and to
// 11 in the exception block.
QString BuildExceptionReport(const TOvExceptionInfo& ex, const TOvSystemFacts& f) {
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QStringList l;
    l << QStringLiteral("=== ") + GAppName + QStringLiteral(" — Informe de error ===");
    l << pad(QStringLiteral("Fecha (local):"), 15) + f.Now.toLocalTime().toString(fmt);
    l << pad(QStringLiteral("Fecha (UTC):"), 15) + f.Now.toUTC().toString(fmt);
    l << pad(QStringLiteral("App:"), 15) + GAppName + QStringLiteral("  versión ") + f.Version;
    l << pad(QStringLiteral("Exe:"), 15) + f.ExePath;
    l << QString();
    l << QStringLiteral("--- Exception ---");
    l << pad(QStringLiteral("Clase:"), 11) + (ex.HasObject ? ex.ClassName : QStringLiteral("(nil)"));
    l << pad(QStringLiteral("Mensaje:"), 11) +
             (ex.HasObject ? ex.Message : QStringLiteral("(sin objeto Exception)"));
    l << pad(QStringLiteral("Dirección:"), 11) +
             (ex.Address ? QStringLiteral("%1").arg(ex.Address, 16, 16, QLatin1Char('0')).toUpper()
                         : QStringLiteral("(n/d)"));
    l << QString();
    l << QStringLiteral("--- Stack ---");
    QStringList stack = ex.Stack;
    // A known address is shown as the first stack line, as 16 upper-case hex digits padded with
    // zeros. For example, 0x4a0 becomes "00000000000004A0".
    if (ex.Address) stack.prepend(QStringLiteral("%1").arg(ex.Address, 16, 16, QLatin1Char('0')).toUpper());
    // A stack that holds only empty or whitespace lines counts as empty and is replaced by a hint.
    bool blank = true;
    for (const QString& s : stack)
        if (!s.trimmed().isEmpty()) blank = false;
    if (blank)
        l << QStringLiteral("(stack vacío — compile con -gl para líneas de fuente)");
    else
        l << stack;
    l << QStringLiteral("--- Equipo ---");
    QString sys = BuildSystemInfo(f);
    // Removes the final CR LF so that split does not produce an empty last line inside the report.
    sys.chop(2);
    l << sys.split(CRLF);
    l << QStringLiteral("--- Notas ---");
    l << QStringLiteral("No incluye contraseñas ni contenido del vault.");
    return joinLines(l);
}

namespace {
// The summary's lines: Spanish for the mail to support, or in the active language for the window.
QString publicSummary(const TOvExceptionInfo& ex, bool translated) {
    auto line = [translated](const char* fmt, const QString& arg) {
        const QString f = QString::fromUtf8(fmt);
        // The Spanish form is built by replacing %s directly. It is the whole result when no
        // translation is asked for, and the fallback when translation throws.
        const QString spanish = QString(f).replace(QStringLiteral("%s"), arg);
        if (!translated) return spanish;
        // The reporter must never fail itself: a faulty translation falls back to Spanish.
        try {
            return FormatTR(f, arg);
        } catch (...) {
            return spanish;
        }
    };
    auto text = [translated](const char* s) {
        return translated ? TranslateTR(QString::fromUtf8(s)) : QString::fromUtf8(s);
    };
    QStringList l;
    l << line(QT_TR_NOOP("Se ha producido un error no controlado en %s."), GAppName);
    if (ex.HasObject) {
        l << line(QT_TR_NOOP("Tipo: %s"), ex.ClassName);
        QString msg = ex.Message.trimmed();
        // A message longer than 180 UTF-8 bytes is cut to at most 177 bytes plus "...", so the
        // detail line stays within 180 bytes and never splits a character.
        if (msg.toUtf8().size() > 180) msg = cutUtf8(msg, 177) + QStringLiteral("...");
        l << line(QT_TR_NOOP("Detalle: %s"), msg);
    } else {
        l << text(QT_TR_NOOP("Tipo: (desconocido)"));
        l << text(QT_TR_NOOP("Detalle: (sin información)"));
    }
    return joinLines(l);
}
} // namespace

QString BuildPublicSummary(const TOvExceptionInfo& ex) {
    return publicSummary(ex, false);
}

QString BuildPublicSummaryTR(const TOvExceptionInfo& ex) {
    return publicSummary(ex, true);
}

bool BuildEncryptedAttachment(const QString& fullReport, QString& content, QString& mailBody, QString& err) {
    // All three outputs are cleared first, so on failure the caller never sees partial content,
    // and err always explains why.
    content.clear();
    mailBody.clear();
    err.clear();
    if (GSupportPublicKey.trimmed().isEmpty()) {
        err = QStringLiteral("No hay clave pública de soporte configurada.");
        return false;
    }
    if (!OvRsaHybridEncrypt(GSupportPublicKey, fullReport, content, err)) {
        if (err.isEmpty()) err = QStringLiteral("No se pudo cifrar el informe técnico.");
        content.clear();
        return false;
    }
    mailBody = QStringLiteral("Se ha producido un error en ") + GAppName + QStringLiteral(".") + CRLF +
               QStringLiteral("Se adjunta un informe técnico cifrado para el equipo de soporte de Ovelta.") +
               CRLF + QStringLiteral("No es necesario que revise ni interprete el fichero adjunto.");
    return true;
}

// ---------------------------------------------------------------------------------------------
void InstallExceptionReporting(const QString& appName, const QString& supportMail,
                               const QString& supportKey) {
    // A blank name or mail keeps the earlier value. The key is always replaced, even by a blank
    // one, and a blank key makes every later attachment fail.
    if (!appName.trimmed().isEmpty()) GAppName = appName.trimmed();
    if (!supportMail.trimmed().isEmpty()) {
        GSupportMail = supportMail.trimmed();
        GSupportMailSet = true;
    }
    GSupportPublicKey = supportKey;
    if (!GTerminateHooked) {
        GTerminateHooked = true;
        GPrevTerminate = std::set_terminate(onTerminate);
    }
}

QString OvReportAppName() {
    return GAppName;
}

QString OvReportSupportMail() {
    // Without an explicit support mail, the company info is built again on each call, which reads
    // the settings again.
    if (!GSupportMailSet) return TOvCompanyInfo().SoporteMail();
    return GSupportMail;
}

QString OvReportSupportKey() {
    return GSupportPublicKey;
}

bool OvReportInHandler() {
    return GInHandler;
}

TOvReportTexts OvBuildReportTexts(const TOvExceptionInfo& ex) {
    TOvReportTexts t;
    // The full report goes only into the encrypted attachment. When encryption fails, it is not
    // sent at all: the mail gets the Spanish summary and the reason, and the window gets the
    // translated reason.
    const QString full = BuildExceptionReport(ex, currentFacts());
    // The window speaks the user's language; the mail to support keeps the Spanish texts.
    t.DisplayText = BuildPublicSummaryTR(ex);
    QString content, body, err;
    if (BuildEncryptedAttachment(full, content, body, err)) {
        t.AttachName = QStringLiteral("informe-error-") + GAppName + QStringLiteral(".txt");
        t.AttachContent = content;
        t.MailBody = body;
    } else {
        t.DisplayText += CRLF + CRLF + TranslateTR(err);
        t.MailBody = QStringLiteral("Se ha producido un error en ") + GAppName + QStringLiteral(".") + CRLF +
                     QStringLiteral("No se pudo generar el adjunto cifrado. Resumen:") + CRLF +
                     BuildPublicSummary(ex) + CRLF + CRLF + err;
    }
    return t;
}

void ShowUnhandledException(const TOvExceptionInfo& ex) {
    // Also when called directly (an error that left the window loop): while this window is open,
    // further errors get only the plain message.
    struct TInHandler {
        // The earlier flag value is saved and restored on scope exit, including when an exception
        // leaves, so nested calls put back the right state.
        bool prev = GInHandler;
        TInHandler() { GInHandler = true; }
        ~TInHandler() { GInHandler = prev; }
    } inHandler;
    const TOvReportTexts t = OvBuildReportTexts(ex);
    ShowExceptionReportForm(GAppName, t.DisplayText, t.MailBody, OvReportSupportMail(), t.AttachName,
                            t.AttachContent);
}

void ShowUnhandledException(std::exception_ptr ex) {
    ShowUnhandledException(OvDescribeException(ex));
}

void OvHandleAppException(std::exception_ptr ex) {
    if (!GInHandler) {
        try {
            // Any exception thrown by the report itself is swallowed here, so that reporting never
            // raises a new error.
            ShowUnhandledException(ex);
        } catch (...) {
            // Nothing more can be shown; the report itself failed.
        }
        return;
    }
    // A further error while the report is open: a plain message only.
    if (!ex) return;
    const TOvExceptionInfo info = OvDescribeException(ex);
    const QString text = info.HasObject ? info.Message : QStringLiteral("(sin información)");
    try {
        OvPrompt().MessageBox(nullptr, GAppName, text, TMsgDlgType::mtError, mbOK, 0);
    } catch (...) {
    }
}

bool OvRunGuarded(const std::function<bool()>& fn) {
    try {
        // An exception from fn is reported and turned into false, so it never leaves the caller.
        // notify uses this, so an exception from an event handler does not escape the event loop.
        return fn();
    } catch (...) {
        OvHandleAppException(std::current_exception());
        return false;
    }
}

TOvApplication::TOvApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The indicator palettes are installed as soon as the application object exists, before any
    // window is built.
    OvInstallIndicatorPalettes();
}

bool TOvApplication::notify(QObject* receiver, QEvent* event) {
    return OvRunGuarded([&] { return QApplication::notify(receiver, event); });
}

// ---------------------------------------------------------------------------------------------
QString OvReportFolder() {
    // The folder is not made here; OvEnsurePrivateFolder creates and secures it before the first
    // write.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/informes");
}

// 0, or the system's error number that keeps the folder from being made private to this user.
int OvPlatformSecureFolder(const QString& path); // uerrorreport_sys.cpp

QString OvPrivateFolderError(const QString& path, int err) {
    return FileErrorText(OV_TR("No se puede usar la carpeta privada %1: %2"), path, FileErrorReason(err));
}

bool OvEnsurePrivateFolder(const QString& path, QString& err) {
    err.clear();
    // The checks run in order: a link, something that is not a folder, creation, then the platform
    // step that makes the folder private to this user. The first failure stops the rest.
    const QFileInfo fi(path);
    // A link is never followed out of place: refused as opening it without following would be.
    if (fi.isSymLink()) {
        err = OvPrivateFolderError(path, ELOOP);
        return false;
    }
    if (fi.exists() && !fi.isDir()) {
        err = OvPrivateFolderError(path, ENOTDIR);
        return false;
    }
    // errno is reset so that a failing mkpath does not report an error left over from an earlier
    // call.
    errno = 0;
    if (!fi.exists() && !QDir().mkpath(path)) {
        err = OvPrivateFolderError(path, errno);
        return false;
    }
    if (const int e = OvPlatformSecureFolder(path)) {
        err = OvPrivateFolderError(path, e);
        return false;
    }
    return true;
}

bool OvWriteReportAttachment(const QString& fileName, const QString& content, QString& path, QString& err) {
    path.clear();
    const QString folder = OvReportFolder();
    if (!OvEnsurePrivateFolder(folder, err)) return false;
    // Only a bare name is ever used inside the private folder.
    QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("informe-error.ovaesb64.txt");
    const QString target = folder + QLatin1Char('/') + name;
    // A link in its place is removed, never followed out of the folder.
    if (QFileInfo(target).isSymLink()) QFile::remove(target);
    QByteArray data("\xEF\xBB\xBF");
    data += content.toUtf8();
    // The file is replaced as a whole. On failure err is set and path stays empty.
    if (!SaveFileAtomically(target, data, err)) return false;
    path = target;
    return true;
}

bool SendSupportMail(const QString& recipient, const QString& subject, const QString& body,
                     const QString& attachPath, QString& err) {
    err.clear();
    const QString to = recipient.trimmed();
    if (!plausibleAddress(to)) {
        err = TranslateTR(QStringLiteral("Dirección de soporte no válida: ")) + to;
        return false;
    }
    QString attach;
    // A missing attachment file is dropped without an error; the mail still goes out, only without
    // a file.
    if (!attachPath.trimmed().isEmpty() && QFileInfo::exists(attachPath.trimmed()))
        attach = QFileInfo(attachPath.trimmed()).absoluteFilePath();

    // Stays -1 when xdg-email is not found, and that value then appears in the final error text.
    int code = -1;
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!exe.isEmpty()) {
        QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                         QStringLiteral("--body"), body};
        if (!attach.isEmpty()) args << QStringLiteral("--attach") << attach;
        args << to;
        // Waits a few seconds for its answer; a tool still running then (the mail client in its
        // foreground) counts as success.
        code = OvRunProcess(exe, args, 5000);
        if (code == 0) return true;
    }
    // A mailto: link cannot carry the attachment: the body tells where it is.
    QString linkBody = body;
    if (!attach.isEmpty())
        linkBody += CRLF + CRLF + TranslateTR(QStringLiteral("Adjunte a este mensaje el fichero:")) +
                    QLatin1Char(' ') + QDir::toNativeSeparators(attach);
    // The address keeps its "@" unencoded. The subject and body are fully percent-encoded, so an
    // "&" or "=" inside them cannot end their field.
    const QByteArray link = QByteArray("mailto:") + QUrl::toPercentEncoding(to, "@") +
                            "?subject=" + QUrl::toPercentEncoding(subject) +
                            "&body=" + QUrl::toPercentEncoding(linkBody);
    if (OvOpenUrl(QUrl::fromEncoded(link, QUrl::StrictMode))) return true;
    err = FormatTR(QStringLiteral("No se pudo abrir el cliente de correo (MAPI código %d)."), code);
    return false;
}

bool OvErrorReportSend(const QString& appName, const QString& mailBody, const QString& supportMail,
                       const QString& attachFileName, const QString& attachContent, QString& err) {
    err.clear();
    if (supportMail.trimmed().isEmpty()) {
        err = QStringLiteral("No hay dirección de soporte configurada.");
        return false;
    }
    QString path;
    // With blank content no file is written, the path stays empty, and the mail is sent without an
    // attachment.
    if (!attachContent.trimmed().isEmpty()) {
        const QString name = attachFileName.trimmed().isEmpty() ? QStringLiteral("informe-error.ovaesb64.txt")
                                                                : attachFileName;
        if (!OvWriteReportAttachment(name, attachContent, path, err)) return false;
    }
    // The subject is the fixed Spanish prefix followed by the app name passed in, not the name
    // stored by InstallExceptionReporting.
    return SendSupportMail(supportMail, QStringLiteral("ERROR EN: ") + appName, mailBody, path, err);
}

void OvSetErrorReportFinalizeHook(std::function<void()> hook) {
    GFinalizeHook = std::move(hook);
}

void OvSetErrorReportExitHook(std::function<void(int)> hook) {
    GExitHook = std::move(hook);
}

void OvErrorReportFinalize() {
    if (GFinalizeHook) {
        try {
            GFinalizeHook();
        } catch (...) {
            // Ending anyway: the user asked to end now.
        }
    }
    // Pending sensitive clipboard text is cleared here, because _Exit runs no destructors and the
    // guard's timer would never fire.
    OvClipboardClearIfOurs();
    if (GExitHook) {
        // A test can install an exit hook; it receives the code and this function then returns
        // instead of ending the process.
        GExitHook(1);
        return;
    }
    // std::_Exit does not flush C streams, so all of them are flushed first to keep output written
    // so far.
    std::fflush(nullptr);
    std::_Exit(1);
}
