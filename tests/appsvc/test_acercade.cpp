// The about box: command-line folder caption, what it shows for a company record and a manifest,
// the load when none is loaded, the links and the one-time offer of a newer version.
#include "appsvc/fformnuevaversion.h"
#include "appsvc/fformovacercade.h"
#include "appsvc/ovupdateconfig.h"
#include "appsvc/uappzandor.h"
#include "base/uconfig.h"
#include "base/usettingsfile.h"
#include "forms/uprompt_script.h"

#include "common/testutil.h"
#include "control_signer.h"
#include "https_test_server.h"
#include "stuck_load.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

using zmtest::waitUntil;

// Sets each given key in the program's own settings store for as long as the scope lives, so a
// test sees exactly these values; on destruction the keys are removed, not set back to whatever
// they held before the test.
class SettingsScope {
public:
    // The key list is captured before anything is written, so the destructor removes exactly the
    // keys this scope set; an empty map writes and removes nothing.
    explicit SettingsScope(const QVariantMap& values) : FKeys(values.keys()) {
        QSettings s{QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP)};
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
    }
    // A fresh QSettings on the same organisation and application reaches the same store the
    // constructor wrote to.
    ~SettingsScope() {
        QSettings s{QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP)};
        for (const QString& k : FKeys)
            s.remove(k);
    }

private:
    // Names of the keys this scope wrote, removed again on destruction.
    QStringList FKeys;
};

// Cases for CmdLineParamValue and BuildPathCaption, the two pieces behind the about box's folder
// caption.
TEST(AcercaDe, CommandLineValues) {
    // Each case gives the arguments, the parameter name asked for and the value expected back.
    const struct {
        QStringList args;
        QString name, value;
    } cases[] = {
        {{"-dir=\"D:\\Datos\\Zandor\\\""}, "DIR", "D:\\Datos\\Zandor\\"},
        {{"vault.zandordb", " /DIR= /srv/zm "}, " dir ", "/srv/zm"},
        {{"DIRX=1", "dir=2", "DIR=3"}, "DIR", "2"},
        {{"DIR=\""}, "DIR", "\""},
        {{"DIR=x"}, "  ", ""},
        {{"--DIR=x"}, "DIR", ""},
        {{}, "DIR", ""},
    };
    // The joined arguments are printed on failure so a failing case can be told apart. Read
    // together, the cases show the rules. The name is trimmed and compared without case (" dir "
    // finds "/DIR="), and one leading '-' or '/' is skipped, but "--DIR" does not count. The value
    // is trimmed and loses its surrounding quotes, yet a lone quote stays. "DIRX=1" is no match,
    // so "dir=2" wins over the later "DIR=3". A blank name or no arguments gives an empty value.
    for (const auto& c : cases)
        EXPECT_EQ(CmdLineParamValue(c.name, c.args), c.value) << c.args.join(' ').toStdString();

    // Traced: the folder loses its trailing '/', and the DIR value loses its quotes and its
    // trailing backslash. The two are then joined by " / ".
    EXPECT_EQ(BuildPathCaption("/opt/zandor/", {"-dir=\"D:\\Datos\\Zandor\\\""}),
              "/opt/zandor / D:\\Datos\\Zandor");
    // A DIR value that is only blanks counts as absent, so the caption is the folder alone.
    EXPECT_EQ(BuildPathCaption("/opt/zandor", {"DIR=  "}), "/opt/zandor");
    EXPECT_EQ(BuildPathCaption("/opt/zandor", {}), "/opt/zandor");
}

