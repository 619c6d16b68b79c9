// The main window's device panel and commands as the administrator uses them: the panel shows the
// device record, saves it with a normalised whitelist or names the bad row, emits what it shows, and
// duplicate and delete run from the window's own handlers with scripted questions.
#include "workspace/umain.h"

#include "common/window_checks.h"
#include "confirm_answers.h"
#include "forms/fformconfirm.h"
#include "forms/uprompt_script.h"
#include "link/udeployemit.h"
#include "vault/phone_side.h"
#include "workspace/uclaveedit.h"
#include "workspace_testutil.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace wstest;

namespace {
QStringList macCells(const TFormMain& m) {
    QStringList out;
    for (int r = 0; r < m.gridMacAutorizadas->rowCount(); ++r)
        out << m.gridMacAutorizadas->item(r, 0)->text() + QLatin1Char('|') +
                   m.gridMacAutorizadas->item(r, 1)->text();
    return out;
}
} // namespace

TEST(MainWindowDevice, PanelShowsSavesAndRefusesTheRecord) {
    QTemporaryDir dir;
    VaultCloser closer;
    createVault(dir);
    QString err;
    TDispositivoRec d;
    ASSERT_TRUE(Vault.LoadDispositivo(d, err));
    d.Nombre = S("Móvil de Ana");
    d.MacAutorizadas = S("aa-bb-cc-dd-ee-01; basura");
    ASSERT_TRUE(Vault.SaveDispositivo(d, err));

    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    m.show();
    EXPECT_EQ(m.edtUuid->text(), d.Uuid);
    EXPECT_EQ(m.edtUuid->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(m.edtUuid->isReadOnly());
    EXPECT_EQ(m.edtNombre->text(), S("Móvil de Ana"));
    EXPECT_EQ(m.lblDbVersion->text(), S("23"));
    EXPECT_EQ(m.lblPairConfirm->text(), S("No confirmado"));
    EXPECT_FALSE(m.btnEmitir->isEnabled());
    EXPECT_EQ(m.btnEmitir->toolTip(), S("Debe emparejar el dispositivo previamente"));
    EXPECT_TRUE(m.windowTitle().endsWith(S(" — Móvil de Ana")));
    EXPECT_EQ(macCells(m), QStringList{S("1|AA:BB:CC:DD:EE:01")});

    // Reveal and mask the identifier.
    m.btnShowUuid->click();
    EXPECT_EQ(m.edtUuid->echoMode(), QLineEdit::Normal);
    m.btnShowUuid->click();
    EXPECT_EQ(m.edtUuid->echoMode(), QLineEdit::Password);

    // Add two addresses, one typed loosely; save after the question.
    m.btnAddMac->click();
    m.gridMacAutorizadas->item(1, 1)->setText(S("  aa:bb:cc:dd:ee:02 "));
    m.btnAddMac->click();
    EXPECT_EQ(m.gridMacAutorizadas->currentRow(), 2);
    m.edtNombre->setText(S("  Móvil nuevo "));
    m.chkAnadir->setChecked(true);
    prompt.AnswerDialog([](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), S("Guardar"));
        EXPECT_EQ(qobject_cast<TFormConfirm*>(dlg)->lblMensaje->text(),
                  S("¿Desea guardar los datos del dispositivo?"));
        return int(mrOk);
    });
    prompt.AnswerMessage(mrOk);
    m.btnGuardarDisp->click();
    EXPECT_EQ(prompt.Messages.last().Message, S("Base de datos guardada correctamente."));
    ASSERT_TRUE(Vault.LoadDispositivo(d, err));
    EXPECT_EQ(d.Nombre, S("Móvil nuevo"));
    EXPECT_TRUE(d.PermiteAnadirClaves);
    EXPECT_EQ(d.MacAutorizadas, S("AA:BB:CC:DD:EE:01,AA:BB:CC:DD:EE:02"));
    EXPECT_EQ(macCells(m), (QStringList{S("1|AA:BB:CC:DD:EE:01"), S("2|AA:BB:CC:DD:EE:02")}));
    EXPECT_EQ(m.edtNombre->text(), S("Móvil nuevo"));

    // A duplicate typed in another form: refused on its row, which gets selected; nothing stored,
    // the typed text kept.
    m.btnAddMac->click();
    m.gridMacAutorizadas->item(2, 1)->setText(S("aabbccddee01"));
    m.edtNombre->setText(S("No guardado"));
    prompt.AnswerDialog(int(mrOk));
    prompt.AnswerMessage(mrOk);
    m.btnGuardarDisp->click();
    EXPECT_EQ(prompt.Messages.last().Message, S("MAC duplicada (fila 3): AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(m.gridMacAutorizadas->currentRow(), 2);
    EXPECT_EQ(m.gridMacAutorizadas->currentColumn(), 1);
    EXPECT_EQ(m.gridMacAutorizadas->item(2, 1)->text(), S("aabbccddee01"));
    EXPECT_EQ(m.edtNombre->text(), S("No guardado"));
    ASSERT_TRUE(Vault.LoadDispositivo(d, err));
    EXPECT_EQ(d.Nombre, S("Móvil nuevo"));

    // Removing the selected row renumbers the rest.
    m.gridMacAutorizadas->setCurrentCell(0, 1);
    m.btnDelMac->click();
    EXPECT_EQ(macCells(m), (QStringList{S("1|AA:BB:CC:DD:EE:02"), S("2|aabbccddee01")}));

    // Declining the question saves nothing.
    prompt.AnswerDialog(int(mrCancel));
    m.btnGuardarDisp->click();
    ASSERT_TRUE(Vault.LoadDispositivo(d, err));
    EXPECT_EQ(d.MacAutorizadas, S("AA:BB:CC:DD:EE:01,AA:BB:CC:DD:EE:02"));

    // Pairing (outside the dialog) and a reload through the pairing command's path.
    QString qr;
    ASSERT_TRUE(Vault.ConfigurePairing(S("123456"), 60, qr, err));
    prompt.AnswerDialog([](QDialog* dlg) {
        EXPECT_EQ(OvClassNameOf(dlg), S("TFormPairing"));
        dlg->findChild<QPlainTextEdit*>(S("memoPairNotas"))->setPlainText(S("nota"));
        dlg->findChild<QPushButton*>(S("btSalir"))->click();
        return -1;
    });
    m.btnEmparejar->click();
    EXPECT_TRUE(m.btnEmitir->isEnabled());
    EXPECT_EQ(m.lblPairConfirm->text(), S("No confirmado"));
    prompt.AnswerDialog(int(mrOk)); // the close question
    m.reject();
}

// Enter in the panel's single-line edits moves on to the next field, as in every window (past the
// identifier's show and pair buttons), with either Enter key, and starts no command.
TEST(MainWindowDevice, EnterInThePanelsEditsMovesOnToTheNextField) {
    QTemporaryDir dir;
    VaultCloser closer;
    createVault(dir);
    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    m.show();
    ASSERT_TRUE(wincheck::activate(&m));
    const std::pair<QLineEdit*, QWidget*> steps[] = {
        {m.edtUuid, m.edtNombre}, {m.edtNombre, m.edtUsuario}, {m.edtUsuario, m.memoNotas}};
    for (const auto& [e, next] : steps) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            e->setFocus();
            QTest::keyClick(e, key);
            EXPECT_EQ(m.focusWidget(), next) << s(e->objectName()) << " " << key;
        }
    }
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
    prompt.AnswerDialog(int(mrOk)); // the close question
    m.reject();
}

