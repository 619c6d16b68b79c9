// Error report: its texts with given machine facts, the encrypted attachment (opened with openssl
// and python3-cryptography), the mail hand-off through a fake xdg-email, and the report window.
#include "base/ovsecurersa.h"
#include "forms/fformconfirm.h"
#include "forms/ovdpiscale.h"
#include "forms/uclipboard.h"
#include "forms/uerrorreport.h"
#include "forms/uerrorreport_form.h"
#include "forms/uprompt_script.h"
#include "forms_testlang.h"

#include "common/failing_writes.h"
#include "common/testutil.h"
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// Report texts use CRLF line ends, and decryptPackage splits the attachment package on this
// constant.
const QString CRLF = QStringLiteral("\r\n");

// Fixed machine facts, installed as the provider in SetUp, so report texts can be compared
// exactly. The CPU text is padded with spaces to check that the report trims it.
TOvSystemFacts sampleFacts() {
    TOvSystemFacts f;
    // The instant is given in UTC; the expected local line is computed from the same instant, so
    // the tests pass in any time zone.
    f.Now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    f.Version = "1.0.0.0";
    f.ExePath = "/opt/zandor/zandormanager";
    f.Os = "Debian GNU/Linux 12 (bookworm)  kernel 6.1.0  (x86_64)";
    f.Cpu = "  Intel(R) Xeon(R) CPU  ";
    f.Cores = 8;
    f.MemKnown = true;
    f.RamTotalMiB = 15923;
    f.RamFreeMiB = 8012;
    f.MemLoadPct = 49;
    f.User = "admin";
    f.Host = "puesto1";
    return f;
}

class ErrorReportTest : public ::testing::Test {
protected:
    // Shared by all tests in the suite. The folder holds the generated private key and a scratch
    // file used for decryption, and pubText is the public key in the text form
    // InstallExceptionReporting takes.
    static QTemporaryDir* keys;
    static QString pubText;

    // Generates a 2048-bit RSA pair once with the openssl tool and converts its public half. If an
    // openssl call fails, the ASSERT leaves setup early and pubText stays empty.
    static void SetUpTestSuite() {
        keys = new QTemporaryDir;
        int rc = -1;
        zmtest::runProcess("openssl", {"genrsa", "-out", keys->filePath("priv.pem"), "2048"}, &rc);
        ASSERT_EQ(rc, 0);
        zmtest::runProcess(
            "openssl",
            {"rsa", "-in", keys->filePath("priv.pem"), "-pubout", "-out", keys->filePath("pub.pem")}, &rc);
        ASSERT_EQ(rc, 0);
        QString err;
        ASSERT_TRUE(OvRsaPublicKeyTextFromPem(zmtest::readAll(keys->filePath("pub.pem")), pubText, err));
    }
    static void TearDownTestSuite() {
        delete keys;
        keys = nullptr;
    }

    // A per-test folder for the fake mailer script and the arguments it records.
    QTemporaryDir bin;
    QByteArray oldPath;
    std::unique_ptr<TOvScriptedPrompt> prompt;

    void SetUp() override {
        // Every test starts with reporting installed without a support public key; tests that need
        // encryption install pubText themselves.
        InstallExceptionReporting("ZandorManager", "soporte@ovelta.example", QString());
        OvSetSystemFactsProvider([] { return sampleFacts(); });
        // PATH is saved because installFakeMailer replaces it.
        oldPath = qgetenv("PATH");
        prompt = std::make_unique<TOvScriptedPrompt>();
        // Processes started through the prompt really run and are also recorded in Processes, so
        // the fake mailer actually writes its arguments.
        prompt->RunProcessForReal = true;
    }
    void TearDown() override {
        // The prompt is dropped first, then PATH, the facts provider and both hooks are put back
        // and reporting is reinstalled without a key, so no state carries into the next test.
        prompt.reset();
        qputenv("PATH", oldPath);
        OvSetSystemFactsProvider({});
        OvSetErrorReportExitHook({});
        OvSetErrorReportFinalizeHook({});
        InstallExceptionReporting("ZandorManager", "soporte@ovelta.example", QString());
    }

    // A fake xdg-email that records its arguments (NUL-separated) and exits with the given code.
    QString installFakeMailer(int exitCode) {
        // Each argument is printed followed by a NUL, because the mail body holds CR and LF and
        // could not be split on line breaks.
        const QString script = bin.filePath("xdg-email");
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > '%1'\nexit %2\n")
                    .arg(bin.filePath("args"))
                    .arg(exitCode)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The test folder comes first on PATH, so this script is found as xdg-email ahead of any
        // installed one.
        qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
        return bin.filePath("args");
    }
    QStringList recordedArgs() const {
        QList<QByteArray> parts = zmtest::readAll(bin.filePath("args")).split('\0');
        // The NUL after the last argument leaves an empty final part, which is dropped.
        if (!parts.isEmpty() && parts.back().isEmpty()) parts.removeLast();
        QStringList out;
        for (const QByteArray& p : parts)
            out << QString::fromUtf8(p);
        return out;
    }