// Blank or whitespace-only addresses hide their links, and the locality is built from the postcode
// and the town.
TEST(AcercaDe, ViewHidesLinksWithoutAddresses) {
    SettingsScope s({{"Empresa/Mail", ""},
                     {"Empresa/AvisoPrivacidad", " "},
                     {"Empresa/UrlSoporteRemoto", ""},
                     {"Empresa/Cp", "28001"},
                     {"Empresa/Poblacion", "Madrid"},
                     {"Empresa/Provincia", ""},
                     {"Empresa/Telefono", ""}});
    TOvAppZandorManager app;
    // AcercaDeViewFor gives the box's content as plain data, so it can be checked without opening
    // a window.
    const TAcercaDeView v = AcercaDeViewFor(&app, "/opt/zm");
    EXPECT_EQ(v.AppName, "ZandorManager");
    EXPECT_EQ(v.Version, QStringLiteral("Versión: %1 (1)").arg(GetExeFileVersion()));
    EXPECT_EQ(v.Path, "/opt/zm");
    EXPECT_FALSE(v.MailVisible);
    EXPECT_FALSE(v.PrivacidadVisible);
    EXPECT_FALSE(v.SoporteRemotoVisible);
    // Postcode and town joined by one space; the empty province adds nothing.
    EXPECT_EQ(v.Localidad, "28001 Madrid");
    EXPECT_TRUE(v.Telefono.isEmpty());
    // With no control file loaded there is no history link.
    EXPECT_FALSE(v.HistorialAppVisible);
    // Without an application object the view is empty.
    EXPECT_EQ(AcercaDeViewFor(nullptr, "x").AppName, "");
}

// The organisation's values written by hand reach the program as written, commas, quotes and all:
// the about box's company details, the update server with its user, password and key, the support
// key. So they stay once a window's layout saved as it closes, or a default set in the settings
// window, has rewritten the file.
TEST(OrganisationSettings, HandWrittenValuesReachTheProgramAsWritten) {
    // The real settings file of the program is used, because the test is about what rewriting that
    // file does to hand-written text.
    const QString file = SettingsFilePath(QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP));
    // Its earlier content is kept so it can be put back at the end. A null array marks that there
    // was no file, and the file is then removed instead.
    const QByteArray older = QFile::exists(file) ? zmtest::readAll(file) : QByteArray();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    // The hand-written file holds a ';' after a value, a '"' inside one, commas, a quoted key with
    // "\n" escapes and non-ASCII text. Each of these could be changed by a writer that quotes or
    // escapes values.
    ASSERT_TRUE(zmtest::writeAll(file, "[Actualizacion]\n"
                                       "Servidor=updates.example.org:8443 ; nuestro servidor\n"
                                       "Usuario=zan\"dor\n"
                                       "Password=abc,def\n"
                                       "ClavePublica=\"-----BEGIN OVRSA PUBLIC KEY-----\\nAAAA\\n"
                                       "-----END OVRSA PUBLIC KEY-----\"\n"
                                       "\n"
                                       "[Empresa]\n"
                                       "Empresa=Ovelta, S.L.\n"
                                       "Direccion=Calle Mayor, 1\n"
                                       "Telefono=\"+34 900; 100\"\n"
                                       "Cp=28001\n"
                                       "Poblacion=San Sebastián de los Reyes, Madrid\n"
                                       "\n"
                                       "[Soporte]\n"
                                       "ClavePublica=CLAVE,SOPORTE\n"));
    // The same checks are run three times: on the file as written, after a layout save and after a
    // default save.
    const auto check = [] {
        EXPECT_EQ(OvUpdateServerHost(), "updates.example.org:8443");
        QString user, password;
        OvUpdateServerCredentials(user, password);
        EXPECT_EQ(user, "zan\"dor");
        EXPECT_EQ(password, "abc,def");
        // The "\n" escapes inside the quoted value come back as real line breaks and the quotes
        // are dropped.
        EXPECT_EQ(OvDefaultUpdatePublicKey(),
                  "-----BEGIN OVRSA PUBLIC KEY-----\nAAAA\n-----END OVRSA PUBLIC KEY-----");
        EXPECT_EQ(OvDefaultSupportPublicKey(), "CLAVE,SOPORTE");
        TOvAppZandorManager app;
        const TAcercaDeView v = AcercaDeViewFor(&app, "/opt/zm");
        EXPECT_EQ(v.Empresa, "Ovelta, S.L.");
        EXPECT_EQ(v.Direccion, "Calle Mayor, 1");
        EXPECT_EQ(v.Telefono, "+34 900; 100");
        EXPECT_EQ(v.Localidad, QStringLiteral("28001 San Sebastián de los Reyes, Madrid"));
    };
    {
        SCOPED_TRACE("as written");
        check();
    }
    {
        SCOPED_TRACE("after a window's layout was saved");
        // Saving a window's layout rewrites the file; every hand-written value must come through
        // unchanged.
        ASSERT_TRUE(SaveFormLayout(QStringLiteral("Main"), TAppLayoutConfig{10, 20, 1000, 700, true}));
        check();
    }
    {
        SCOPED_TRACE("after the settings window's default was saved");
        // A second kind of write, a default from the settings window, followed by the same checks.
        ASSERT_TRUE(SaveDefaultEnviarEnter(true));
        check();
    }
    // The earlier state of the file is restored so later tests and the user's own settings are
    // left as they were.
    if (older.isNull())
        QFile::remove(file);
    else
        ASSERT_TRUE(zmtest::writeAll(file, older));
}