TEST(MainWindowDevice, DuplicateAndDeleteFromTheWindow) {
    QTemporaryDir dir;
    VaultCloser closer;
    createVault(dir);
    const qint64 root = rootId();
    const qint64 g = addGrupo(root, S("Trabajo"));
    const qint64 banco = addClave(g, S("Banco"), S("ana"));
    addClave(g, S("Correo"), S("ana"));

    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    m.show();
    // Select "Banco" and duplicate it: the copy is selected afterwards.
    const int row = m.Browser().FindRow(bkClave, banco);
    ASSERT_GE(row, 0);
    m.SelectRow(row);
    // The key-entry editor opens on the copy; accepting it saves it.
    prompt.AnswerDialog([](QDialog* dlg) {
        auto* f = qobject_cast<TFormClaveEdit*>(dlg);
        EXPECT_TRUE(f);
        if (f) f->btAceptar->click();
        return -1;
    });
    m.miDuplicar->trigger();
    TBrowserItem it;
    ASSERT_TRUE(m.SelectedItem(it));
    EXPECT_EQ(it.Kind, bkClave);
    EXPECT_NE(it.Id, banco);
    EXPECT_EQ(it.Titulo, S("Banco"));
    EXPECT_EQ(m.grid->model()->rowCount(), 5); // root, group, the two entries and the copy

    // Delete the copy after the question.
    prompt.AnswerDialog(int(mrOk));
    m.btnDel->click();
    EXPECT_EQ(m.grid->model()->rowCount(), 4);
    QString err;
    TClaveRec gone;
    EXPECT_FALSE(Vault.GetClave(it.Id, gone, err));

    // Delete the group with its content, after its own question.
    m.SelectRow(m.Browser().FindRow(bkGrupo, g));
    prompt.AnswerDialog([](QDialog* dlg) {
        EXPECT_EQ(qobject_cast<TFormConfirm*>(dlg)->lblMensaje->text(),
                  S("¿Eliminar el grupo «Trabajo» y todo su contenido?"));
        return int(mrOk);
    });
    m.btnDel->click();
    EXPECT_EQ(m.grid->model()->rowCount(), 1);
    prompt.AnswerDialog(int(mrOk)); // the close question
    m.reject();
    EXPECT_EQ(prompt.Unanswered, 0);
}