    static QByteArray decryptPackage(const QString& package) {
        // The package must have exactly six CRLF-separated lines. Any other shape gives an empty
        // result, which then fails the comparisons.
        const QStringList lines = package.split(CRLF);
        if (lines.size() != 6) return {};
        QFile w(keys->filePath("wrapped.bin"));
        w.open(QIODevice::WriteOnly);
        w.write(QByteArray::fromBase64(lines[3].mid(4).toLatin1()));
        w.close();
        int rc = -1;
        // Unwraps the symmetric key with the suite's private key using RSA-OAEP, with SHA-256 for
        // both the digest and MGF1.
        const QByteArray key =
            zmtest::runProcess("openssl",
                               {"pkeyutl", "-decrypt", "-inkey", keys->filePath("priv.pem"), "-in",
                                keys->filePath("wrapped.bin"), "-pkeyopt", "rsa_padding_mode:oaep",
                                "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"},
                               &rc);
        if (rc != 0) return {};
        const char* script =
            "import sys,base64\n"
            "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
            "b=base64.b64decode(sys.argv[2])\n"
            "sys.stdout.buffer.write(AESGCM(bytes.fromhex(sys.argv[1])).decrypt(b[:12],b[12:],None))\n";
        return zmtest::runProcess("/usr/bin/python3",
                                  {"-c", script, QString::fromLatin1(key.toHex()), lines[4].mid(5)});
    }
};
QTemporaryDir* ErrorReportTest::keys = nullptr;
QString ErrorReportTest::pubText;

TEST_F(ErrorReportTest, FullReportAndSummaryTexts) {
    TOvExceptionInfo ex;
    ex.HasObject = true;
    ex.ClassName = "std::runtime_error";
    ex.Message = "  disco lleno  ";
    ex.Stack = {"frame uno", "frame dos"};
    const TOvSystemFacts f = sampleFacts();
    // Local time is derived from the same instant, so the expected text matches in any time zone.
    const QString local = f.Now.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    const QString expected = "=== ZandorManager — Informe de error ===\r\n"
                             "Fecha (local): " +
                             local +
                             "\r\n"
                             "Fecha (UTC):   2026-03-04 05:06:07\r\n"
                             "App:           ZandorManager  versión 1.0.0.0\r\n"
                             "Exe:           /opt/zandor/zandormanager\r\n"
                             "\r\n"
                             "--- Exception ---\r\n"
                             "Clase:     std::runtime_error\r\n"
                             "Mensaje:     disco lleno  \r\n"
                             "Dirección: (n/d)\r\n"
                             "\r\n"
                             "--- Stack ---\r\n"
                             "frame uno\r\n"
                             "frame dos\r\n"
                             "--- Equipo ---\r\n"
                             "SO:           Debian GNU/Linux 12 (bookworm)  kernel 6.1.0  (x86_64)\r\n"
                             "CPU:          Intel(R) Xeon(R) CPU\r\n"
                             "Núcleos:      8\r\n"
                             "RAM total:    15923 MiB\r\n"
                             "RAM libre:    8012 MiB (49% en uso)\r\n"
                             "Usuario:      admin\r\n"
                             "Equipo:       puesto1\r\n"
                             "--- Notas ---\r\n"
                             "No incluye contraseñas ni contenido del vault.\r\n";
    // The full report keeps the message exactly, spaces included, while the CPU text is trimmed.
    EXPECT_EQ(BuildExceptionReport(ex, f), expected);
    // The summary trims the message and leaves out every machine fact.
    EXPECT_EQ(BuildPublicSummary(ex), "Se ha producido un error no controlado en ZandorManager.\r\n"
                                      "Tipo: std::runtime_error\r\nDetalle: disco lleno\r\n");

    // Without an exception object, without stack and memory figures.
    TOvExceptionInfo none;
    // With memory figures unknown and no CPU text, fixed placeholders stand in for those lines,
    // and the RAM total and free lines disappear.
    TOvSystemFacts g = f;
    g.MemKnown = false;
    g.Cpu.clear();
    const QString r = BuildExceptionReport(none, g);
    EXPECT_TRUE(r.contains("Clase:     (nil)\r\nMensaje:   (sin objeto Exception)\r\n"));
    EXPECT_TRUE(
        r.contains("--- Stack ---\r\n(stack vacío — compile con -gl para líneas de fuente)\r\n--- Equipo"));
    EXPECT_TRUE(r.contains("CPU:          (desconocido)\r\n"));
    EXPECT_TRUE(r.contains("RAM:          (no disponible)\r\nUsuario:"));
    EXPECT_FALSE(r.contains("RAM total"));
    EXPECT_EQ(BuildPublicSummary(none), "Se ha producido un error no controlado en ZandorManager.\r\n"
                                        "Tipo: (desconocido)\r\nDetalle: (sin información)\r\n");
}