// The build's own defaults must point at no real organisation, and configured addresses must be
// shown.
TEST(AcercaDe, NoPlaceholderAddressesUnlessConfigured) {
    {
        // The build's own values: nothing configured, so no address of the reserved example domain.
        TOvAppZandorManager app;
        const TAcercaDeView v = AcercaDeViewFor(&app, "/opt/zm");
        EXPECT_FALSE(v.SoporteMailVisible);
        EXPECT_TRUE(v.SoporteMail.isEmpty());
        EXPECT_FALSE(v.NoticiasOveltaVisible);
        EXPECT_FALSE(v.NoticiasAppVisible);
        EXPECT_TRUE(v.UrlWeb.isEmpty());
        EXPECT_TRUE(app.GetUrlXmlControl().isEmpty());
        // Any default address that is not empty has to lie in a reserved ".example" domain.
        for (const QString& a :
             {app.GetMail(), app.GetSoporteMail(), app.GetUrlWeb(), app.GetAvisoPrivacidad(),
              app.GetUrlSoporteRemoto(), app.GetManifest()->UrlNoticiasApp()})
            if (!a.isEmpty()) EXPECT_TRUE(a.contains(".example")) << a.toStdString();
    }
    // An organisation's own addresses are shown.
    SettingsScope s({{"Empresa/Mail", "info@zandor.test"},
                     {"Empresa/SoporteMail", "soporte@zandor.test"},
                     {"Empresa/UrlWeb", "https://www.zandor.test"},
                     {"Empresa/AvisoPrivacidad", "https://www.zandor.test/privacidad"},
                     {"Empresa/UrlSoporteRemoto", "https://www.zandor.test/remoto"},
                     {"Actualizacion/UrlFaq", "https://www.zandor.test/faq"}});
    // A new application object is made after the scope is set, so it reads the organisation's
    // values.
    TOvAppZandorManager app;
    const TAcercaDeView v = AcercaDeViewFor(&app, "/opt/zm");
    EXPECT_TRUE(v.MailVisible && v.SoporteMailVisible && v.PrivacidadVisible && v.SoporteRemotoVisible);
    EXPECT_TRUE(v.NoticiasOveltaVisible && v.NoticiasAppVisible);
    EXPECT_EQ(v.SoporteMail, "soporte@zandor.test");
    EXPECT_EQ(v.UrlWeb, "https://www.zandor.test");
}