// ---- Emitting while the panel holds what the administrator typed ----

namespace {

struct EmitCase {
    const char* what;
    const char* mac; // typed into a new whitelist row with the other edits; null: nothing typed
    Qt::Key key;     // the answer to the question about the panel
    bool emitted;
    const char* message; // said instead of the emission
};

void PrintTo(const EmitCase& c, std::ostream* os) {
    *os << c.what;
}

// A paired vault with one key entry, whose device record allows backups and one dongle.
class MainWindowEmitting : public ::testing::TestWithParam<EmitCase> {
protected:
    void SetUp() override {
        createVault(dir);
        QString err, qr;
        ASSERT_TRUE(Vault.ConfigurePairing(S("123456"), 60, qr, err)) << s(err);
        TDispositivoRec d;
        ASSERT_TRUE(Vault.LoadDispositivo(d, err)) << s(err);
        d.Nombre = S("Móvil de Ana");
        d.PermiteEdicion = false;
        d.PermiteBackup = true;
        d.MacAutorizadas = S("AA:BB:CC:DD:EE:01");
        ASSERT_TRUE(Vault.SaveDispositivo(d, err)) << s(err);
        addClave(rootId(), S("Banco"), S("ana"));
        m = std::make_unique<TFormMain>();
        ASSERT_TRUE(m->VaultReady());
        m->show();
        ASSERT_TRUE(m->btnEmitir->isEnabled());
    }
    void TearDown() override {
        m.reset();
        Vault.CloseVault();
    }
    TDispositivoRec device() {
        QString err;
        TDispositivoRec d;
        EXPECT_TRUE(Vault.LoadDispositivo(d, err)) << s(err);
        return d;
    }

    QTemporaryDir dir;
    VaultCloser closer;
    TOvScriptedPrompt prompt;
    std::unique_ptr<TFormMain> m;
    Seen seen;
};

} // namespace