TEST_F(ErrorReportTest, LongMessagesAreCutInTheSummaryOnly) {
    TOvExceptionInfo ex;
    ex.HasObject = true;
    ex.ClassName = "E";
    // 176 ASCII bytes and then two-byte characters: the cut never splits one.
    ex.Message = QString(176, 'a') + QString(20, QChar(0x00F1));
    const QString summary = BuildPublicSummary(ex);
    EXPECT_TRUE(summary.endsWith("Detalle: " + QString(176, 'a') + "...\r\n"));
    ex.Message = QString(180, 'b');
    // 180 bytes fit whole, with no "...". 181 are cut to 177 plus "...", which again makes 180 in
    // all.
    EXPECT_TRUE(BuildPublicSummary(ex).endsWith("Detalle: " + QString(180, 'b') + "\r\n"));
    ex.Message = QString(181, 'c');
    EXPECT_TRUE(BuildPublicSummary(ex).endsWith("Detalle: " + QString(177, 'c') + "...\r\n"));
    // The full report is never cut.
    EXPECT_TRUE(BuildExceptionReport(ex, sampleFacts()).contains(QString(181, 'c')));
}

TEST_F(ErrorReportTest, DescribesStandardAndForeignExceptions) {
    const TOvExceptionInfo a =
        OvDescribeException(std::make_exception_ptr(std::runtime_error("fallo de prueba")));
    EXPECT_TRUE(a.HasObject);
    EXPECT_EQ(a.ClassName, "std::runtime_error");
    EXPECT_EQ(a.Message, "fallo de prueba");
    const TOvExceptionInfo b = OvDescribeException(std::make_exception_ptr(42));
    // A thrown int is not a standard exception, so no object is described.
    EXPECT_FALSE(b.HasObject);
}

TEST_F(ErrorReportTest, WithoutSupportKeyTheSummaryCarriesTheReason) {
    TOvExceptionInfo ex;
    ex.HasObject = true;
    ex.ClassName = "E";
    ex.Message = "m";
    const TOvReportTexts t = OvBuildReportTexts(ex);
    const QString summary = BuildPublicSummary(ex);
    // With no key, the display text is the summary, a blank line and the reason no attachment was
    // made; the mail body wraps that same text.
    EXPECT_EQ(t.DisplayText, summary + "\r\n\r\nNo hay clave pública de soporte configurada.");
    EXPECT_EQ(t.MailBody,
              "Se ha producido un error en ZandorManager.\r\nNo se pudo generar el adjunto cifrado. "
              "Resumen:\r\n" +
                  t.DisplayText);
    EXPECT_TRUE(t.AttachName.isEmpty());
    EXPECT_TRUE(t.AttachContent.isEmpty());

    // A broken key passes its own message on.
    InstallExceptionReporting("", "", "-----BEGIN OVRSA PUBLIC KEY-----\r\n");
    // A key made of only its opening line fails with the key parser's own message, which takes the
    // place of the no-key reason.
    EXPECT_TRUE(OvBuildReportTexts(ex).DisplayText.endsWith("\r\n\r\nClave OVRSA incompleta."));
}

TEST_F(ErrorReportTest, AttachmentCarriesTheFullReportEncryptedForSupport) {
    InstallExceptionReporting("ZandorManager", "", pubText);
    TOvExceptionInfo ex;
    ex.HasObject = true;
    ex.ClassName = "std::logic_error";
    ex.Message = "detalle interno";
    const TOvReportTexts t = OvBuildReportTexts(ex);
    // With a valid key, the attachment name carries the application name passed to
    // InstallExceptionReporting.
    EXPECT_EQ(t.AttachName, "informe-error-ZandorManager.txt");
    EXPECT_EQ(t.MailBody, "Se ha producido un error en ZandorManager.\r\n"
                          "Se adjunta un informe técnico cifrado para el equipo de soporte de Ovelta.\r\n"
                          "No es necesario que revise ni interprete el fichero adjunto.");
    // The user sees only the summary. Machine facts such as the executable path go only into the
    // encrypted attachment.
    EXPECT_EQ(t.DisplayText, BuildPublicSummary(ex));
    EXPECT_FALSE(t.DisplayText.contains("Exe:"));
    // Decrypting with the suite's private key recovers the full report.
    const QByteArray plain = decryptPackage(t.AttachContent);
    EXPECT_TRUE(plain.startsWith("=== ZandorManager — Informe de error ===\r\n"))
        << plain.left(80).constData();
    EXPECT_TRUE(plain.contains("Mensaje:   detalle interno\r\n"));
    EXPECT_TRUE(plain.contains("Equipo:       puesto1\r\n"));
}

