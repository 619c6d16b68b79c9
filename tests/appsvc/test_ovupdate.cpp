// The application object's control-file load and the update offer, end to end against a local
// HTTPS server (test CA) serving a control file signed with a throwaway key.
#include "appsvc/fformnuevaversion.h"
#include "appsvc/ovupdate.h"
#include "appsvc/uappzandor.h"
#include "appsvc/uhttp.h"
#include "base/uconfig.h"
#include "forms/fformconfirm.h"
#include "forms/uprogress.h"
#include "forms/uprompt_script.h"

#include "common/failing_writes.h"
#include "common/testutil.h"
#include "control_signer.h"
#include "forms/forms_testlang.h"
#include "https_test_server.h"
#include "stuck_load.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Exercises the update path end to end: the application object fetches a signed control file from
// a local HTTPS test server, adopts its manifest and, when that manifest names a newer build of
// this program, walks through the offer, download, digest check and install prompt. A scripted
// prompt answers dialogs with queued results in the order the dialogs appear, and records them in
// its Dialogs and Urls lists. The fixture points the update settings at the server and the suite's
// key before each test and removes them afterwards. The UpdateRules tests call the helpers
// directly, without a server.
const QString C_CONTROL_PATH = QStringLiteral("appscontrol/zandormanager/zandormanager_control.xml");
// The installer's path on the server; SetUpTestSuite serves installerBytes() there, and publish
// points the control file's download address at it unless given another.
const QString C_INSTALLER_PATH = QStringLiteral("apps/zandormanager/descargas/zandorInstall.bin");

// Deterministic payload, so every call yields the same bytes and the same digest; byte i is
// (i*13+5)%253, giving 5, 18, 31 for the first three.
QByteArray installerBytes() {
    QByteArray b(300000, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 13 + 5) % 253);
    return b;
}

// Lowercase hex SHA-256, the form the manifest's firmaApp carries; tests upper-case or pad it with
// spaces to show that the comparison tolerates both.
QString sha256Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

using zmtest::waitUntil;

// The Actualizacion group holds the update server and its public key; the tests below show that an
// empty server leaves no control URL, and an empty key makes the load fail.
void setUpdateSettings(const QString& host, const QString& key) {
    QSettings s{QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP)};
    s.setValue("Actualizacion/Servidor", host);
    s.setValue("Actualizacion/ClavePublica", key);
}

// Dropping the whole group restores what the tests treat as the build's defaults: no server and no
// key.
void clearUpdateSettings() {
    QSettings s{QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP)};
    s.remove("Actualizacion");
}

// The text shown by a message or confirmation dialog.
QString dialogMessage(QDialog* d) {
    // Any other dialog gives an empty string, so comparing it with an expected message fails
    // instead of dereferencing null.
    auto* f = qobject_cast<TFormConfirm*>(d);
    return f ? f->lblMensaje->text() : QString();
}

// Index of the first recorded dialog of this class and, if a title is given, with that title; -1
// when none matches, so tests check >= 0 for "was shown".
int findDialog(const TOvScriptedPrompt& p, const QString& className, const QString& title = {}) {
    for (int i = 0; i < p.Dialogs.size(); ++i)
        if (p.Dialogs[i].ClassName == className && (title.isEmpty() || p.Dialogs[i].Title == title)) return i;
    return -1;
}

// Fixture for the end-to-end tests; the static server comes from the base class.
class UpdateTest : public zmtest::TLocalHttpsTest {
protected:
    // Suite-wide key and download base, created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline zmtest::TControlKey* key = nullptr;
    static inline QTemporaryDir* downloads = nullptr;