// A contact heading stands only over its detail: with none given (blank, or a placeholder address)
// the box shows no heading with nothing under it.
TEST(AcercaDe, ContactHeadingsOnlyWithTheirDetails) {
    // For each case, which of the three contact pairs (phone, mail, support mail) the box shows. A
    // blank value and a ".example" placeholder both count as no detail.
    const struct {
        QVariantMap settings;
        bool telefono, correo, soporte;
    } cases[] = {
        {{}, false, false, false},
        {{{"Empresa/Telefono", " "}, {"Empresa/Mail", "info@zandor.example"}, {"Empresa/SoporteMail", ""}},
         false,
         false,
         false},
        {{{"Empresa/Telefono", "+34 910 000 000"}}, true, false, false},
        {{{"Empresa/Mail", "info@zandor.test"}, {"Empresa/SoporteMail", "soporte@zandor.test"}},
         false,
         true,
         true},
    };
    // Each case gets its own settings scope and application. ShowAcercaDe runs the box modally,
    // and the scripted prompt answers it by running the lambda on it.
    for (const auto& c : cases) {
        SettingsScope s(c.settings);
        TOvAppZandorManager app;
        TOvScriptedPrompt prompt;
        prompt.AnswerDialog([&](QDialog* d) {
            auto* box = qobject_cast<TFormOvAcercaDe*>(d);
            EXPECT_NE(box, nullptr);
            // Returning mrCancel when the dialog is not the about box ends the run without
            // touching null labels.
            if (!box) return int(mrCancel);
            // Each heading is listed together with its detail label; both must follow the same
            // flag.
            const std::pair<QLabel*, bool> shown[] = {
                {box->lblTelefono, c.telefono}, {box->lbTelefono, c.telefono},
                {box->lblCorreo, c.correo},     {box->lbCorreo, c.correo},
                {box->lbSoporte, c.soporte},    {box->lbCorreoSoporte, c.soporte},
            };
            // isVisibleTo(box) tells whether the label would show with the box, whatever the box's
            // own state on screen.
            for (const auto& [label, visible] : shown)
                EXPECT_EQ(label->isVisibleTo(box), visible)
                    << label->text().toStdString() << " / " << c.settings.keys().join(' ').toStdString();
            // mrClose closes the box so ShowAcercaDe returns and the next case can run.
            return int(mrClose);
        });
        TFormOvAcercaDe::ShowAcercaDe(&app, nullptr);
    }
}

// The control load fails at once, and the box still opens with the product's default links.
TEST(AcercaDe, OpensAfterAFailedLoadWithTheProductDefaults) {
    // A free local port is taken and then released, so a connection to it is refused at once
    // instead of hanging.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nobody listens there any more
    // The key uses CRLF line ends, the form a settings file may hold.
    SettingsScope s({{"Actualizacion/Servidor", QStringLiteral("127.0.0.1:%1").arg(port)},
                     {"Actualizacion/ClavePublica", "-----BEGIN OVRSA PUBLIC KEY-----\r\nAAAA\r\n"
                                                    "-----END OVRSA PUBLIC KEY-----"},
                     {"Actualizacion/UrlFaq", "https://faq.zandor.test/zm"},
                     {"Empresa/UrlWeb", "https://www.zandor.test"},
                     {"Empresa/SoporteMail", "soporte@zandor.test"},
                     {"Empresa/AvisoPrivacidad", "https://www.zandor.test/privacidad"}});
    TOvAppZandorManager app;
    TOvScriptedPrompt prompt;
    // Each flag starts at the opposite of what is expected, so a lambda that never ran cannot pass
    // the checks.
    bool noticiasOvelta = true, historial = true, noticiasApp = false, privacidad = false;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* box = qobject_cast<TFormOvAcercaDe*>(d);
        EXPECT_NE(box, nullptr);
        if (!box) return int(mrCancel);
        // The visibility checks wait until the failed load has finished, so they see its final
        // effect on the box.
        EXPECT_TRUE(waitUntil([&] { return !box->ControlLoadRunning(); }));
        noticiasOvelta = box->lbNoticiasOvelta->isVisible();
        historial = box->lbHistorialapp->isVisible();
        noticiasApp = box->lbNoticiasapp->isVisible();
        privacidad = box->lbPrivacidad->isVisible();
        EXPECT_EQ(box->windowTitle(), "Acerca de");
        EXPECT_FALSE(box->logoapp->pixmap().isNull());
        // Clicking links opens their addresses through the prompt, which records them in
        // prompt.Urls in click order.
        Q_EMIT box->lbNoticiasapp->clicked();
        Q_EMIT box->lbCorreoSoporte->clicked();
        Q_EMIT box->lbPrivacidad->clicked();
        return int(mrClose);
    });
    TFormOvAcercaDe::ShowAcercaDe(&app, nullptr);
    EXPECT_FALSE(app.GetHasManifest());
    EXPECT_FALSE(noticiasOvelta);
    EXPECT_FALSE(historial);
    EXPECT_TRUE(noticiasApp);
    EXPECT_TRUE(privacidad);
    // Three clicks give three addresses. The news link leads to the configured FAQ, the support
    // link to a mailto: address, and the privacy link to its page.
    ASSERT_EQ(prompt.Urls.size(), 3);
    EXPECT_EQ(prompt.Urls[0], QUrl("https://faq.zandor.test/zm"));
    EXPECT_EQ(prompt.Urls[1], QUrl("mailto:" + app.GetSoporteMail()));
    EXPECT_EQ(prompt.Urls[2], QUrl(app.GetAvisoPrivacidad()));
    // Only the box was shown: with nothing loaded, no new version is offered.
    EXPECT_EQ(prompt.Dialogs.size(), 1);             // no offer
    // A null application shows no dialog at all, so the count stays at one.
    TFormOvAcercaDe::ShowAcercaDe(nullptr, nullptr); // nothing without an application object
    EXPECT_EQ(prompt.Dialogs.size(), 1);
}

