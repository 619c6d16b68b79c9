// The main window's wiring and the window loop between the start form and the main window, with
// scripted prompts and a real vault.
#include "appsvc/ovapp.h"
#include "forms/uclipboard.h"
#include "forms/ufilenameedit.h"
#include "forms/uprompt_script.h"
#include "workspace/uapplock.h"
#include "workspace/uclavesearch.h"
#include "workspace/uhelp.h"
#include "workspace/umain.h"
#include "workspace/usplash.h"
#include "workspace/uzandormanager.h"
#include "workspace_testutil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace wstest;

namespace {

const QString kRaiz = QString::fromUtf8(C_ROOT_GROUP_TITLE);

// A start form that opens the vault at path, or leaves (empty path).
TOvScriptedPrompt::TDialogScript startForm(const QString& path) {
    return [path](QDialog* d) {
        auto* f = qobject_cast<TFormVaultStart*>(d);
        EXPECT_NE(f, nullptr);
        if (!f || path.isEmpty()) return int(mrCancel);
        f->SetCreateMode(false);
        f->edtPath->SetFileName(path);
        f->edtPass1->setText(kPw);
        f->btnOk->click();
        return -1;
    };
}

QStringList dialogClasses(const TOvScriptedPrompt& p) {
    QStringList out;
    for (const auto& d : p.Dialogs)
        out << d.ClassName;
    return out;
}

// A vault with a group and two entries, closed again.
QString makeVault(const QTemporaryDir& dir) {
    const QString path = createVault(dir);
    const qint64 g = addGrupo(rootId(), QStringLiteral("Correo"));
    addClave(g, QStringLiteral("Gmail"), QStringLiteral("ana@example.org"));
    addClave(g, QStringLiteral("Outlook"));
    Vault.CloseVault();
    return path;
}

} // namespace

TEST(WindowLoop, LeavingTheStartFormEndsTheProgram) {
    TOvScriptedPrompt prompt;
    VaultCloser closer;
    prompt.AnswerDialog(startForm({}));
    RunWindowLoop();
    EXPECT_EQ(dialogClasses(prompt), QStringList{QStringLiteral("TFormVaultStart")});
    EXPECT_EQ(FormMain, nullptr);
    EXPECT_FALSE(Vault.IsOpen());
}

TEST(WindowLoop, TheProgramEndsWithItsApplicationObjectFreed) {
    TOvScriptedPrompt prompt;
    VaultCloser closer;
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_NE(OvAppInstance, nullptr);
        EXPECT_EQ(StartupSplash(), nullptr); // hidden while the start form is open
        EXPECT_FALSE(d->windowIcon().isNull());
        return startForm({})(d);
    });
    EXPECT_EQ(RunZandorManager(), 0);
    EXPECT_EQ(dialogClasses(prompt), QStringList{QStringLiteral("TFormVaultStart")});
    EXPECT_EQ(OvAppInstance, nullptr);
    EXPECT_EQ(StartupSplash(), nullptr);
    EXPECT_EQ(OvFormHelpHandler, &HandleHelpKeyForForm);
    OvFormHelpHandler = nullptr;
    OvClipboardFreeGuard();
}

TEST(WindowLoop, ClosingTheMainWindowAsksAndReturnsToTheStartForm) {
    QTemporaryDir dir;
    VaultCloser closer;
    const QString path = makeVault(dir);
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog(startForm(path));
    prompt.AnswerDialog([&](QDialog* d) {
        auto* m = qobject_cast<TFormMain*>(d);
        EXPECT_EQ(m, FormMain);
        EXPECT_TRUE(m->VaultReady());
        EXPECT_EQ(m->grid->model()->rowCount(), 4);
        // Declining the question keeps the window and the vault.
        prompt.AnswerDialog(mrCancel);
        m->btnFinalizar->click();
        EXPECT_TRUE(m->isVisible());
        EXPECT_TRUE(Vault.IsOpen());
        prompt.AnswerDialog(mrOk);
        m->close(); // the close box asks the same question
        EXPECT_FALSE(m->isVisible());
        // Answers are taken in order: the next start form's comes after the questions above.
        prompt.AnswerDialog([](QDialog* d) {
            EXPECT_FALSE(Vault.IsOpen()); // the vault was closed with the main window
            return startForm({})(d);
        });
        return -1;
    });
    RunWindowLoop();
    EXPECT_EQ(dialogClasses(prompt), (QStringList{"TFormVaultStart", "TFormConfirm", "TFormConfirm",
                                                  "TFormMain", "TFormVaultStart"}));
    EXPECT_EQ(prompt.Dialogs[1].Title, QStringLiteral("Salir"));
    EXPECT_EQ(FormMain, nullptr);
    EXPECT_FALSE(Vault.IsOpen());
}