    static void SetUpTestSuite() {
        TLocalHttpsTest::SetUpTestSuite();
        downloads = new QTemporaryDir;
        // Downloads go into this temporary directory, so the tests write no installer elsewhere.
        OvSetUpdateDownloadsBase(downloads->path());
        key = new zmtest::TControlKey;
        // A failed ASSERT here only leaves this function; the key must exist before publish signs
        // any control file.
        ASSERT_TRUE(key->Make());
        ASSERT_TRUE(server->Serve(C_INSTALLER_PATH, installerBytes()));
    }
    static void TearDownTestSuite() {
        TLocalHttpsTest::TearDownTestSuite();
        // Reset before the directory is deleted, so nothing keeps pointing at a removed path.
        OvSetUpdateDownloadsBase({});
        delete downloads;
        downloads = nullptr;
        delete key;
        key = nullptr;
    }
    void SetUp() override {
        TLocalHttpsTest::SetUp();
        // Settings are written only if the base set-up succeeded and the server is usable.
        if (HasFatalFailure()) return;
        // The loopback TLS port and the suite's public key: every test starts with a configured
        // updater.
        setUpdateSettings(QStringLiteral("127.0.0.1:%1").arg(server->TlsPort()), key->PubText());
        // Empties the downloads folder so a file from an earlier test cannot pass for an older
        // verified installer.
        QDir(OvUpdateDownloadsDir()).removeRecursively();
    }
    void TearDown() override {
        TLocalHttpsTest::TearDown();
        // Removed after each test so the settings do not leak into the next one.
        clearUpdateSettings();
    }

    // Serves a control file signed with the suite key that names the program, the version code,
    // the download address and the expected installer digest.
    static void publish(int versionCode, const QString& firmaApp, const QString& name = "ZandorManager",
                        const QString& download = {}) {
        const QString url = download.isEmpty() ? server->Https("/" + C_INSTALLER_PATH) : download;
        ASSERT_TRUE(server->Serve(
            C_CONTROL_PATH,
            zmtest::SignControl(*key, zmtest::ControlXml(name, versionCode, url, firmaApp)).toUtf8()));
    }
    // A loaded manifest for the download functions.
    static std::unique_ptr<TZandorManifest> manifestFor(const QString& download, const QString& firmaApp) {
        // Built directly and marked loaded with version code 2, so the download functions run
        // without fetching any control file.
        auto m = std::make_unique<TZandorManifest>();
        m->SetVersionCode(2);
        m->SetUrlDownload(download);
        m->SetFirmaApp(firmaApp);
        m->SetLoaded(true);
        return m;
    }
};