// The organisation's brand under its ring shows whole, however long the settings make it: nothing of it
// reaches the picture's sides, where it would be cut.
TEST(AcercaDe, TheBrandFitsItsPicture) {
    // Brands of growing length, one with quotes, each drawn into the logo under the ring.
    for (const char* brand :
         {"Ovelta", "Ovelta \"Soft\" S.L.", "Ovelta Software, Sociedad Limitada de Madrid"}) {
        SCOPED_TRACE(brand);
        SettingsScope s({{"Empresa/Marca", QString::fromUtf8(brand)}});
        TOvAppZandorManager app;
        ASSERT_EQ(app.GetMarca(), QString::fromUtf8(brand));
        TOvScriptedPrompt prompt;
        QImage logo;
        prompt.AnswerDialog([&](QDialog* d) {
            // The logo is copied as an image while the box is open, so its pixels can be checked
            // after it closes.
            if (auto* box = qobject_cast<TFormOvAcercaDe*>(d)) logo = box->logoOvelta->pixmap().toImage();
            return int(mrClose);
        });
        TFormOvAcercaDe::ShowAcercaDe(&app, nullptr);
        ASSERT_FALSE(logo.isNull());
        int inked = 0;
        // Only the lower half of the image is scanned, below the ring. There, the two outermost
        // columns on each side must be fully transparent.
        for (int y = logo.height() / 2; y < logo.height(); ++y) {
            for (int x : {0, 1, logo.width() - 2, logo.width() - 1})
                EXPECT_EQ(qAlpha(logo.pixel(x, y)), 0) << "at " << x << "," << y;
            for (int x = 0; x < logo.width(); ++x)
                inked += qAlpha(logo.pixel(x, y)) != 0;
        }
        // At least one pixel in that half is inked, so a blank picture cannot pass.
        EXPECT_GT(inked, 0); // the brand is drawn
    }
}

// A manifest with a newer version code, marked loaded, is handed to the application directly, so
// no load takes place.
TEST(AcercaDe, NewerVersionIsOfferedOnceOverTheBox) {
    TOvAppZandorManager app;
    TOvManifest m;
    m.SetNombreApp("ZandorManager");
    m.SetVersionCode(3);
    m.SetUrlUpdate("https://h.zandor.test/cambios");
    m.SetLoaded(true);
    app.SetManifest(&m);
    TOvScriptedPrompt prompt;
    // One answer closes the new-version dialog, the next handles the box. The Unanswered check at
    // the end shows that both were used.
    prompt.AnswerDialog(int(mrClose)); // the new-version dialog
    bool historial = false;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* box = qobject_cast<TFormOvAcercaDe*>(d);
        historial = box && box->lbHistorialapp->isVisible();
        // Hiding the box and showing it again runs its show handling a second time. Only two
        // recorded dialogs prove the offer is made once.
        box->hide(); // shown again: the offer is not repeated
        box->show();
        QCoreApplication::processEvents();
        return int(mrClose);
    });
    TFormOvAcercaDe::ShowAcercaDe(&app, nullptr);
    ASSERT_EQ(prompt.Dialogs.size(), 2);
    EXPECT_EQ(prompt.Dialogs[0].ClassName, "TFormNuevaVersion");
    EXPECT_EQ(prompt.Dialogs[1].ClassName, "TFormOvAcercaDe");
    EXPECT_TRUE(historial);
    EXPECT_EQ(prompt.Unanswered, 0);
}

