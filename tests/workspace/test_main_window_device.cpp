// The main window's device panel and commands as the administrator uses them: the panel shows the
// device record, saves it with a normalised whitelist or names the bad row, and duplicate and delete
// run from the window's own handlers with scripted questions.
#include "workspace/umain.h"

#include "forms/fformconfirm.h"
#include "forms/uprompt_script.h"
#include "workspace/uclaveedit.h"
#include "workspace_testutil.h"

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