TEST_P(MainWindowEmitting, ThePhoneGetsWhatThePanelShows) {
    const EmitCase& c = GetParam();
    if (c.mac) {
        m->edtNombre->setText(S("  Móvil nuevo "));
        m->chkEdicion->setChecked(true);
        m->chkBackup->setChecked(false);
        m->btnAddMac->click();
        m->gridMacAutorizadas->item(1, 1)->setText(S(c.mac));
        prompt.AnswerDialog(press(c.key, seen));
    }
    const QStringList typedMacs = m->MacGridCells();
    const QString file = dir.filePath("para-ana.zandor");
    if (c.emitted) {
        prompt.AnswerDialog(
            [](QDialog* d) { return Expected<TFormDeployEmit>(d) ? int(mrOk) : int(mrCancel); });
        prompt.AnswerFile(file);
        prompt.AnswerMessage(mrOk);
    }
    if (c.message) prompt.AnswerMessage(mrOk);
    m->btnEmitir->click();

    if (c.mac) {
        ASSERT_EQ(seen.Messages.size(), 1);
        EXPECT_EQ(
            seen.Messages[0],
            S("Los datos del dispositivo escritos en el panel no están guardados. Se guardarán antes de "
              "emitir el fichero de despliegue, para que el móvil reciba los que muestra la ventana."));
        EXPECT_EQ(seen.Ok[0], S("&Guardar y emitir"));
    }
    EXPECT_EQ(QFileInfo::exists(file), c.emitted);
    EXPECT_EQ(prompt.Unanswered, 0);
    if (!c.emitted) {
        // Nothing asked beyond the question, nothing stored, the panel as typed.
        EXPECT_EQ(prompt.Dialogs.size(), 1);
        EXPECT_TRUE(prompt.FileDialogs.isEmpty());
        if (c.message) {
            ASSERT_EQ(prompt.Messages.size(), 1);
            EXPECT_EQ(prompt.Messages[0].Message, S(c.message));
        } else {
            EXPECT_TRUE(prompt.Messages.isEmpty());
        }
        EXPECT_EQ(device().Nombre, S("Móvil de Ana"));
        EXPECT_EQ(m->edtNombre->text(), S("  Móvil nuevo "));
        EXPECT_EQ(m->MacGridCells(), typedMacs);
        return;
    }
    ASSERT_FALSE(prompt.Messages.isEmpty());
    EXPECT_TRUE(prompt.Messages.last().Message.startsWith(S("Fichero guardado.")))
        << s(prompt.Messages.last().Message);
    const TDispositivoRec d = device();
    const zmtest::PhoneResult phone =
        zmtest::runPhoneSide({"deploy", file, QString::fromLatin1(d.LinkSecret.toHex()), d.Uuid});
    ASSERT_TRUE(phone.ok) << s(phone.error);
    const QJsonObject doc = QJsonDocument::fromJson(phone.plaintext).object();
    QStringList macs;
    for (const QJsonValue& v : doc.value("macAutorizadas").toArray())
        macs << v.toString();
    if (c.mac) {
        EXPECT_EQ(doc.value("dispositivoNombre").toString(), S("Móvil nuevo"));
        EXPECT_TRUE(doc.value("permiteEdicion").toBool());
        EXPECT_FALSE(doc.value("permiteBackup").toBool());
        EXPECT_EQ(macs, (QStringList{S("AA:BB:CC:DD:EE:01"), S("AA:BB:CC:DD:EE:02")}));
        // The panel shows the record as saved.
        EXPECT_EQ(m->edtNombre->text(), S("Móvil nuevo"));
        EXPECT_EQ(m->MacGridCells(), macs);
    } else {
        EXPECT_EQ(doc.value("dispositivoNombre").toString(), S("Móvil de Ana"));
        EXPECT_FALSE(doc.value("permiteEdicion").toBool());
        EXPECT_TRUE(doc.value("permiteBackup").toBool());
        EXPECT_EQ(macs, QStringList{S("AA:BB:CC:DD:EE:01")});
    }
    EXPECT_EQ(doc.value("claves").toArray().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowEmitting,
    ::testing::Values(EmitCase{"Enter saves and emits the typed policies", " aa-bb-cc-dd-ee-02",
                               Qt::Key_Return, true, nullptr},
                      EmitCase{"a bad address emits nothing", "xx", Qt::Key_Return, false,
                               "No se ha emitido el despliegue porque los datos del dispositivo no se "
                               "pudieron guardar: MAC Bluetooth no válida (fila 2): xx"},
                      EmitCase{"Esc emits nothing", "aa-bb-cc-dd-ee-02", Qt::Key_Escape, false, nullptr},
                      EmitCase{"an untouched panel emits at once", nullptr, Qt::Key_Return, true, nullptr}),
    [](const ::testing::TestParamInfo<EmitCase>& info) { return std::to_string(info.index); });