TEST(WindowLoop, AMainWindowThatCannotLoadReturnsToTheStartForm) {
    QTemporaryDir dir;
    VaultCloser closer;
    const QString path = makeVault(dir);
    // The device row is gone: the main window cannot load.
    QString err;
    ASSERT_TRUE(Vault.OpenVault(path, kPw, err)) << s(err);
    ASSERT_TRUE(Vault.RunOp(err, [](QString&) {
        Vault.Conn().exec(QStringLiteral("DELETE FROM dispositivo"));
        return true;
    })) << s(err);
    Vault.CloseVault();

    TOvScriptedPrompt prompt;
    prompt.AnswerDialog(startForm(path));
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_FALSE(Vault.IsOpen());
        return startForm({})(d);
    });
    RunWindowLoop();
    EXPECT_EQ(dialogClasses(prompt), (QStringList{"TFormVaultStart", "TFormVaultStart"}));
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, QStringLiteral("Falta fila de dispositivo."));
    EXPECT_FALSE(Vault.IsOpen());
}

TEST(MainWindow, KeyboardAndMouseDriveTheTree) {
    QTemporaryDir dir;
    VaultCloser closer;
    const QString path = makeVault(dir);
    QString err;
    ASSERT_TRUE(Vault.OpenVault(path, kPw, err)) << s(err);
    TOvScriptedPrompt prompt;
    TFormMain m;
    ASSERT_TRUE(m.VaultReady());
    m.show();
    QTableView* grid = m.grid;
    EXPECT_TRUE(m.windowTitle().contains(path)) << s(m.windowTitle()); // no device name yet: the path
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(m.lblPath->text(), "Árbol: " + kRaiz);

    // Down to the group; Space collapses it, Enter opens it again.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(m.lblPath->text(), "Árbol: " + kRaiz + " / Correo");
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(grid->model()->index(1, 0).data().toString(), QStringLiteral("[+]"));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(grid->model()->rowCount(), 4);

    // A click on the marker toggles too.
    const QRect marker = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, marker.center());
    EXPECT_EQ(grid->model()->rowCount(), 2);

    // "Contraer" and "Expandir".
    m.btnExpandAll->click();
    EXPECT_EQ(grid->model()->rowCount(), 4);
    m.btnCollapseAll->click();
    EXPECT_EQ(grid->model()->rowCount(), 2);

    // Enter in the search edit searches; the chosen entry is revealed and selected.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormClaveSearch*>(d);
        f->grid->selectRow(0);
        f->btAceptar->click();
        return -1;
    });
    m.edtBuscar->setText(QStringLiteral("ana@"));
    m.edtBuscar->setFocus();
    QTest::keyClick(m.edtBuscar, Qt::Key_Return);
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_EQ(m.lblPath->text(), "Árbol: " + kRaiz + " / Correo / Gmail");
    EXPECT_EQ(grid->model()->index(2, bcUsuario).data().toString(), QStringLiteral("ana@example.org"));

    // The group rows are drawn navy and bold.
    const QModelIndex groupCell = grid->model()->index(1, bcTitulo);
    EXPECT_TRUE(groupCell.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(groupCell.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 128));
    EXPECT_EQ(grid->model()->headerData(bcTitulo, Qt::Horizontal).toString(), QStringLiteral("Título"));

    // Leaving without the question (it was answered for the window already).
    prompt.AnswerDialog(mrOk);
    m.close();
    EXPECT_TRUE(m.ReopenSelector());
}