TEST_F(ErrorReportTest, SendWritesAPrivateAttachmentAndHandsItToXdgEmail) {
    installFakeMailer(0);
    QString content, body, err;
    InstallExceptionReporting("ZandorManager", "", pubText);
    ASSERT_TRUE(BuildEncryptedAttachment("informe completo", content, body, err));
    // The address is passed with spaces around it and reaches xdg-email trimmed.
    ASSERT_TRUE(OvErrorReportSend("ZandorManager", body, " soporte@ovelta.example ",
                                  "informe-error-ZandorManager.txt", content, err))
        << err.toStdString();
    const QString path = OvReportFolder() + "/informe-error-ZandorManager.txt";
    const QStringList args = recordedArgs();
    // The arguments come in this order, with the attachment given as a path inside the report
    // folder and the address last.
    EXPECT_EQ(args, (QStringList{"--utf8", "--subject", "ERROR EN: ZandorManager", "--body", body, "--attach",
                                 path, "soporte@ovelta.example"}));
    // The mail tool is started through the prompt seam.
    ASSERT_EQ(prompt->Processes.size(), 1);
    EXPECT_TRUE(prompt->Processes[0].first.endsWith("/xdg-email"));
    EXPECT_EQ(prompt->Processes[0].second, args);
    const QByteArray file = zmtest::readAll(path);
    // The file on disk is three leading bytes followed by the package text as UTF-8, and it starts
    // with the package header lines.
    EXPECT_TRUE(file.startsWith("\xEF\xBB\xBFOVRSA\r\nalg=RSA-OAEP-SHA256+AES-256-GCM\r\nbits=4096\r\nkey="));
    EXPECT_EQ(file.mid(3), content.toUtf8());
    EXPECT_EQ(decryptPackage(content), QByteArray("informe completo"));
    // Mode 0700.
    const QFile::Permissions perms = QFileInfo(OvReportFolder()).permissions();
    EXPECT_EQ(perms & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                       QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());

    // Sending again replaces the file; an empty name gets the generic one.
    ASSERT_TRUE(OvErrorReportSend("ZandorManager", body, "soporte@ovelta.example", "", "otro", err));
    // The generic name is used when the given name is empty, and the stored text is the same three
    // leading bytes followed by the new content.
    EXPECT_EQ(zmtest::readAll(OvReportFolder() + "/informe-error.ovaesb64.txt"),
              QByteArray("\xEF\xBB\xBFotro"));
    // A name with folders in it stays inside the private folder.
    ASSERT_TRUE(
        OvErrorReportSend("ZandorManager", body, "soporte@ovelta.example", "../../fuera.txt", "x", err));
    // Only the last path component is kept, so the file lands directly in the report folder.
    EXPECT_TRUE(QFile::exists(OvReportFolder() + "/fuera.txt"));
}

TEST_F(ErrorReportTest, SendWithoutAttachmentOrAddress) {
    installFakeMailer(0);
    QString err;
    // Content made only of spaces counts as no attachment, so no --attach pair is passed.
    ASSERT_TRUE(OvErrorReportSend("ZandorManager", "cuerpo", "soporte@ovelta.example", "", "   ", err));
    EXPECT_EQ(recordedArgs(), (QStringList{"--utf8", "--subject", "ERROR EN: ZandorManager", "--body",
                                           "cuerpo", "soporte@ovelta.example"}));
    QFile::remove(bin.filePath("args"));
    // A blank address fails before anything is written or the mailer is started, as the missing
    // args file confirms.
    EXPECT_FALSE(OvErrorReportSend("ZandorManager", "cuerpo", "  ", "a.txt", "contenido", err));
    EXPECT_EQ(err, "No hay dirección de soporte configurada.");
    EXPECT_FALSE(QFile::exists(OvReportFolder() + "/a.txt"));
    EXPECT_FALSE(QFile::exists(bin.filePath("args")));
    // Something that could pass for an option or a mailto: header is never handed on.
    for (const QString& bad :
         {QStringLiteral("-x@y.z"), QStringLiteral("a@b.c?attach=/etc/passwd"), QStringLiteral("a b@c.d")}) {
        // Addresses that start with a dash, carry a query part or contain a space are refused, and
        // xdg-email is never run for them.
        EXPECT_FALSE(SendSupportMail(bad, "s", "b", "", err));
        EXPECT_FALSE(QFile::exists(bin.filePath("args")));
    }
}