// Version 2 is newer than the running build (code 1 counts as the same version in a later test);
// the upper-cased digest shows that the match ignores case.
TEST_F(UpdateTest, NewerVersionIsOfferedDownloadedVerifiedAndOpened) {
    publish(2, sha256Hex(installerBytes()).toUpper());
    TOvScriptedPrompt prompt;
    QString nuevaMsg;
    bool descargarEnabled = false;
    // Answers are used in order: this confirmation, then the new-version dialog, then the install
    // confirmation.
    prompt.AnswerDialog(mrOk); // "Nueva versión": download now?
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormNuevaVersion*>(d);
        EXPECT_NE(f, nullptr);
        if (!f) return int(mrCancel);
        nuevaMsg = f->lbMensaje->text();
        descargarEnabled = f->btDescargar->isEnabled();
        // The download runs from the button click; the dialog itself then ends with mrClose.
        f->btDescargar->click();
        return int(mrClose);
    });
    QString installMsg;
    prompt.AnswerDialog([&](QDialog* d) {
        installMsg = dialogMessage(d);
        return int(mrOk);
    });

    TOvAppZandorManager app;
    int notified = 0;
    app.OnControlXmlLoaded = [&](TOvApp*, bool ok, const QString& err) {
        ++notified;
        EXPECT_TRUE(ok) << err.toStdString();
    };
    // The load runs asynchronously, so it is still busy right after it starts.
    app.StartLoadControlAsync(nullptr);
    EXPECT_TRUE(app.ControlLoadBusy());
    // A start while busy is ignored; the notified == 1 check below confirms that.
    app.StartLoadControlAsync(nullptr); // no second load while one runs
    // One opened URL means the whole chain finished, because the installer is opened only after
    // the install confirmation.
    ASSERT_TRUE(waitUntil([&] { return prompt.Urls.size() == 1; }))
        << app.LastControlLoadError().toStdString();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(app.LastControlLoadOk());
    EXPECT_TRUE(app.GetHasManifest());
    EXPECT_TRUE(app.OfferedUpdateAfterLoad());
    EXPECT_FALSE(app.ControlLoadBusy());
    EXPECT_TRUE(descargarEnabled);
    EXPECT_TRUE(nuevaMsg.contains("ZandorManager")) << nuevaMsg.toStdString();
    EXPECT_TRUE(nuevaMsg.contains("2.0.0.0 (2)")) << nuevaMsg.toStdString();

    const QString dest = OvUpdateDownloadsDir() + "zandorInstall.bin";
    // The installer is opened as a local file URL at its destination in the downloads directory.
    EXPECT_EQ(prompt.Urls[0], QUrl::fromLocalFile(dest));
    EXPECT_EQ(zmtest::readAll(dest), installerBytes());
    EXPECT_TRUE(installMsg.contains(QDir::toNativeSeparators(dest))) << installMsg.toStdString();
    // The downloads directory must not be readable by group or others.
    EXPECT_EQ(QFileInfo(OvUpdateDownloadsDir()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_GE(findDialog(prompt, "TFormConfirm", QStringLiteral("Nueva versión")), 0);
    EXPECT_GE(findDialog(prompt, "TFormNuevaVersion"), 0);
    EXPECT_GE(findDialog(prompt, "TFormConfirm", QStringLiteral("Instalar actualización")), 0);

    // Offered once per load: nothing more comes without a new load.
    const int dialogs = prompt.Dialogs.size();
    // Pumps events for 200 ms with a condition that never holds, giving any extra queued offer
    // time to show up.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(prompt.Dialogs.size(), dialogs);
    // Every scripted answer was consumed, so each expected dialog appeared.
    EXPECT_EQ(prompt.Unanswered, 0);
}

// Cancelling the first confirmation skips the new-version dialog and leaves the offered flag
// false, so the next load offers again.
TEST_F(UpdateTest, DecliningOffersAgainAfterTheNextLoad) {
    publish(5, sha256Hex(installerBytes()));
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog(mrCancel);
    TOvAppZandorManager app;
    app.StartLoadControlAsync(nullptr);
    ASSERT_TRUE(waitUntil([&] { return prompt.Dialogs.size() == 1; }));
    EXPECT_FALSE(app.OfferedUpdateAfterLoad());
    EXPECT_EQ(findDialog(prompt, "TFormNuevaVersion"), -1);
    // The first load must end, or the next start would be ignored as busy.
    waitUntil([&] { return !app.ControlLoadBusy(); });

    prompt.AnswerDialog(mrOk);
    prompt.AnswerDialog(int(mrClose)); // the new-version dialog, closed without downloading
    app.StartLoadControlAsync(nullptr);
    // Dialogs 0 and 1 are the declined and the accepted confirmation, so index 2 must be the
    // new-version dialog.
    ASSERT_TRUE(waitUntil([&] { return prompt.Dialogs.size() == 3; }));
    EXPECT_EQ(prompt.Dialogs[2].ClassName, "TFormNuevaVersion");
    EXPECT_TRUE(app.OfferedUpdateAfterLoad());
}

// Every case publishes digest "00"; it is never checked because no download is offered.
TEST_F(UpdateTest, NoOfferForTheSameVersionAnotherProgramOrAFailedLoad) {
    TOvScriptedPrompt prompt;
    const struct {
        const char* name;
        int code;
        QString app;
        bool loadOk;
    } cases[] = {
        {"same version", 1, "ZandorManager", true},
        {"version 0", 0, "ZandorManager", true},
        {"another program", 9, "OtroPrograma", true},
    };
    // A fresh application per case, so no offer state carries over between cases.
    for (const auto& c : cases) {
        publish(c.code, "00", c.app);
        TOvAppZandorManager app;
        bool done = false;
        app.OnControlXmlLoaded = [&](TOvApp*, bool, const QString&) { done = true; };
        app.StartLoadControlAsync(nullptr);
        // The callback alone is not enough; the load can still report busy right after it.
        ASSERT_TRUE(waitUntil([&] { return done && !app.ControlLoadBusy(); })) << c.name;
        waitUntil([] { return false; }, 100); // room for a queued offer
        EXPECT_EQ(app.LastControlLoadOk(), c.loadOk) << c.name;
        EXPECT_TRUE(app.GetHasManifest()) << c.name; // adopted even when no offer follows
        EXPECT_EQ(app.GetManifest()->NombreApp(), c.app) << c.name;
    }
    // A tampered control file keeps what was adopted before and offers nothing.
    TOvAppZandorManager app;
    // The first load adopts version 1, giving the tampered load below something to keep.
    publish(1, "00");
    bool done = false;
    app.OnControlXmlLoaded = [&](TOvApp*, bool, const QString&) { done = true; };
    app.StartLoadControlAsync(nullptr);
    ASSERT_TRUE(waitUntil([&] { return done && !app.ControlLoadBusy(); }));
    QByteArray doc = zmtest::SignControl(*key, zmtest::ControlXml("ZandorManager", 9)).toUtf8();
    // Editing the version after signing invalidates the signature, so this load must fail.
    doc.replace("<versioncode>9<", "<versioncode>8<");
    ASSERT_TRUE(server->Serve(C_CONTROL_PATH, doc));
    done = false;
    app.StartLoadControlAsync(nullptr);
    ASSERT_TRUE(waitUntil([&] { return done && !app.ControlLoadBusy(); }));
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(app.LastControlLoadOk());
    EXPECT_EQ(app.LastControlLoadError(), QStringLiteral("Firma descarga app no válida"));
    EXPECT_TRUE(app.GetHasManifest());
    // Still 1, not 8: the failed load keeps the manifest adopted before.
    EXPECT_EQ(app.GetManifest()->VersionCode(), 1);
    // The prompt covers the whole test, so no case above showed any dialog either.
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
}

TEST_F(UpdateTest, WithoutAnUpdateKeyNothingIsFetchedOrOffered) {
    publish(2, sha256Hex(installerBytes()));
    for (const bool withServer : {false, true}) {
        clearUpdateSettings(); // the build's defaults: no server and no key
        if (withServer) setUpdateSettings(QStringLiteral("127.0.0.1:%1").arg(server->TlsPort()), {});
        TOvScriptedPrompt prompt;
        TOvAppZandorManager app;
        // Without a server there is no control URL; a server alone is enough to build one.
        EXPECT_EQ(app.GetUrlXmlControl().isEmpty(), !withServer);
        app.StartLoadControlAsync(nullptr);
        ASSERT_TRUE(waitUntil([&] { return !app.ControlLoadBusy(); }));
        EXPECT_FALSE(app.LastControlLoadOk());
        // Each missing piece has its own error, and in both cases no manifest is adopted.
        EXPECT_EQ(app.LastControlLoadError(),
                  withServer ? QStringLiteral("No hay clave pública de actualización configurada.")
                             : QStringLiteral("URL de control vacía"));
        EXPECT_FALSE(app.GetHasManifest());
        EXPECT_TRUE(prompt.Dialogs.isEmpty());
    }
}

TEST_F(UpdateTest, WrongDigestDeletesTheDownload) {
    // A 64-character digest that does not match the payload.
    const auto m = manifestFor(server->Https("/" + C_INSTALLER_PATH), QString(64, 'a'));
    TOvScriptedPrompt prompt;
    QString shown;
    prompt.AnswerDialog([&](QDialog* d) {
        shown = dialogMessage(d);
        return int(mrOk);
    });
    EXPECT_FALSE(DownloadAndOfferInstall(m.get(), nullptr));
    EXPECT_EQ(shown, QStringLiteral("Firma app no válida"));
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    // The only dialog is the error, shown under the title "Descarga".
    EXPECT_EQ(prompt.Dialogs[0].Title, "Descarga");
    EXPECT_FALSE(QFile::exists(DestFileForManifest(m.get())));
    // Hidden files are listed too, so a leftover temporary download would also be caught.
    EXPECT_TRUE(QDir(OvUpdateDownloadsDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(prompt.Urls.isEmpty());
}

TEST_F(UpdateTest, WrongDigestKeepsTheOlderVerifiedInstaller) {
    // The destination comes from the download address alone, so a manifest with an empty digest
    // gives the same path.
    const QString dest = DestFileForManifest(manifestFor(server->Https("/" + C_INSTALLER_PATH), {}).get());
    ASSERT_TRUE(zmtest::writeAll(dest, "older verified installer"));
    const auto bad = manifestFor(server->Https("/" + C_INSTALLER_PATH), QString(64, 'a'));
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog(mrOk);
    EXPECT_FALSE(DownloadAndOfferInstall(bad.get(), nullptr));
    EXPECT_EQ(zmtest::readAll(dest), QByteArray("older verified installer"));
    // Only the older installer remains: the failed download left nothing beside it.
    EXPECT_EQ(QDir(OvUpdateDownloadsDir()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(dest).fileName()});
    // The good one replaces it once checked.
    const auto good = manifestFor(server->Https("/" + C_INSTALLER_PATH), sha256Hex(installerBytes()));
    // Declining the install still returns true, and the checked download has replaced the older
    // file.
    prompt.AnswerDialog(mrCancel);
    EXPECT_TRUE(DownloadAndOfferInstall(good.get(), nullptr));
    EXPECT_EQ(zmtest::readAll(dest), installerBytes());
    EXPECT_EQ(QDir(OvUpdateDownloadsDir()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(dest).fileName()});
}

#if defined(Q_OS_UNIX)
// An installer the machine cannot store is told in the interface language with the file and the
// system's reason; the older installer stays as it was and nothing else is left.
TEST_F(UpdateTest, AnInstallerThatCannotBeStoredIsToldAndKeepsTheOlderOne) {
    // English interface, so the shown text can be compared with fault.Message in that language.
    TScopedTestLanguage lang(QStringLiteral("en"));
    ASSERT_TRUE(lang.Active);
    const auto m = manifestFor(server->Https("/" + C_INSTALLER_PATH), sha256Hex(installerBytes()));
    const QString dest = DestFileForManifest(m.get());
    ASSERT_TRUE(zmtest::writeAll(dest, "older verified installer"));
    // kWriteFaults lists the storage failures to simulate; each gets a fresh prompt and is active
    // only inside the scope below.
    for (const zmtest::TWriteFault& fault : zmtest::kWriteFaults) {
        SCOPED_TRACE(fault.Name);
        TOvScriptedPrompt prompt;
        QString shown;
        prompt.AnswerDialog([&](QDialog* d) {
            shown = dialogMessage(d);
            return int(mrOk);
        });
        QStringList written;
        {
            zmtest::ScopedWriteFault stop(fault);
            ASSERT_TRUE(stop.ok());
            EXPECT_FALSE(DownloadAndOfferInstall(m.get(), nullptr));
            // Window bounds saved as the progress window closes are not the download's.
            for (const QString& t : stop.Targets)
                if (!t.startsWith(zmtest::settingsRoot())) written << t;
        }
        // Apart from settings files, exactly one file was written, and it is in the destination's
        // directory.
        ASSERT_EQ(written.size(), 1) << written.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(QFileInfo(written[0]).absolutePath(), QFileInfo(dest).absolutePath());
        // The message must match what the fault reports for that exact file.
        EXPECT_EQ(shown, fault.Message(written[0]));
        EXPECT_EQ(zmtest::readAll(dest), QByteArray("older verified installer"));
        EXPECT_EQ(QDir(OvUpdateDownloadsDir()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(dest).fileName()});
        EXPECT_TRUE(prompt.Urls.isEmpty());
    }
}
#endif

TEST_F(UpdateTest, CancelLeavesNoPartialFile) {
    // The server sends half of the file and then stalls: Cancel must end it without waiting.
    const auto m = manifestFor(server->Https("/stall?size=400000"), sha256Hex("x"));
    TOvScriptedPrompt prompt;
    QString shown;
    prompt.AnswerDialog([&](QDialog* d) {
        shown = dialogMessage(d);
        return int(mrOk);
    });
    QTimer canceller;
    // Polls every 10 ms and cancels once half or more has arrived; the stalled server sends no
    // more.
    QObject::connect(&canceller, &QTimer::timeout, [] {
        if (TFormProgress* p = OvActiveProgress(); p && p->Percent() >= 50)
            p->DoCancel(); // all that comes has come
    });
    canceller.start(10);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(DownloadAndOfferInstall(m.get(), nullptr));
    // Cancel must not wait for the stalled server to time out.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(shown, "Descarga cancelada");
    const QString dest = DestFileForManifest(m.get());
    // The destination name is the last path segment, "stall", without the query.
    EXPECT_EQ(QFileInfo(dest).fileName(), "stall");
    EXPECT_TRUE(QDir(OvUpdateDownloadsDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The progress window is gone once the call returns.
    EXPECT_EQ(OvActiveProgress(), nullptr);
}

TEST_F(UpdateTest, DeclinedInstallKeepsTheVerifiedFile) {
    const auto m = manifestFor(server->Https("/" + C_INSTALLER_PATH), sha256Hex(installerBytes()));
    TOvScriptedPrompt prompt;
    // Declining the install returns true and keeps the verified file in place.
    prompt.AnswerDialog(mrCancel);
    EXPECT_TRUE(DownloadAndOfferInstall(m.get(), nullptr));
    EXPECT_EQ(zmtest::readAll(DestFileForManifest(m.get())), installerBytes());
    EXPECT_TRUE(prompt.Urls.isEmpty());
    // Opening fails: its message names the file.
    prompt.OpenUrlResult = false;
    // Accepts the install confirmation; the next answer handles the error dialog that follows.
    prompt.AnswerDialog(mrOk);
    QString shown;
    prompt.AnswerDialog([&](QDialog* d) {
        shown = dialogMessage(d);
        return int(mrOk);
    });
    EXPECT_FALSE(DownloadAndOfferInstall(m.get(), nullptr));
    // The fixed text ends in CRLF, and the file name follows it.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("No se pudo abrir el instalador:\r\n")))
        << shown.toStdString();
}

TEST_F(UpdateTest, DownloadFailuresAreShown) {
    TOvScriptedPrompt prompt;
    QStringList shown;
    // Three answers, one for each failure dialog below.
    for (int i = 0; i < 3; ++i)
        prompt.AnswerDialog([&](QDialog* d) {
            shown << dialogMessage(d);
            return int(mrOk);
        });
    TZandorManifest none;
    // A default manifest is not loaded and has no download address.
    EXPECT_FALSE(DownloadAndOfferInstall(&none, nullptr)); // not loaded
    const auto missing = manifestFor(server->Https("/missing"), "00");
    EXPECT_FALSE(DownloadAndOfferInstall(missing.get(), nullptr));
    // A plain HTTP address fails with a message that names the URL.
    const auto plain = manifestFor(server->Http("/len?size=10"), "00");
    EXPECT_FALSE(DownloadAndOfferInstall(plain.get(), nullptr));
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], "No hay URL de descarga en el XML de control.");
    EXPECT_EQ(shown[1], "HTTP 404");
    EXPECT_EQ(shown[2], "No se pudo abrir URL: " + server->Http("/len?size=10"));
}

TEST_F(UpdateTest, DestroyingTheAppDuringALoadReturnsPromptly) {
    // A server that accepts the connection and never answers.
    QTcpServer silent;
    // Accepts connections and never answers, so the load stays pending.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    setUpdateSettings(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), key->PubText());
    TOvScriptedPrompt prompt;
    int notified = 0;
    for (int round = 0; round < 2; ++round) {
        auto* app = new TOvAppZandorManager;
        app->OnControlXmlLoaded = [&](TOvApp*, bool, const QString&) { ++notified; };
        app->StartLoadControlAsync(nullptr);
        // Waits until the load has connected, so it is surely in flight.
        ASSERT_TRUE(silent.waitForNewConnection(10000));
        QElapsedTimer clock;
        clock.start();
        // Round 0 destroys the application during the load; round 1 waits for it instead.
        if (round == 0) {
            delete app;
        } else {
            app->WaitControlLoad(); // waiting without destroying applies nothing either
            EXPECT_FALSE(app->ControlLoadBusy());
        }
        // Both must return within 2 s even though the server never answers.
        EXPECT_LT(clock.elapsed(), 2000);
        waitUntil([] { return false; }, 200);
        if (round == 1) {
            EXPECT_FALSE(app->LastControlLoadOk());
            // The error is empty: the load ended without producing a result.
            EXPECT_TRUE(app->LastControlLoadError().isEmpty());
            delete app;
        }
        // Frees the accepted socket so that the next round waits for a new connection.
        delete silent.nextPendingConnection();
    }
    // No callback ran and no dialog appeared in either round.
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
}

TEST_F(UpdateTest, QuittingAbandonsACheckThatCannotBeInterrupted) {
    // Once let go, the stuck check loads a newer version and offers it: so it does while the
    // program runs.
    publish(2, sha256Hex(installerBytes()));
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog(mrCancel);
    int notified = 0;
    {
        zmtest::TStalledServer stalled(20000);
        zmtest::TStuckLoadApp app(stalled.Port());
        app.OnControlXmlLoaded = [&](TOvApp*, bool, const QString&) { ++notified; };
        app.StartLoadControlAsync(nullptr);
        ASSERT_TRUE(waitUntil([&] { return stalled.Accepted() > 0; }, 10000));
        // Once released, the stuck check completes, notifies once and offers version 2, which the
        // scripted Cancel declines.
        stalled.Release();
        ASSERT_TRUE(waitUntil([&] { return prompt.Dialogs.size() == 1; }));
        EXPECT_EQ(notified, 1);
    }

    // Quitting meanwhile does not wait for it, and nothing of it runs afterwards.
    zmtest::TStalledServer stalled(4000);
    ASSERT_NE(stalled.Port(), 0);
    auto* app = new zmtest::TStuckLoadApp(stalled.Port());
    app->OnControlXmlLoaded = [&](TOvApp*, bool, const QString&) { ++notified; };
    app->StartLoadControlAsync(nullptr);
    ASSERT_TRUE(waitUntil([&] { return stalled.Accepted() > 0; }, 10000));
    QElapsedTimer clock;
    clock.start();
    // Deleting the application does not wait for the stuck check.
    delete app;
    EXPECT_LT(clock.elapsed(), 1000);
    // The end of the program gives up on a check that is still stuck.
    clock.restart();
    // Returns false while the abandoned check is still stuck after 100 ms.
    EXPECT_FALSE(OvEndAbandonedControlLoads(100));
    EXPECT_LT(clock.elapsed(), 1000);

    // Let go, the abandoned check ends on its own and is freed.
    stalled.Release();
    // True once the released check has ended.
    EXPECT_TRUE(OvEndAbandonedControlLoads(10000));
    waitUntil([] { return false; }, 300);
    // Counts are unchanged: the abandoned check ran no callback and showed no dialog.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prompt.Dialogs.size(), 1);
}

TEST(UpdateRules, NewerVersionDecision) {
    const struct {
        const char* name;
        QString manifestName;
        int code;
        bool loaded, newer;
    } cases[] = {
        {"newer", "ZandorManager", 2, true, true},
        {"name in other case", "zandormanager", 2, true, true},
        {"no name", "", 2, true, true},
        {"same code", "ZandorManager", 1, true, false},
        {"older", "ZandorManager", -3, true, false},
        {"other program", "Otro", 5, true, false},
        {"not loaded", "ZandorManager", 5, false, false},
    };
    TOvAppZandorManager app;
    // No application means no newer version.
    EXPECT_FALSE(ManifestHasNewerVersion(nullptr));
    for (const auto& c : cases) {
        // Names match regardless of case and an empty name counts as this program; codes are
        // compared with the running code, which is 1.
        TOvManifest m;
        m.SetNombreApp(c.manifestName);
        m.SetVersionCode(c.code);
        m.SetLoaded(c.loaded);
        app.SetManifest(&m);
        EXPECT_EQ(ManifestHasNewerVersion(&app), c.newer) << c.name;
        TOvScriptedPrompt prompt;
        // Every dialog ends with mrClose, so no offer goes on to a download.
        prompt.DefaultDialogResult = mrClose;
        // The offer returns true, with exactly one dialog, only in the cases judged newer.
        EXPECT_EQ(OfferDownloadIfNewer(&app, nullptr), c.newer) << c.name;
        EXPECT_EQ(prompt.Dialogs.size(), c.newer ? 1 : 0) << c.name;
    }
}

TEST(UpdateRules, NewVersionDialogShowsTheManifest) {
    TOvManifest m;
    m.SetNombreApp("ZandorManager");
    m.SetVersion("2.1");
    m.SetVersionCode(4);
    m.SetFechaRaw("mañana");
    m.SetInformacion(QString(200, 'x'));
    m.SetUrlUpdate("https://h.example/cambios");
    m.SetLoaded(true);
    // No download address is set, so the download button is disabled.
    const TNuevaVersionView v = NuevaVersionViewFor(&m, "");
    EXPECT_EQ(v.Mensaje,
              QStringLiteral("Hay una nueva versión de ZandorManager fecha: mañana. Versión: 2.1 (4)"));
    EXPECT_TRUE(v.InfoVisible);
    EXPECT_FALSE(v.UrlAppVisible);
    EXPECT_TRUE(v.UrlUpdateVisible);
    EXPECT_FALSE(v.DescargarEnabled);
    // 200 'x' give 6 lines of 15 plus 16; one character is raised to the 80 minimum, 2000 are
    // capped at 280.
    EXPECT_EQ(NuevaVersionInfoPanelHeight(15, m.Informacion()), 6 * 15 + 16);
    EXPECT_EQ(NuevaVersionInfoPanelHeight(15, "x"), 80 + 16);
    EXPECT_EQ(NuevaVersionInfoPanelHeight(15, QString(2000, 'x')), 280 + 16);
    // 100 'ñ' take 200 UTF-8 bytes, so they get the same height as 200 'x'.
    EXPECT_EQ(NuevaVersionInfoPanelHeight(15, QString(100, QChar(0xF1))),
              6 * 15 + 16); // bytes, not characters

    // The dialog shows it: no download without an address, the changes button opens its page.
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormNuevaVersion*>(d);
        EXPECT_FALSE(f->btDescargar->isEnabled());
        EXPECT_TRUE(f->btUrlUpdate->isVisible());
        EXPECT_FALSE(f->btUrlApp->isVisible());
        EXPECT_TRUE(f->pnInfo->isVisible());
        EXPECT_EQ(f->lbInfo->text(), m.Informacion());
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Nueva versión"));
        f->btUrlUpdate->click();
        return int(mrClose);
    });
    // Code 4 is newer than the given code 1, so the dialog appears, and its changes button opens
    // the update page.
    EXPECT_TRUE(PromptIfNewer(&m, "ZandorManager", 1, nullptr));
    ASSERT_EQ(prompt.Urls.size(), 1);
    EXPECT_EQ(prompt.Urls[0], QUrl("https://h.example/cambios"));
    // An equal code shows nothing.
    EXPECT_FALSE(PromptIfNewer(&m, "ZandorManager", 4, nullptr));
    EXPECT_FALSE(PromptIfNewer(nullptr, "ZandorManager", 1, nullptr));
}

TEST(UpdateRules, DigestCheck) {
    QTemporaryDir dir;
    const QString f = dir.filePath("i.bin");
    ASSERT_TRUE(zmtest::writeAll(f, "abc"));
    const QString hex = sha256Hex("abc");
    // Cases: exact digest; digest padded and upper-cased; digest that does not match; blank
    // expected digest; missing file.
    const struct {
        QString file, expected, err;
    } cases[] = {
        {f, hex, {}},
        {f, "  " + hex.toUpper() + " ", {}},
        {f, QString(64, '0'), QStringLiteral("Firma app no válida")},
        {f, " ", "El XML de control no incluye firmaapp; no se puede validar el fichero."},
        {dir.filePath("no.bin"), hex, "No se encuentra el fichero descargado."},
    };
    for (const auto& c : cases) {
        QString err;
        EXPECT_EQ(VerifyDownloadedApp(c.file, c.expected, err), c.err.isEmpty()) << c.expected.toStdString();
        EXPECT_EQ(err, c.err);
    }
}

TEST(UpdateRules, DownloadDestination) {
    TOvManifest m;
    QTemporaryDir base;
    OvSetUpdateDownloadsBase(base.path());
    const QString dir = OvUpdateDownloadsDir();
    // The downloads directory is the base followed by "/descargas/".
    EXPECT_EQ(dir, base.path() + "/descargas/");
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.endsWith('/'));
    // No permission beyond those of the owner or user.
    EXPECT_EQ(QFileInfo(dir).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              0);
    const struct {
        QString url, name;
    } cases[] = {
        {"https://h.example/a/b/setup-2.exe?x=1#y", "setup-2.exe"},
        {"https://h.example/", "update.bin"},
        {"https://h.example/a/..", "update.bin"},
        {"", "update.bin"},
        // Names the signed address may carry that are no safe bare name.
        {"https://h.example/d/a%5Cb.exe", "b.exe"},
        {"https://h.example/d/con.exe", "_con.exe"},
        {"https://h.example/d/setup%3A2%0A.exe", "setup_2_.exe"},
    };
    // The name is the last path segment without query or fragment; empty, root or ".." give
    // update.bin; a backslash keeps only what follows it, a reserved device name gets "_" in
    // front, and colon or newline become "_".
    for (const auto& c : cases) {
        m.SetUrlDownload(c.url);
        EXPECT_EQ(DestFileForManifest(&m), dir + c.name) << c.url.toStdString();
    }
    // A folder that cannot be ours (a file stands in its place) falls back to a private temporary one.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    // A file now stands where the directory should be.
    ASSERT_TRUE(zmtest::writeAll(base.path() + "/descargas", "x"));
    const QString fallback = OvUpdateDownloadsDir();
    EXPECT_TRUE(fallback.startsWith(QDir::tempPath())) << fallback.toStdString();
    // Removes the fallback directory that the call created.
    QDir().rmdir(fallback);
    OvSetUpdateDownloadsBase({});
}

} // namespace
