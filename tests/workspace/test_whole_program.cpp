// The whole program through its real windows, as an administrator's day: the window loop runs the
// start form and the main window, and every question, editor and file dialog on the way is
// answered by a script. What leaves the program for the phone is opened by the independent
// phone-side script.
#include "forms/fformconfirm.h"
#include "forms/fformvalidar.h"
#include "forms/ufilenameedit.h"
#include "link/udeployemit.h"
#include "link/upairing.h"
#include "link/uqrdialog.h"
#include "vault/phone_side.h"
#include "workspace/uajustes.h"
#include "workspace/uapplock.h"
#include "workspace/uclaveedit.h"
#include "workspace/ufavoritos.h"
#include "workspace/ugenclave.h"
#include "workspace/ugrupoedit.h"
#include "workspace/uimportkeepass.h"
#include "workspace/umain.h"
#include "workspace/uscriptedit.h"
#include "workspace/usecuenciaedit.h"
#include "workspace/uzandormanager.h"
#include "workspace_testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace wstest;

namespace {

const QString kPw1 = S("primera-clave-1");
const QString kPw2 = S("segunda-clave-2");
const QString kPwCopy = S("clave-de-la-copia");
const QString kXmlPw = S("exporta-123");
const QString kPin = S("482913");
const QString kOtp = S("JBSWY3DPEHPK3PXP");
const QString kScript = S("{USER}{TAB}{PASS}{ENTER}");
const QByteArray kContrato("contrato firmado\n\x01\x02\xff", 20);

TOvScriptedPrompt::TDialogScript startForm(bool create, const QString& path, const QString& pw) {
    return [=](QDialog* d) {
        auto* f = Expected<TFormVaultStart>(d);
        if (!f) return int(mrCancel);
        f->SetCreateMode(create);
        f->edtPath->SetFileName(path);
        f->edtPass1->setText(pw);
        if (create) f->edtPass2->setText(pw);
        f->btnOk->click();
        return -1;
    };
}

TOvScriptedPrompt::TDialogScript leaveStartForm() {
    return [](QDialog* d) {
        Expected<TFormVaultStart>(d);
        return int(mrCancel);
    };
}

// Runs a script on the main window, then leaves it through "Salir" and its question. Answers are
// taken in order, so those of the windows after it are queued by then(), once the main window's own
// are used up.
TOvScriptedPrompt::TDialogScript mainWindow(TOvScriptedPrompt& p, std::function<void(TFormMain&)> body,
                                            std::function<void()> then) {
    return [&p, body, then](QDialog* d) {
        auto* m = Expected<TFormMain>(d);
        if (!m) return int(mrCancel);
        EXPECT_TRUE(m->VaultReady());
        body(*m);
        p.AnswerDialog(int(mrOk)); // "¿Desea cerrar esta base de datos y volver al selector inicial?"
        then();
        m->btnFinalizar->click();
        EXPECT_FALSE(m->isVisible());
        return -1;
    };
}

// Answers the next validation list with OK, keeping what it said.
void okValidar(TOvScriptedPrompt& p, QStringList& said) {
    AnswerValidar(p, said, mrOk);
}

void selectItem(TFormMain& m, TBrowserKind kind, const QString& title) {
    for (int r = 0; r < m.Browser().RowCount(); ++r)
        if (m.Browser().Item(r).Kind == kind && m.Browser().Item(r).Titulo == title) {
            m.SelectRow(r);
            return;
        }
    ADD_FAILURE() << "no row " << s(title);
}

qint64 idOf(TFormMain& m, TBrowserKind kind, const QString& title) {
    for (int r = 0; r < m.Browser().RowCount(); ++r)
        if (m.Browser().Item(r).Kind == kind && m.Browser().Item(r).Titulo == title)
            return m.Browser().Item(r).Id;
    return 0;
}

QStringList titlesOf(TFormMain& m) {
    m.btnExpandAll->click();
    QStringList out;
    for (int r = 0; r < m.Browser().RowCount(); ++r)
        out << QString(m.Browser().Item(r).Depth, QLatin1Char('.')) + m.Browser().Item(r).Titulo;
    return out;
}

// The new group and key entries of the day, through their editors.
void addGroupAndEntries(TOvScriptedPrompt& p, TFormMain& m, const QString& attachment, QString& generated) {
    selectItem(m, bkGrupo, QString::fromUtf8(C_ROOT_GROUP_TITLE));
    p.AnswerDialog([](QDialog* d) {
        auto* g = Expected<TFormGrupoEdit>(d);
        if (!g) return int(mrCancel);
        g->edtTitulo->setText(S("Oficina"));
        g->btAceptar->click();
        return -1;
    });
    m.btnAddGrupo->click();
    selectItem(m, bkGrupo, S("Oficina"));
    ASSERT_EQ(m.TargetGrupoId(), idOf(m, bkGrupo, S("Oficina")));

    p.AnswerDialog([&p, attachment](QDialog* d) {
        auto* f = Expected<TFormClaveEdit>(d);
        if (!f) return int(mrCancel);
        f->edtTitulo->setText(S("Webmail"));
        f->edtUsuario->setText(S("ana@oficina.example"));
        f->edtClave->setText(S("S3creto-ñ"));
        f->edtOtp->setText(kOtp.toLower());
        f->chkFavorito->setChecked(true);
        p.AnswerDialog([](QDialog* d) {
            auto* se = Expected<TFormScriptEdit>(d);
            if (!se) return int(mrCancel);
            se->edtDescripcion->setText(S("Entrar"));
            se->memoScript->setPlainText(kScript);
            se->btAceptar->click();
            return -1;
        });
        f->btnAddScript->click();
        p.AnswerDialog([](QDialog* d) {
            auto* sq = Expected<TFormSecuenciaEdit>(d);
            if (!sq) return int(mrCancel);
            sq->edtDescripcion->setText(S("Acceso"));
            sq->cmbPasoTipo->setCurrentIndex(0); // the user name
            sq->btnAddPaso->click();
            sq->cmbPasoTipo->setCurrentIndex(C_PASO_KEY);
            sq->edtPasoValor->setText(S("{TAB}"));
            sq->btnAddPaso->click();
            sq->btAceptar->click();
            return -1;
        });
        f->btnAddSecuencia->click();
        p.AnswerFile(attachment);
        f->btnLoadAdjunto->click();
        f->btAceptar->click();
        return -1;
    });
    m.btnAdd->click();
    EXPECT_GT(idOf(m, bkClave, S("Webmail")), 0);

    // A second entry takes its TOTP secret, title and user from a QR picture made by qrencode and
    // its password from the generator.
    selectItem(m, bkGrupo, S("Oficina"));
    p.AnswerDialog([&p, &generated](QDialog* d) {
        auto* f = Expected<TFormClaveEdit>(d);
        if (!f) return int(mrCancel);
        p.AnswerFile(Fixture("qr/", "otp.png"));
        p.AnswerMessage(mrOk); // "OTP importado. ..."
        f->btnOtpFromImage->click();
        p.AnswerDialog([&generated](QDialog* d) {
            auto* g = Expected<TFormGenClave>(d);
            if (!g) return int(mrCancel);
            g->btnGenerateKey->click();
            generated = g->edtClaveGenerada->text();
            return int(mrOk);
        });
        f->btnGenerateKey->click();
        f->btAceptar->click();
        return -1;
    });
    m.btnAdd->click();
    EXPECT_FALSE(generated.isEmpty());

    // The favourite shows in the preview of the phone's favourites.
    QStringList cards;
    p.AnswerDialog([&cards](QDialog* d) {
        auto* f = Expected<TFormFavoritos>(d);
        if (f)
            for (const TFavCardData& c : f->cardsModel->Cards())
                cards << c.Titulo;
        return int(mrClose);
    });
    m.btnFavoritos->click();
    EXPECT_EQ(cards, QStringList{S("Webmail")});
}

// A KeePass file made by KeePassXC, imported into the root through the import dialog.
void importKdbx(TOvScriptedPrompt& p, TFormMain& m) {
    selectItem(m, bkGrupo, QString::fromUtf8(C_ROOT_GROUP_TITLE));
    p.AnswerDialog([&p](QDialog* d) {
        auto* f = Expected<TFormImportKeePass>(d);
        if (!f) return int(mrCancel);
        QStringList said;
        f->edtFile->SetFileName(Fixture("keepass/", "fixture.kdbx"));
        f->edtPassword->setText(S("zandor-test"));
        okValidar(p, said); // the attachments read
        f->btnOpenKdbx->click();
        EXPECT_TRUE(WaitUntil([f] { return f->Logic().Loaded() && !f->Logic().Busy(); }));
        f->chkSelectAll->click();
        p.AnswerDialog(int(mrOk)); // "¿Importar ... al vault?"
        okValidar(p, said);        // the summary
        f->btAceptar->click();
        EXPECT_TRUE(WaitUntil([f] { return !f->isVisible(); }));
        EXPECT_EQ(said.size(), 2);
        if (said.size() == 2) EXPECT_TRUE(said[1].startsWith(S("Importación terminada: 6 grupo(s) nuevos")));
        return -1;
    });
    m.btnImport->click();
}

// Pairs with the PIN and keeps the pairing payload the way the QR window saves it.
void pair(TOvScriptedPrompt& p, TFormMain& m, const QString& pairFile) {
    p.AnswerDialog([&p, pairFile](QDialog* d) {
        auto* f = Expected<TFormPairing>(d);
        if (!f) return int(mrCancel);
        f->edtPin1->setText(kPin);
        f->edtPin2->setText(kPin);
        p.AnswerMessage(mrOk); // "Vínculo listo..."
        p.AnswerDialog([&p, pairFile](QDialog* d) {
            auto* qr = Expected<TFormQr>(d);
            if (!qr) return int(mrCancel);
            p.AnswerFile(pairFile);
            p.AnswerMessage(mrOk); // "Fichero guardado. ..."
            qr->BtnGuardarFichero->click();
            return int(mrClose);
        });
        p.AnswerDialog(int(mrOk)); // "¿Ha completado el emparejamiento en el dispositivo móvil?"
        f->btnPair->click();
        EXPECT_TRUE(f->chkConfirmed->isChecked());
        f->btSalir->click();
        return -1;
    });
    m.btnEmparejar->click();
    EXPECT_EQ(m.lblPairConfirm->text(), S("Confirmado"));
    EXPECT_TRUE(m.btnEmitir->isEnabled());
}

void emitDeploy(TOvScriptedPrompt& p, TFormMain& m, const QString& deployFile) {
    p.AnswerDialog([](QDialog* d) {
        auto* f = Expected<TFormDeployEmit>(d);
        return int(mrOk);
    });
    p.AnswerFile(deployFile);
    p.AnswerMessage(mrOk); // "Fichero guardado. ..."
    m.btnEmitir->click();
    ASSERT_FALSE(p.Messages.isEmpty());
    EXPECT_TRUE(p.Messages.last().Message.startsWith(S("Fichero guardado."))) << s(p.Messages.last().Message);
}

// The settings window: an encrypted XML export, then a new vault password.
void exportAndChangePassword(TOvScriptedPrompt& p, TFormMain& m, const QString& xmlFile) {
    QStringList said;
    p.AnswerDialog([&](QDialog* d) {
        auto* a = Expected<TFormAjustes>(d);
        if (!a) return int(mrCancel);
        a->edtXmlPassword->setText(kXmlPw);
        a->edtXmlPassword2->setText(kXmlPw);
        p.AnswerFile(xmlFile);
        okValidar(p, said); // "Exportación XML completada." and what the file does not carry
        a->btnExportXml->click();
        a->edtNew1->setText(kPw2);
        a->edtNew2->setText(kPw2);
        okValidar(p, said); // "¿Cambiar la clave de cifrado de esta base de datos?"
        okValidar(p, said); // "Clave cambiada correctamente."
        a->btnCambiarClave->click();
        a->btAceptar->click();
        return -1;
    });
    m.btnAjustes->click();
    // The KeePass import left its identifiers in the vault: the export says it does not carry them.
    ASSERT_GE(said.size(), 5);
    EXPECT_EQ(said[0], S("Exportación XML completada."));
    EXPECT_EQ(said[1], S("El fichero no es una copia completa de la base de datos. No contiene:"));
    EXPECT_TRUE(said.filter(S("Los identificadores KeePass de 6 grupo(s)")).size() == 1)
        << s(said.join(S(" | ")));
    EXPECT_EQ(said.mid(said.size() - 2),
              (QStringList{S("¿Cambiar la clave de cifrado de esta base de datos?"),
                           S("Clave cambiada correctamente.")}));
}

void importXml(TOvScriptedPrompt& p, TFormMain& m, const QString& xmlFile) {
    QStringList said;
    p.AnswerDialog([&](QDialog* d) {
        auto* a = Expected<TFormAjustes>(d);
        if (!a) return int(mrCancel);
        a->edtXmlPassword->setText(kXmlPw);
        okValidar(p, said); // "Se reemplazarán todos los grupos y claves..."
        p.AnswerFile(xmlFile);
        okValidar(p, said); // "Importación XML completada."
        a->btnImportXml->click();
        return int(mrCancel);
    });
    m.btnAjustes->click();
    ASSERT_EQ(said.size(), 2);
    EXPECT_EQ(said[1], S("Importación XML completada."));
}

// Everything the day added, as the vault gives it back.
void expectTheDay(TFormMain& m, bool xmlCopy, const QString& generated) {
    const bool paired = !xmlCopy;
    const QStringList titles = titlesOf(m);
    for (const char* t : {".Oficina", "..Webmail", "..Mi banco", ".Internet", "..Correo", "...Gmail",
                          ".Banca", "..Banco", ".Nivel 1", "...Nivel 3", "....Profunda"})
        EXPECT_TRUE(titles.contains(S(t))) << t << " in " << s(titles.join(S(", ")));
    QString err;
    TClaveRec c;
    ASSERT_TRUE(Vault.GetClave(idOf(m, bkClave, S("Webmail")), c, err)) << s(err);
    EXPECT_EQ(c.Usuario, S("ana@oficina.example"));
    EXPECT_EQ(c.Clave, S("S3creto-ñ"));
    EXPECT_EQ(c.ClaveOtp, kOtp);
    EXPECT_TRUE(c.Favorito);
    ASSERT_EQ(c.Scripts.size(), 1u);
    EXPECT_EQ(c.Scripts[0].Descripcion, S("Entrar"));
    EXPECT_EQ(c.Scripts[0].Script, kScript);
    ASSERT_EQ(c.Secuencias.size(), 1u);
    EXPECT_EQ(c.Secuencias[0].Descripcion, S("Acceso"));
    EXPECT_EQ(c.Secuencias[0].PasosJson.count(S("\"type\"")), 2) << s(c.Secuencias[0].PasosJson);
    ASSERT_EQ(c.Adjuntos.size(), 1u);
    EXPECT_EQ(c.Adjuntos[0].Nombre, S("contrato.bin"));
    EXPECT_EQ(c.Adjuntos[0].Datos, kContrato);

    TClaveRec banco;
    ASSERT_TRUE(Vault.GetClave(idOf(m, bkClave, S("Mi banco")), banco, err)) << s(err);
    EXPECT_EQ(banco.Usuario, S("jose@example.com"));
    EXPECT_EQ(banco.ClaveOtp, kOtp);
    EXPECT_EQ(banco.Clave, generated);

    TClaveRec gmail;
    ASSERT_TRUE(Vault.GetClave(idOf(m, bkClave, S("Gmail")), gmail, err)) << s(err);
    EXPECT_EQ(gmail.Clave, S("s3cr3t-Ñ"));
    // The XML copy carries the first attachment of an entry only (its format has room for one).
    EXPECT_EQ(gmail.Adjuntos.size(), xmlCopy ? 1u : 2u);

    TDispositivoRec disp;
    ASSERT_TRUE(Vault.LoadDispositivo(disp, err)) << s(err);
    EXPECT_EQ(disp.LinkSecret.size() == 32, paired);
    EXPECT_EQ(m.btnEmitir->isEnabled(), paired);
}

} // namespace