TEST_F(ErrorReportTest, FailingOrMissingXdgEmailFallsBackToMailto) {
    // The fake mailer exits with 3, so the mail goes out as a mailto link opened through the
    // prompt, which records it in Urls.
    installFakeMailer(3);
    QString err;
    const QString attach = bin.filePath("adjunto.txt");
    QFile a(attach);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.close();
    ASSERT_TRUE(
        SendSupportMail("soporte@ovelta.example", "ERROR EN: Z & Co", "línea 1\r\nlínea 2?=&", attach, err));
    ASSERT_EQ(prompt->Urls.size(), 1);
    const QUrl url = prompt->Urls[0];
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "soporte@ovelta.example");
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("subject", QUrl::FullyDecoded), "ERROR EN: Z & Co");
    EXPECT_EQ(q.queryItemValue("body", QUrl::FullyDecoded),
              "línea 1\r\nlínea 2?=&\r\n\r\nAdjunte a este mensaje el fichero: " + attach);

    // No xdg-email at all, and the link cannot be opened either.
    QTemporaryDir empty;
    // PATH points at an empty folder, so no xdg-email is found and only the link can be tried; it
    // fails too.
    qputenv("PATH", empty.path().toUtf8());
    prompt->OpenUrlResult = false;
    EXPECT_FALSE(SendSupportMail("soporte@ovelta.example", "s", "b", "", err));
    EXPECT_EQ(err, "No se pudo abrir el cliente de correo (MAPI código -1).");
    // The failed link was still attempted, which makes two recorded URLs.
    EXPECT_EQ(prompt->Urls.size(), 2);
}

TEST_F(ErrorReportTest, ReportWindowShowsTheSummaryAndASecondErrorOnlyAsAMessage) {
    QString shown;
    int inner = 0;
    // This handler runs while the report window is open.
    prompt->AnswerDialog([&](QDialog* dlg) {
        auto* form = qobject_cast<TbtnFinalizar*>(dlg);
        EXPECT_NE(form, nullptr);
        if (!form) return int(mrCancel);
        shown = form->memoReport->toPlainText();
        EXPECT_EQ(form->windowTitle(), "ZandorManager — Error");
        EXPECT_TRUE(OvReportInHandler());
        // An event handler fails while the report is open.
        EXPECT_FALSE(OvRunGuarded([&]() -> bool {
            ++inner;
            throw std::runtime_error("segundo fallo");
        }));
        EXPECT_TRUE(form->isVisible());
        return int(mrClose);
    });
    // OvRunGuarded returns false when the function throws, after showing the report for that
    // exception.
    EXPECT_FALSE(OvRunGuarded([]() -> bool { throw std::runtime_error("primer fallo"); }));
    EXPECT_EQ(inner, 1);
    EXPECT_FALSE(OvReportInHandler());
    // The memo shows the summary with LF line breaks, although the summary is built with CRLF.
    EXPECT_TRUE(shown.startsWith(
        "Se ha producido un error no controlado en ZandorManager.\nTipo: std::runtime_error\n"
        "Detalle: primer fallo\n"));
    ASSERT_EQ(prompt->Messages.size(), 1);
    EXPECT_EQ(prompt->Messages[0].Caption, "ZandorManager");
    EXPECT_EQ(prompt->Messages[0].Message, "segundo fallo");
    EXPECT_EQ(prompt->Messages[0].Type, TMsgDlgType::mtError);
    // Only one report window opened for the two failures.
    ASSERT_EQ(prompt->Dialogs.size(), 1);
}

TEST_F(ErrorReportTest, DirectReportAlsoTurnsFurtherErrorsIntoMessages) {
    prompt->AnswerDialog([&](QDialog*) {
        EXPECT_TRUE(OvReportInHandler());
        EXPECT_FALSE(OvRunGuarded([]() -> bool { throw std::logic_error("dentro"); }));
        return int(mrClose);
    });
    // Reporting an exception directly, outside a guarded call, sets the same in-handler state, so
    // a failure inside it also becomes a message.
    ShowUnhandledException(std::make_exception_ptr(std::runtime_error("fuera del bucle")));
    EXPECT_FALSE(OvReportInHandler());
    ASSERT_EQ(prompt->Dialogs.size(), 1);
    ASSERT_EQ(prompt->Messages.size(), 1);
    EXPECT_EQ(prompt->Messages[0].Message, "dentro");
}

