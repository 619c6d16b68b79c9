// The about box: command-line folder caption, what it shows for a company record and a manifest,
// the load when none is loaded, the links and the one-time offer of a newer version.
#include "appsvc/fformnuevaversion.h"
#include "appsvc/fformovacercade.h"
#include "appsvc/uappzandor.h"
#include "base/uconfig.h"
#include "forms/uprompt_script.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

class SettingsScope {
public:
    explicit SettingsScope(const QVariantMap& values) : FKeys(values.keys()) {
        QSettings s{QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP)};
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
    }
    ~SettingsScope() {
        QSettings s{QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP)};
        for (const QString& k : FKeys)
            s.remove(k);
    }

private:
    QStringList FKeys;
};

TEST(AcercaDe, CommandLineValues) {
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
    for (const auto& c : cases)
        EXPECT_EQ(CmdLineParamValue(c.name, c.args), c.value) << c.args.join(' ').toStdString();

    EXPECT_EQ(BuildPathCaption("/opt/zandor/", {"-dir=\"D:\\Datos\\Zandor\\\""}),
              "/opt/zandor / D:\\Datos\\Zandor");
    EXPECT_EQ(BuildPathCaption("/opt/zandor", {"DIR=  "}), "/opt/zandor");
    EXPECT_EQ(BuildPathCaption("/opt/zandor", {}), "/opt/zandor");
}

TEST(AcercaDe, ViewHidesLinksWithoutAddresses) {
    SettingsScope s({{"Empresa/Mail", ""},
                     {"Empresa/AvisoPrivacidad", " "},
                     {"Empresa/UrlSoporteRemoto", ""},
                     {"Empresa/Cp", "28001"},
                     {"Empresa/Poblacion", "Madrid"},
                     {"Empresa/Provincia", ""},
                     {"Empresa/Telefono", ""}});
    TOvAppZandorManager app;
    const TAcercaDeView v = AcercaDeViewFor(&app, "/opt/zm");
    EXPECT_EQ(v.AppName, "ZandorManager");
    EXPECT_EQ(v.Version, QStringLiteral("Versión: %1 (1)").arg(GetExeFileVersion()));
    EXPECT_EQ(v.Path, "/opt/zm");
    EXPECT_FALSE(v.MailVisible);
    EXPECT_FALSE(v.PrivacidadVisible);
    EXPECT_FALSE(v.SoporteRemotoVisible);
    EXPECT_TRUE(v.SoporteMailVisible);
    EXPECT_EQ(v.Localidad, "28001 Madrid");
    EXPECT_TRUE(v.Telefono.isEmpty());
    // The product's manifest before any load: the maker's site and the program's FAQ, no changes page.
    EXPECT_TRUE(v.NoticiasOveltaVisible);
    EXPECT_TRUE(v.NoticiasAppVisible);
    EXPECT_FALSE(v.HistorialAppVisible);
    EXPECT_EQ(AcercaDeViewFor(nullptr, "x").AppName, "");
}

TEST(AcercaDe, OpensAfterAFailedLoadWithTheProductDefaults) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nobody listens there any more
    SettingsScope s({{"Actualizacion/Servidor", QStringLiteral("127.0.0.1:%1").arg(port)},
                     {"Actualizacion/ClavePublica", "-----BEGIN OVRSA PUBLIC KEY-----\r\nAAAA\r\n"
                                                    "-----END OVRSA PUBLIC KEY-----"},
                     {"Actualizacion/UrlFaq", "https://faq.example/zm"}});
    TOvAppZandorManager app;
    TOvScriptedPrompt prompt;
    bool noticiasOvelta = true, historial = true, noticiasApp = false, privacidad = false;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* box = qobject_cast<TFormOvAcercaDe*>(d);
        EXPECT_NE(box, nullptr);
        if (!box) return int(mrCancel);
        noticiasOvelta = box->lbNoticiasOvelta->isVisible();
        historial = box->lbHistorialapp->isVisible();
        noticiasApp = box->lbNoticiasapp->isVisible();
        privacidad = box->lbPrivacidad->isVisible();
        EXPECT_EQ(box->windowTitle(), "Acerca de");
        EXPECT_FALSE(box->logoapp->pixmap().isNull());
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
    ASSERT_EQ(prompt.Urls.size(), 3);
    EXPECT_EQ(prompt.Urls[0], QUrl("https://faq.example/zm"));
    EXPECT_EQ(prompt.Urls[1], QUrl("mailto:" + app.GetSoporteMail()));
    EXPECT_EQ(prompt.Urls[2], QUrl(app.GetAvisoPrivacidad()));
    EXPECT_EQ(prompt.Dialogs.size(), 1);             // no offer
    TFormOvAcercaDe::ShowAcercaDe(nullptr, nullptr); // nothing without an application object
    EXPECT_EQ(prompt.Dialogs.size(), 1);
}

TEST(AcercaDe, NewerVersionIsOfferedOnceOverTheBox) {
    TOvAppZandorManager app;
    TOvManifest m;
    m.SetNombreApp("ZandorManager");
    m.SetVersionCode(3);
    m.SetUrlUpdate("https://h.example/cambios");
    m.SetLoaded(true);
    app.SetManifest(&m);
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog(int(mrClose)); // the new-version dialog
    bool historial = false;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* box = qobject_cast<TFormOvAcercaDe*>(d);
        historial = box && box->lbHistorialapp->isVisible();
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

} // namespace