// The control file comes from a local HTTPS server; the box must never wait for it.
class AcercaDeLoad : public zmtest::TLocalHttpsTest {
protected:
    // One RSA key is shared by the whole suite: it signs the served control files and supplies the
    // configured public key.
    static inline zmtest::TControlKey* key = nullptr;
    // The base class's suite set-up runs first, to bring up the local HTTPS server the tests serve
    // from.
    static void SetUpTestSuite() {
        TLocalHttpsTest::SetUpTestSuite();
        key = new zmtest::TControlKey;
        ASSERT_TRUE(key->Make());
    }
    static void TearDownTestSuite() {
        TLocalHttpsTest::TearDownTestSuite();
        delete key;
        key = nullptr;
    }
};

// For both a server that trickles bytes and one that never answers, the box must come up at once,
// stay open and close quickly.
TEST_F(AcercaDeLoad, SlowServersDoNotHoldTheBoxBack) {
    // A server that sends one byte every 10 s, and one that accepts and says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The "/trickle" path on the test server and the silent listener are both used as the update
    // server.
    const QString hosts[] = {QStringLiteral("127.0.0.1:%1/trickle").arg(server->TlsPort()),
                             QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())};
    for (const QString& host : hosts) {
        SettingsScope s({{"Actualizacion/Servidor", host}, {"Actualizacion/ClavePublica", key->PubText()}});
        TOvAppZandorManager app;
        TOvScriptedPrompt prompt;
        bool running = false;
        QElapsedTimer clock;
        clock.start();
        qint64 shownMs = -1;
        // shownMs is taken when the box is being answered, which is when it is up on screen.
        prompt.AnswerDialog([&](QDialog* d) {
            shownMs = clock.elapsed();
            auto* box = qobject_cast<TFormOvAcercaDe*>(d);
            EXPECT_NE(box, nullptr);
            // A predicate that is never true makes waitUntil run the event loop for the full 500
            // ms.
            waitUntil([] { return false; }, 500); // the box stays responsive meanwhile
            // After that half second the load must still be running, so the box really did not
            // wait for it.
            running = box && box->ControlLoadRunning();
            return int(mrClose);
        });
        TFormOvAcercaDe::ShowAcercaDe(&app, nullptr);
        const qint64 totalMs = clock.elapsed();
        EXPECT_GE(shownMs, 0) << host.toStdString();
        // Under 1.5 s for the box and under 3 s for the whole run, while neither server would
        // finish the load in that time.
        EXPECT_LT(shownMs, 1500) << host.toStdString();
        EXPECT_TRUE(running) << host.toStdString();
        EXPECT_LT(totalMs, 3000) << host.toStdString(); // closing ends the load at once
        EXPECT_FALSE(app.GetHasManifest());
        EXPECT_EQ(prompt.Dialogs.size(), 1);
    }
}