TEST_F(ErrorReportTest, FinalizarAsksThenClosesTheVaultClearsOurClipboardAndExits) {
    std::vector<QString> steps;
    OvSetErrorReportFinalizeHook([&] { steps.push_back("vault"); });
    OvSetErrorReportExitHook([&](int code) { steps.push_back("exit " + QString::number(code)); });
    // Put on the clipboard by the application, so the exit path has something to clear.
    OvClipboardPutText("secreto", false);

    // First declined (the window stays open), then accepted.
    prompt->AnswerDialog([&](QDialog* dlg) {
        auto* form = qobject_cast<TbtnFinalizar*>(dlg);
        // The first click asks and is declined, so no hook runs and the window stays open.
        form->btSalir1->click();
        EXPECT_TRUE(steps.empty());
        EXPECT_TRUE(form->isVisible());
        form->btSalir1->click();
        return int(mrClose);
    });
    prompt->AnswerDialog(mrCancel);
    prompt->AnswerDialog(mrOk);
    ShowExceptionReportForm("ZandorManager", "resumen", "cuerpo", "soporte@ovelta.example", "", "");
    // On confirmation the finalize hook runs before the exit hook, and the exit code is 1.
    EXPECT_EQ(steps, (std::vector<QString>{"vault", "exit 1"}));
    // The text the application put on the clipboard is gone.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    ASSERT_EQ(prompt->Dialogs.size(), 3);
    EXPECT_EQ(prompt->Dialogs[0].Title, TranslateTR("Finalizar aplicación"));
    OvClipboardFreeGuard();
}

TEST_F(ErrorReportTest, SendButtonShowsItsFailure) {
    prompt->AnswerDialog([&](QDialog* dlg) {
        qobject_cast<TbtnFinalizar*>(dlg)->btnEnviar->click();
        return int(mrClose);
    });
    // With no support address, the send button shows the same error that OvErrorReportSend gives,
    // as a message.
    ShowExceptionReportForm("ZandorManager", "resumen", "cuerpo", "", "x.txt", "contenido");
    ASSERT_EQ(prompt->Messages.size(), 1);
    EXPECT_EQ(prompt->Messages[0].Message, "No hay dirección de soporte configurada.");
}

#if defined(Q_OS_UNIX)
// An attachment that the machine cannot store says why in the user's language, with the path and the
// system's reason; it leaves no part of itself, and an older report of that name stays as it was.
TEST_F(ErrorReportTest, AnAttachmentThatCannotBeWrittenIsToldAndLeavesNoPart) {
    TScopedTestLanguage lang(QStringLiteral("en"));
    ASSERT_TRUE(lang.Active);
    QString err;
    ASSERT_TRUE(OvEnsurePrivateFolder(OvReportFolder(), err)) << err.toStdString();
    const QString content(4096, QLatin1Char('x'));
    int n = 0;
    for (const zmtest::TWriteFault& fault : zmtest::kWriteFaults)
        for (const bool older : {false, true}) {
            // Each fault is tried twice: once with no file of that name, and once with an older
            // report already in place.
            SCOPED_TRACE(std::string(fault.Name) + (older ? ", over an older report" : ""));
            // A name of this run's own: the report folder is shared with the tests running beside it.
            const QString name =
                QStringLiteral("informe-%1-%2.txt").arg(QCoreApplication::applicationPid()).arg(++n);
            const QString target = OvReportFolder() + QLatin1Char('/') + name;
            if (older) ASSERT_TRUE(zmtest::writeAll(target, "older report"));
            QString path;
            {
                // The fault is active only within this block, so the checks after it run with
                // normal writes.
                zmtest::ScopedWriteFault stop(fault);
                ASSERT_TRUE(stop.ok());
                EXPECT_FALSE(OvWriteReportAttachment(name, content, path, err));
            }
            // The expected error text comes from the fault itself for the target path, in English
            // under the scoped language.
            EXPECT_EQ(err, fault.Message(target));
            EXPECT_TRUE(path.isEmpty());
            // No file whose name starts with the report's name is left, hidden ones included.
            // Where an older report existed, it is the only one left.
            EXPECT_EQ(QDir(OvReportFolder()).entryList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden),
                      older ? QStringList{name} : QStringList{});
            if (older) EXPECT_EQ(zmtest::readAll(target), QByteArray("older report"));
            // Removes the file so the next round starts from the same state.
            QFile::remove(target);
        }
}
#endif

