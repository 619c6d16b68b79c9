#pragma once
// Unhandled-error report: a short public summary for the screen, a full technical report that
// only travels encrypted for the maker's support (hybrid RSA/AES package), the hand-off of that
// attachment to the mail client, and the routing of exceptions that reach the event loop.
// Also the maker's contact record.
#include <QApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

// ---------------------------------------------------------------------------------------------
// The maker's contact details. Defaults are build-time values (ZM_COMPANY_* definitions); each can
// be overridden by the setting "Empresa/<property>".
class TOvCompanyInfo {
public:
    TOvCompanyInfo();
    virtual ~TOvCompanyInfo() = default;
    virtual void AssignDefaults();

#define OV_COMPANY_PROP(Name)                                                                                \
    QString Name() const {                                                                                   \
        return m##Name;                                                                                      \
    }                                                                                                        \
    void Set##Name(const QString& v) {                                                                       \
        m##Name = v;                                                                                         \
    }
    OV_COMPANY_PROP(Marca)
    OV_COMPANY_PROP(Empresa)
    OV_COMPANY_PROP(Cif)
    OV_COMPANY_PROP(Telefono)
    OV_COMPANY_PROP(Fax)
    OV_COMPANY_PROP(Direccion)
    OV_COMPANY_PROP(Poblacion)
    OV_COMPANY_PROP(Cp)
    OV_COMPANY_PROP(Provincia)
    OV_COMPANY_PROP(Pais)
    OV_COMPANY_PROP(Mail)
    OV_COMPANY_PROP(UrlWeb)
    OV_COMPANY_PROP(AvisoPrivacidad)
    OV_COMPANY_PROP(Copyright)
    OV_COMPANY_PROP(SoporteMail)
    OV_COMPANY_PROP(SoporteTelf)
    OV_COMPANY_PROP(SoporteFax)
    OV_COMPANY_PROP(SoporteFaq)
    OV_COMPANY_PROP(UrlSoporteRemoto)
#undef OV_COMPANY_PROP

private:
    QString mMarca, mEmpresa, mCif, mTelefono, mFax, mDireccion, mPoblacion, mCp, mProvincia, mPais, mMail,
        mUrlWeb, mAvisoPrivacidad, mCopyright, mSoporteMail, mSoporteTelf, mSoporteFax, mSoporteFaq,
        mUrlSoporteRemoto;
};

// The support public key (OVRSA key text): the setting "Soporte/ClavePublica" when present, else the
// build-time ZM_SUPPORT_PUBLIC_KEY (empty unless the build sets it).
QString OvDefaultSupportPublicKey();

// ---------------------------------------------------------------------------------------------
// What the report says about the machine; read from the system, or given by tests.
struct TOvSystemFacts {
    QDateTime Now;   // local time of the report
    QString Version; // "a.b.c.d" or "?"
    QString ExePath;
    QString Os;
    QString Cpu; // empty: unknown
    int Cores = 0;
    bool MemKnown = false;
    qint64 RamTotalMiB = 0;
    qint64 RamFreeMiB = 0;
    int MemLoadPct = 0;
    QString User;
    QString Host;
};
TOvSystemFacts OvReadSystemFacts();
// Replaces the source of system facts (tests); an empty function restores the real one.
void OvSetSystemFactsProvider(std::function<TOvSystemFacts()> provider);

// One exception as the report describes it. Without an object (a non-standard exception, or
// none) HasObject is false.
struct TOvExceptionInfo {
    bool HasObject = false;
    QString ClassName;
    QString Message;
    quint64 Address = 0; // 0: unknown
    QStringList Stack;   // back-trace lines (without line breaks)
};
TOvExceptionInfo OvDescribeException(std::exception_ptr ex);
// Back trace of the current thread, one line per frame.
QStringList CaptureExceptionStack();

QString BuildSystemInfo(const TOvSystemFacts& facts);
QString BuildExceptionReport(const TOvExceptionInfo& ex, const TOvSystemFacts& facts);
QString BuildPublicSummary(const TOvExceptionInfo& ex);
// The same summary in the active language, as the report window shows it.
QString BuildPublicSummaryTR(const TOvExceptionInfo& ex);
// Encrypts the full report for support. On success content is the hybrid package and mailBody
// the three-line note for the mail.
bool BuildEncryptedAttachment(const QString& fullReport, QString& content, QString& mailBody, QString& err);

// ---------------------------------------------------------------------------------------------
// Reporter state and entry points.
void InstallExceptionReporting(const QString& appName, const QString& supportMail, const QString& supportKey);
QString OvReportAppName();
QString OvReportSupportMail();
QString OvReportSupportKey();
// True while a report window is open.
bool OvReportInHandler();

// The texts that ShowUnhandledException shows and sends, built without showing anything.
struct TOvReportTexts {
    QString DisplayText, MailBody, AttachName, AttachContent;
};
TOvReportTexts OvBuildReportTexts(const TOvExceptionInfo& ex);

void ShowUnhandledException(std::exception_ptr ex);
void ShowUnhandledException(const TOvExceptionInfo& ex);
// Shows the report window modally (defined with the window).
void ShowExceptionReportForm(const QString& appName, const QString& displayText, const QString& mailBody,
                             const QString& supportMail, const QString& attachFileName,
                             const QString& attachContent);
// The application's handler for an exception that reached the event loop: the report window, or,
// while one is already open, a plain error message.
void OvHandleAppException(std::exception_ptr ex);
// Runs fn and routes any exception it raises to OvHandleAppException; false then.
bool OvRunGuarded(const std::function<bool()>& fn);

// The GUI application the program runs with: no exception leaves an event handler, and check boxes
// and radio buttons show on the desktop's palette (ovindicators.h).
class TOvApplication : public QApplication {
public:
    TOvApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// ---------------------------------------------------------------------------------------------
// Sending and ending.

// Private folder for report attachments (created with mode 0700 by OvWriteReportAttachment).
QString OvReportFolder();
// Makes sure path is a folder of ours that only we can use (mode 0700, not a link).
bool OvEnsurePrivateFolder(const QString& path, QString& err);
// Writes the attachment as UTF-8 with byte-order mark into the private folder, whole or not at all
// (a file of that name is replaced only by a complete one). Returns the full path.
bool OvWriteReportAttachment(const QString& fileName, const QString& content, QString& path, QString& err);

// Hands a mail with an optional attachment to the desktop's mail client (xdg-email with an
// argument list), falling back to a mailto: link through the prompt seam.
bool SendSupportMail(const QString& recipient, const QString& subject, const QString& body,
                     const QString& attachPath, QString& err);
// The send button's work: checks the address, writes the attachment when there is content, and
// hands the mail over. On failure err holds the message to show.
bool OvErrorReportSend(const QString& appName, const QString& mailBody, const QString& supportMail,
                       const QString& attachFileName, const QString& attachContent, QString& err);

// Work to do before the program ends from the report (closing the open vault); the program sets it.
void OvSetErrorReportFinalizeHook(std::function<void()> hook);
// How the process ends (tests replace it); the default flushes and ends the process at once.
void OvSetErrorReportExitHook(std::function<void(int code)> hook);
// Runs the finalise hook, clears our text from the clipboard, then ends with exit code 1.
void OvErrorReportFinalize();