// A load stuck where it cannot be interrupted is left behind when the box closes; its late result
// must not be adopted.
TEST_F(AcercaDeLoad, ClosingTheBoxAbandonsALoadThatCannotBeInterrupted) {
    // Had the load been waited for, it would have adopted this file.
    ASSERT_TRUE(server->Serve(QStringLiteral("appscontrol/zandormanager/zandormanager_control.xml"),
                              zmtest::SignControl(*key, zmtest::ControlXml("ZandorManager", 3)).toUtf8()));
    // A server that accepts connections and holds them until Release is called.
    zmtest::TStalledServer stalled(4000);
    ASSERT_NE(stalled.Port(), 0);
    SettingsScope s({{"Actualizacion/Servidor", QStringLiteral("127.0.0.1:%1").arg(server->TlsPort())},
                     {"Actualizacion/ClavePublica", key->PubText()}});
    // This application's load goes to the stalled server, while the settings point at the HTTPS
    // server that holds a valid file.
    zmtest::TStuckLoadApp app(stalled.Port());
    TOvScriptedPrompt prompt;
    QElapsedTimer clock;
    bool stuck = false;
    prompt.AnswerDialog([&](QDialog*) {
        // Waiting until the stalled server has accepted a connection proves the load is stuck
        // before the box is closed.
        stuck = waitUntil([&] { return stalled.Accepted() > 0; }, 10000);
        // The clock starts at the close, so the elapsed time below measures only the return from
        // ShowAcercaDe.
        clock.start();
        return int(mrClose);
    });
    TFormOvAcercaDe::ShowAcercaDe(&app, nullptr);
    EXPECT_TRUE(stuck);
    // The return must take under a second even though the load is still blocked.
    EXPECT_LT(clock.elapsed(), 1000);
    // Once released, the abandoned load can end; OvEndAbandonedControlLoads waits up to 10 s for
    // it.
    stalled.Release();
    EXPECT_TRUE(OvEndAbandonedControlLoads(10000));
    // A short run of the event loop gives a late result the chance to reach the application, if it
    // would.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(app.GetHasManifest());
    EXPECT_EQ(prompt.Dialogs.size(), 1);
}

TEST_F(AcercaDeLoad, ALoadThatArrivesFillsTheBoxAndOffersTheNewVersion) {
    // The address the control file is served at under the test server's document root.
    const QString path = QStringLiteral("appscontrol/zandormanager/zandormanager_control.xml");
    ASSERT_TRUE(server->Serve(
        path, zmtest::SignControl(
                  *key, zmtest::ControlXml("ZandorManager", 3, {}, {},
                                           "<urlupdate>https://www.zandor.test/cambios</urlupdate>"))
                  .toUtf8()));
    // The server holds the file back until the box has been seen without it, however slowly the box
    // comes up.
    const QString gate = QDir(server->DocRoot()).filePath(QStringLiteral("gate"));
    // Any "gate" left over from an earlier run is removed, or the file would arrive before the box
    // was seen.
    QFile::remove(gate);
    SettingsScope s({{"Actualizacion/Servidor", QStringLiteral("127.0.0.1:%1/gated").arg(server->TlsPort())},
                     {"Actualizacion/ClavePublica", key->PubText()}});
    TOvAppZandorManager app;
    TOvScriptedPrompt prompt;
    // Both flags start at the opposite of what is expected.
    bool historialBefore = true, historialAfter = false;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* box = qobject_cast<TFormOvAcercaDe*>(d);
        if (!box) return int(mrCancel);
        historialBefore = box->lbHistorialapp->isVisible();
        // Serving an empty "gate" creates the file that releases the control file to the waiting
        // load.
        EXPECT_TRUE(server->Serve(QStringLiteral("gate"), {}));
        // The new-version dialog comes over the box once the file has arrived.
        EXPECT_TRUE(waitUntil([&] { return prompt.Dialogs.size() == 1; })) << "no offer";
        historialAfter = box->lbHistorialapp->isVisible();
        return int(mrClose);
    });
    // This answer closes the new-version dialog.
    prompt.AnswerDialog(int(mrClose)); // the new-version dialog
    TFormOvAcercaDe::ShowAcercaDe(&app, nullptr);
    EXPECT_TRUE(app.GetHasManifest());
    EXPECT_FALSE(historialBefore);
    EXPECT_TRUE(historialAfter);
    ASSERT_EQ(prompt.Dialogs.size(), 2);
    EXPECT_EQ(prompt.Dialogs[0].ClassName, "TFormNuevaVersion");
    EXPECT_EQ(prompt.Dialogs[1].ClassName, "TFormOvAcercaDe");
    EXPECT_EQ(prompt.Unanswered, 0);
    // The gate is removed so that no later test finds it.
    QFile::remove(gate);
}

} // namespace