TEST(WholeProgram, AnAdministratorsDay) {
    NoUpdateServer noServer;
    QTemporaryDir dir;
    VaultCloser closer;
    const QString vault1 = dir.filePath(S("oficina.zandordb"));
    const QString vault2 = dir.filePath(S("copia.zandordb"));
    const QString attachment = dir.filePath(S("contrato.bin"));
    const QString pairFile = dir.filePath(S("zandor-pair.rodazoz1-pair"));
    const QString deployFile = dir.filePath(S("hoy.zandor"));
    const QString xmlFile = dir.filePath(S("oficina.zdmx.xml"));
    ASSERT_TRUE(zmtest::writeAll(attachment, kContrato));

    TOvScriptedPrompt p;
    QString vaultId, generated;
    // Evening: the first vault refuses its old password and opens with the new one.
    auto evening = [&] {
        p.AnswerDialog([&](QDialog* d) {
            startForm(false, vault1, kPw1)(d);
            EXPECT_TRUE(d->isVisible());
            return startForm(false, vault1, kPw2)(d);
        });
        p.AnswerMessage(mrOk); // "Clave incorrecta o fichero no válido."
        p.AnswerDialog(mainWindow(
            p,
            [&](TFormMain& m) {
                EXPECT_EQ(m.edtUuid->text(), vaultId);
                expectTheDay(m, false, generated);
            },
            [&] { p.AnswerDialog(leaveStartForm()); }));
    };
    // Noon: a second vault takes the exported copy.
    auto noon = [&] {
        p.AnswerDialog(startForm(true, vault2, kPwCopy));
        p.AnswerDialog(mainWindow(
            p,
            [&](TFormMain& m) {
                EXPECT_FALSE(m.btnEmitir->isEnabled());
                importXml(p, m, xmlFile);
                expectTheDay(m, true, generated); // the copy keeps its own identifier and has no pairing
                EXPECT_NE(m.edtUuid->text(), vaultId);
            },
            evening));
    };
    // Morning: a new vault, filled, paired, emitted, exported, its password changed.
    p.AnswerDialog(startForm(true, vault1, kPw1));
    p.AnswerDialog(mainWindow(
        p,
        [&](TFormMain& m) {
            vaultId = m.edtUuid->text();
            addGroupAndEntries(p, m, attachment, generated);
            importKdbx(p, m);
            pair(p, m, pairFile);
            emitDeploy(p, m, deployFile);
            exportAndChangePassword(p, m, xmlFile);
            expectTheDay(m, false, generated);
        },
        noon));
    RunWindowLoop();
    EXPECT_FALSE(Vault.IsOpen());
    EXPECT_EQ(FormMain, nullptr);
    EXPECT_EQ(p.Unanswered, 0);
    QStringList messages;
    for (const auto& msg : p.Messages)
        messages << msg.Message;
    EXPECT_TRUE(messages.contains(S("Clave incorrecta o fichero no válido."))) << s(messages.join(S(" | ")));

    // The phone opens the pairing payload with the PIN and, with the link secret it holds then,
    // the deployment file.
    const zmtest::PhoneResult paired =
        zmtest::runPhoneSide({S("pair"), QString::fromUtf8(zmtest::readAll(pairFile)), kPin});
    ASSERT_TRUE(paired.ok) << s(paired.error);
    EXPECT_TRUE(paired.plaintext.contains("vaultId=" + vaultId.toUtf8()));
    const int at = paired.plaintext.indexOf("linkSecret=");
    ASSERT_GE(at, 0);
    const QString secretHex = QString::fromLatin1(paired.plaintext.mid(at + 11, 64));
    const zmtest::PhoneResult deployed = zmtest::runPhoneSide({S("deploy"), deployFile, secretHex, vaultId});
    ASSERT_TRUE(deployed.ok) << s(deployed.error);
    const QByteArray doc = deployed.plaintext;
    for (const char* needle : {"\"Webmail\"", "\"Mi banco\"", "\"ana@oficina.example\"", "\"Gmail\"",
                               "\"Profunda\"", "JBSWY3DPEHPK3PXP", "{USER}{TAB}{PASS}{ENTER}"})
        EXPECT_TRUE(doc.contains(needle)) << needle;
}