// A private folder that cannot be used and an address no mail can go to are told in the user's
// language, the folder with the system's reason, the address as it is. (The folders are the test's
// own: the report folder is shared with the tests running beside this one.)
TEST_F(ErrorReportTest, FolderAndAddressFailuresAreToldInTheUsersLanguage) {
    TScopedTestLanguage lang(QStringLiteral("en"));
    ASSERT_TRUE(lang.Active);
    QString err;
#if defined(Q_OS_UNIX)
    const QString blocker = bin.filePath(QStringLiteral("fichero"));
    ASSERT_TRUE(zmtest::writeAll(blocker, "x"));
    const QString elsewhere = bin.filePath(QStringLiteral("otra"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QFile::Permissions elsewhereMode = QFileInfo(elsewhere).permissions();
    // Each case gives a folder, a function that sets it up and the errno whose system text the
    // error must carry.
    const struct {
        const char* Name;
        QString Folder;
        std::function<bool(const QString&)> Make; // false: cannot be set up here
        int Err;
    } cases[] = {
        {"a file in its place", blocker, [](const QString&) { return true; }, ENOTDIR},
        {"a link in its place", bin.filePath(QStringLiteral("enlace")),
         [&](const QString& f) { return QFile::link(elsewhere, f); }, ELOOP},
        {"inside a file", blocker + QStringLiteral("/informes"), [](const QString&) { return true; },
         ENOTDIR},
        // Only the superuser can give a folder away.
        {"another user's folder", bin.filePath(QStringLiteral("ajena")),
         [](const QString& f) {
             // The chown to another owner id succeeds only for the superuser. Anywhere else Make
             // returns false and the case is skipped.
             return QDir().mkpath(f) && ::chown(QFile::encodeName(f).constData(), 65534, 65534) == 0;
         },
         EPERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cases that cannot be set up on this machine are skipped.
        if (!c.Make(c.Folder)) continue;
        // The link case expects ELOOP, so a link standing in the folder's place is refused instead
        // of followed.
        EXPECT_FALSE(OvEnsurePrivateFolder(c.Folder, err));
        EXPECT_EQ(
            err,
            QStringLiteral("Cannot use the private folder %1: %2").arg(c.Folder, qt_error_string(c.Err)));
    }
    // The link still leads where it led, and that folder was not narrowed.
    EXPECT_EQ(QFileInfo(elsewhere).permissions(), elsewhereMode);
#endif

    // An address without an at sign is refused, and the error quotes it exactly as given.
    EXPECT_FALSE(SendSupportMail(QStringLiteral("soporte sin arroba"), QStringLiteral("asunto"),
                                 QStringLiteral("cuerpo"), QString(), err));
    EXPECT_EQ(err, QStringLiteral("Invalid support address: soporte sin arroba")) << err.toStdString();
}

TEST_F(ErrorReportTest, TheWindowSpeaksTheUsersLanguageAndTheMailStaysSpanish) {
    TScopedTestLanguage lang(QStringLiteral("en"));
    ASSERT_TRUE(lang.Active);
    QString title, shown;
    prompt->AnswerDialog([&](QDialog* dlg) {
        auto* form = qobject_cast<TbtnFinalizar*>(dlg);
        title = form->windowTitle();
        shown = form->memoReport->toPlainText();
        return int(mrClose);
    });
    const TOvExceptionInfo ex = OvDescribeException(std::make_exception_ptr(std::runtime_error("fallo")));
    ShowUnhandledException(ex);
    EXPECT_EQ(title, QStringLiteral("ZandorManager — Error"));
    // The window text is the translated summary, a blank line and the translated no-key reason,
    // with LF line breaks.
    EXPECT_EQ(shown,
              QStringLiteral("An unhandled error occurred in ZandorManager.\nType: std::runtime_error\n"
                             "Detail: fallo\n\n\nNo support public key is configured."));
    // Support reads the mail body in Spanish.
    const TOvReportTexts t = OvBuildReportTexts(ex);
    // The mail body keeps the Spanish summary and reason whatever the interface language.
    EXPECT_TRUE(t.MailBody.contains(QStringLiteral("Tipo: std::runtime_error\r\nDetalle: fallo")));
    EXPECT_TRUE(t.MailBody.endsWith(QStringLiteral("No hay clave pública de soporte configurada.")));
    // BuildPublicSummaryTR gives the translated summary, and its placeholders are translated too.
    EXPECT_TRUE(BuildPublicSummaryTR(TOvExceptionInfo{}).startsWith(QStringLiteral("An unhandled")));
    EXPECT_TRUE(BuildPublicSummaryTR(TOvExceptionInfo{}).contains(QStringLiteral("Type: (unknown)")));
}

TEST_F(ErrorReportTest, WindowSizesFromTheDesignAndOneButtonHeight) {
    prompt->AnswerDialog([&](QDialog* dlg) {
        auto* form = qobject_cast<TbtnFinalizar*>(dlg);
        // The minimum height is the 360 design pixels scaled to the screen. The window height may
        // go past the scaled 586 by 1 to allow for rounding.
        EXPECT_EQ(form->minimumSize().height(), OvScalePxFromDesign(360));
        EXPECT_GE(form->minimumSize().width(), OvScalePxFromDesign(560));
        EXPECT_LE(form->height(), OvScalePxFromDesign(586) + 1);
        // All three buttons share a single height.
        EXPECT_EQ(form->btnEnviar->height(), form->btSalir1->height());
        EXPECT_EQ(form->btnEnviar->height(), form->btSalir->height());
        EXPECT_GE(form->btSalir1->width(), form->btSalir1->sizeHint().width());
        // Scroll bars only where the text needs them.
        EXPECT_EQ(form->memoReport->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_EQ(form->memoReport->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        return int(mrClose);
    });
    ShowExceptionReportForm("ZandorManager", "resumen", "cuerpo", "soporte@ovelta.example", "", "");
    ASSERT_EQ(prompt->Dialogs.size(), 1);

    // German captions are long: the window widens rather than cutting them.
    TScopedTestLanguage lang(QStringLiteral("de"));
    prompt->AnswerDialog([&](QDialog* dlg) {
        auto* form = qobject_cast<TbtnFinalizar*>(dlg);
        for (QPushButton* b : {form->btnEnviar, form->btSalir1, form->btSalir})
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        // The buttons do not overlap, and the last one ends inside the action panel.
        EXPECT_LT(form->btnEnviar->geometry().right(), form->btSalir1->geometry().left());
        EXPECT_LE(form->btSalir1->geometry().right(), form->pnlActions->width());
        return int(mrClose);
    });
    ShowExceptionReportForm("ZandorManager", "resumen", "cuerpo", "soporte@ovelta.example", "", "");
}

TEST_F(ErrorReportTest, FinalizarQuestionReadsQuitInEnglish) {
    TScopedTestLanguage lang(QStringLiteral("en"));
    QStringList captions;
    prompt->AnswerDialog([&](QDialog* dlg) {
        qobject_cast<TbtnFinalizar*>(dlg)->btSalir1->click();
        return int(mrClose);
    });
    prompt->AnswerDialog([&](QDialog* dlg) {
        auto* c = qobject_cast<TFormConfirm*>(dlg);
        captions << c->windowTitle() << c->btAceptar->text() << c->btCancelar->text();
        return int(mrCancel);
    });
    ShowExceptionReportForm("ZandorManager", "resumen", "cuerpo", "soporte@ovelta.example", "", "");
    // The title and both button captions are translated, and the OK button reads "&Quit" instead
    // of the generic accept caption.
    EXPECT_EQ(captions, (QStringList{"Quit application", "&Quit", "&Cancel"}));
}

TEST(CompanyInfo, DefaultsAndSettingOverrides) {
    TOvCompanyInfo c;
    // Without stored settings, the brand and the support mail have built-in defaults, and the
    // other contact fields are empty.
    EXPECT_FALSE(c.Marca().isEmpty());
    EXPECT_FALSE(c.SoporteMail().isEmpty());
    EXPECT_TRUE(c.Fax().isEmpty());
    EXPECT_TRUE(c.SoporteTelf().isEmpty());
    EXPECT_TRUE(c.SoporteFax().isEmpty());
    EXPECT_TRUE(c.SoporteFaq().isEmpty());
    {
        QSettings s{QStringLiteral("Ovelta Software"), QStringLiteral("Zandor Manager")};
        s.setValue("Empresa/SoporteMail", "ayuda@empresa.example");
        s.setValue("Soporte/ClavePublica", "CLAVE");
    }
    TOvCompanyInfo d;
    EXPECT_EQ(d.SoporteMail(), "ayuda@empresa.example");
    // The support public key is read from the same settings.
    EXPECT_EQ(OvDefaultSupportPublicKey(), "CLAVE");
    QSettings s{QStringLiteral("Ovelta Software"), QStringLiteral("Zandor Manager")};
    // Removes both groups so that later tests and runs see the defaults again.
    s.remove("Empresa");
    s.remove("Soporte");
}

} // namespace
