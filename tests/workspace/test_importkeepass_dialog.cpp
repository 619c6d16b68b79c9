// Importing through the KeePass import dialog: a KDBX file made by another program goes into a vault
// group and reads back from the vault file; a failed import keeps the tree for another try; the
// window's whole run from the file dialog to the summary.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "common/window_checks.h"
#include "forms/fformconfirm.h"
#include "workspace/uimportkeepass.h"
#include "workspace/workspace_testutil.h"

using wstest::S;
using wstest::s;

namespace {

// Paths here are resolved under the keepass/ fixture folder through wstest::Fixture.
QString fixture(const char* name) {
    return wstest::Fixture("keepass/", name);
}

// Titles to records, for reading a vault back.
template <typename L> auto byTitle(const L& list) {
    // Keyed on Titulo; QHash::insert replaces an earlier record with the same title, so each
    // lookup yields one record per title.
    QHash<QString, typename L::value_type> out;
    for (const auto& r : list)
        out.insert(r.Titulo, r);
    return out;
}

// Opens the KDBX file in two steps: StartKdbxOpen starts the job that runs the open on a worker,
// and AdoptKdbxResult takes its result into the logic. The helper uses EXPECT, since ASSERT cannot
// be used in a function that returns a value, and returns the outcome so the caller can ASSERT on
// it.
bool LoadKdbx(TImportKeePassLogic& logic, const QString& file, const QString& password) {
    std::shared_ptr<TKdbxOpenJob> job = logic.StartKdbxOpen(file, password, {});
    // The 60000 ms bound keeps an open that never ends from hanging the whole run.
    EXPECT_TRUE(job->WaitFor(60000));
    QString err;
    // On failure err carries the reason, which is printed with the failed expectation.
    const bool ok = logic.AdoptKdbxResult(*job, file, err);
    EXPECT_TRUE(ok) << s(err);
    return ok;
}

} // namespace

// The import goes under a fresh group "Importado" rather than the root, so every parent link can
// be checked against target.Id.
TEST(ImportKeePassDialogImport, AKdbxFileOfAnotherProgramGoesIntoAVaultGroupInOneWriteAndReadsBack) {
    wstest::TempVault v;
    QString err;
    TGrupoRec target = NewGrupoRec();
    target.Titulo = QStringLiteral("Importado");
    target.IdPadre = v.rootId;
    // The target group has to exist in the vault before SetParentGrupoId points the import at it.
    ASSERT_TRUE(v.db.InsertGrupo(target, err)) << s(err);

    TImportKeePassLogic logic(v.db);
    logic.SetParentGrupoId(target.Id);
    ASSERT_TRUE(LoadKdbx(logic, fixture("fixture.kdbx"), QStringLiteral("zandor-test")));
    // Every node is marked, yet Vieja and Borrada are still absent afterwards, so marking
    // everything does not bring the recycle bin in.
    logic.MarkAllNodes(true);
    int pumps = 0;
    // Snapshot of the write counter: a difference of exactly 1 afterwards shows the whole import
    // reached the vault file in a single write.
    const int writesBefore = v.db.VaultFileWriteCount();
    QString message;
    // false asks for a full import, not update-only. The callback is counted so the test can see
    // that it was called at least once while the import ran.
    ASSERT_TRUE(logic.RunImport(
        false, [&] { ++pumps; }, message))
        << s(message);
    // Six groups and five entries are new and none are updated, since the vault held only the
    // target before.
    EXPECT_EQ(
        message,
        S("Importación terminada: 6 grupo(s) nuevos, 0 actualizados; 5 clave(s) nuevas, 0 actualizadas."));
    EXPECT_EQ(v.db.VaultFileWriteCount() - writesBefore, 1);
    EXPECT_GE(pumps, 1);
    // Once RunImport returns, the vault keeps no busy pulse pointing back into the import.
    EXPECT_FALSE(v.db.OnBusyPulse()); // the dialog's pulse is gone again

    // From the file.
    v.db.CloseVault();
    // Closing and reopening makes the checks below read what was written to the file, not what
    // stayed in memory.
    ASSERT_TRUE(v.db.OpenVault(v.path, v.password, err)) << s(err);
    TGrupoList grupos;
    TClaveList claves;
    ASSERT_TRUE(v.db.LoadAllGrupos(grupos, err)) << s(err);
    ASSERT_TRUE(v.db.LoadClaves(claves, err)) << s(err);
    const auto g = byTitle(grupos);
    const auto c = byTitle(claves);
    // Top-level KeePass groups hang from target, and nesting is kept: Correo sits under Internet,
    // and Nivel 3 under Nivel 2 under Nivel 1.
    EXPECT_EQ(g.value(S("Internet")).IdPadre, target.Id);
    EXPECT_EQ(g.value(S("Correo")).IdPadre, g.value(S("Internet")).Id);
    EXPECT_EQ(g.value(S("Nivel 3")).IdPadre, g.value(S("Nivel 2")).Id);
    EXPECT_EQ(g.value(S("Nivel 2")).IdPadre, g.value(S("Nivel 1")).Id);
    EXPECT_EQ(g.value(S("Nivel 1")).IdPadre, target.Id);
    EXPECT_EQ(g.value(S("Internet")).Notas, S("Cuentas web"));
    EXPECT_FALSE(g.contains(S("Vieja"))); // the recycle bin stays behind

    // Five entries, with Borrada not among them.
    ASSERT_EQ(claves.size(), 5u);
    const TClaveRec gmail = c.value(S("Gmail"));
    EXPECT_EQ(gmail.GrupoId, g.value(S("Correo")).Id);
    EXPECT_EQ(gmail.Usuario, S("ana@example.com"));
    EXPECT_EQ(gmail.Clave, S("s3cr3t-Ñ"));
    EXPECT_EQ(gmail.Url, S("https://mail.example.com"));
    EXPECT_EQ(gmail.Notas, S("línea 1\nlínea 2"));
    // The OTP is stored as text; only its secret parameter is checked.
    EXPECT_TRUE(gmail.ClaveOtp.contains(S("secret=JBFHX9CSUMMI2IFV")));
    EXPECT_TRUE(IsFechaCaducada(gmail.FechaCaducidad) == false);
    // Both attachments come through in order: the named text file with its exact bytes, and a
    // second one of 1024 bytes.
    ASSERT_EQ(gmail.Adjuntos.size(), 2u);
    EXPECT_EQ(gmail.Adjuntos[0].Nombre, S("nota.txt"));
    EXPECT_EQ(gmail.Adjuntos[0].Datos, QByteArray("contenido de la nota\n"));
    EXPECT_EQ(gmail.Adjuntos[1].Datos.size(), 1024);
    EXPECT_EQ(c.value(S("Profunda")).GrupoId, g.value(S("Nivel 3")).Id);
    // Sin título is filed in target itself rather than in one of the imported groups.
    EXPECT_EQ(c.value(S("Sin título")).GrupoId, target.Id);
    EXPECT_FALSE(c.contains(S("Borrada")));
}

// Loads the XML fixture and selects row 0, then fails twice before a good import. The selection
// counts taken here must survive both failures.
TEST(ImportKeePassDialogImport, AFailedImportKeepsTheTreeAndItsSelectionForAnotherTry) {
    wstest::TempVault v;
    TImportKeePassLogic logic(v.db);
    QString err;
    ASSERT_TRUE(logic.LoadXmlFile(fixture("fixture-export.xml"), err)) << s(err);
    // TrySetSelected on row 0 checks it and, if it is a group, its subtree too.
    logic.TrySetSelected(0, true);
    const int grupos = logic.Tree().CountSelectedGrupos(), claves = logic.Tree().CountSelectedClaves();
    ASSERT_GT(claves, 0);

    QString message;
    logic.SetParentGrupoId(v.rootId);
    // Update-only on a vault that holds none of these entries has nothing to update, so it fails
    // with rsImportKeePassNoneUpdate.
    EXPECT_FALSE(logic.RunImport(true, {}, message)); // nothing of it is in the vault yet
    EXPECT_EQ(message, S(rsImportKeePassNoneUpdate));
    // Id 0 names no group, so the import stops with the invalid-target message.
    logic.SetParentGrupoId(0);
    EXPECT_FALSE(logic.RunImport(false, {}, message));
    EXPECT_EQ(message, S("Grupo destino no válido."));
    // Neither failure unloaded the file or touched the check boxes.
    EXPECT_TRUE(logic.Loaded());
    EXPECT_EQ(logic.Tree().CountSelectedGrupos(), grupos);
    EXPECT_EQ(logic.Tree().CountSelectedClaves(), claves);

    logic.SetParentGrupoId(v.rootId);
    // A full import writes the entries. An update-only run right after finds every selected entry
    // in the vault and reports claves of them.
    EXPECT_TRUE(logic.RunImport(false, {}, message)) << s(message);
    EXPECT_TRUE(logic.RunImport(true, {}, message)) << s(message);
    EXPECT_EQ(message, FormatTR(S(rsImportKeePassDoneUpdateOnly), claves));
}

// Runs ShowImportKeePassDialog against the global Vault. The scripted prompt drives each modal
// window from inside callbacks, so the whole session happens within the AnswerDialog lambdas.
TEST(ImportKeePassDialogFlow, FromTheFileDialogToTheSummaryAndAFailureThatKeepsTheDialogOpen) {
    TOvScriptedPrompt prompt;
    QTemporaryDir dir;
    QString err;
    ASSERT_TRUE(Vault.CreateVault(dir.filePath(QStringLiteral("v.zandordb")),
                                  QStringLiteral("vault-password-1"), {}, err))
        << s(err);
    qint64 rootId = 0;
    // The root group's id is handed to the dialog as the import target.
    ASSERT_TRUE(Vault.EnsureRootGrupo(rootId, err)) << s(err);

    QStringList shown;
    QString question;
    bool closeRefused = false;
    // This callback runs once the import dialog is shown, while ShowImportKeePassDialog is still
    // waiting on it.
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormImportKeePass*>(d);
        EXPECT_NE(f, nullptr);
        if (!f) return int(mrCancel);
        EXPECT_EQ(f->windowTitle(), S(rsImportKeePassCaption));
        // Each AnswerValidar queues the answer for the next message and collects its text in
        // shown. Here Cancel answers the message that Aceptar gives before any file is loaded.
        wstest::AnswerValidar(prompt, shown, mrCancel);
        f->btAceptar->click(); // nothing loaded yet

        // The file dialog returns the XML fixture; its load then raises the notice about the
        // attachments it refers to but does not carry.
        prompt.AnswerFile(fixture("fixture-export.xml"));
        wstest::AnswerValidar(prompt, shown); // the attachments it lacks
        f->edtFile->btnBrowse->click();
        EXPECT_TRUE(f->Logic().Loaded());
        f->chkSelectAll->click();
        EXPECT_EQ(f->chkSelectAll->checkState(), Qt::Checked);

        // The confirmation before the import is answered OK, and its text is kept for the check
        // after the dialog ends.
        prompt.AnswerDialog([&](QDialog* q) {
            if (auto* c = qobject_cast<TFormConfirm*>(q)) question = c->lblMensaje->text();
            return int(mrOk);
        });
        wstest::AnswerValidar(prompt, shown); // the summary
        // Aceptar starts the import without finishing it at once; the checks below run while it is
        // still busy.
        f->btAceptar->click();
        // Queued: the dialog is busy, and neither the close box nor Esc ends it meanwhile.
        EXPECT_TRUE(f->Logic().Busy());
        EXPECT_NE(f->ImportProgress(), nullptr);
        // Both a reject and Escape are tried during the import; closeRefused records whether the
        // window was still visible right after.
        f->reject();
        EXPECT_TRUE(f->DoEscapeKey()); // swallowed
        closeRefused = f->isVisible();
        // The window goes away on its own after the summary, and the callback waits for that.
        wstest::WaitUntil([&] { return !f->isVisible(); });
        return -1;
    });
    // The function reports true, since an import was done.
    EXPECT_TRUE(ShowImportKeePassDialog(rootId, nullptr));
    EXPECT_TRUE(closeRefused);
    // Three messages in order: nothing selected, the attachment notice, and the summary, with the
    // same counts as the KDBX import above.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], S(rsImportKeePassNone));
    EXPECT_TRUE(shown[1].startsWith(S("El XML declara 2 adjunto(s)"))) << s(shown[1]);
    EXPECT_EQ(
        shown[2],
        S("Importación terminada: 6 grupo(s) nuevos, 0 actualizados; 5 clave(s) nuevas, 0 actualizadas."));
    EXPECT_EQ(question, S("¿Importar 6 grupo(s) y 5 clave(s) al vault?\n") + S(rsImportKeePassConfirmNote));
    // Only one file dialog was opened, and it had the import's filter and title.
    ASSERT_EQ(prompt.FileDialogs.size(), 1);
    EXPECT_EQ(prompt.FileDialogs[0].Filter, S(rsImportKeePassFilter));
    EXPECT_EQ(prompt.FileDialogs[0].Title, S(rsImportKeePassFile));
    TClaveList claves;
    ASSERT_TRUE(Vault.LoadClaves(claves, err));
    EXPECT_EQ(claves.size(), 5u);

    // An import that fails shows why and leaves the dialog open with its selection.
    shown.clear();
    // Stays -1 if the callback never reaches the count.
    int selectedAfter = -1;
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormImportKeePass*>(d);
        if (!f) return int(mrCancel);
        // Typed, then the field is left.
        f->edtFile->edit->setText(fixture("fixture-export.xml"));
        wstest::AnswerValidar(prompt, shown);
        Q_EMIT f->edtFile->edit->editingFinished();
        // shown ends with two messages, the notice and the import error. A reload on this second
        // signal would have added a second notice.
        Q_EMIT f->edtFile->edit->editingFinished(); // left again without a change: no reload
        f->Logic().MarkAllNodes(true);
        // The confirmation is answered OK and the error that follows with Cancel.
        prompt.AnswerDialog(int(mrOk));
        wstest::AnswerValidar(prompt, shown, mrCancel);
        f->btAceptar->click();
        // The failed import still goes through its busy phase; the test waits for it to end before
        // checking the window.
        wstest::WaitUntil([&] { return !f->Logic().Busy(); });
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->btAceptar->isEnabled());
        selectedAfter = f->Logic().Tree().CountSelectedClaves();
        f->btCancelar->click();
        return -1;
    });
    // Target 0 makes the import fail, so the dialog, closed with Cancelar, reports false.
    EXPECT_FALSE(ShowImportKeePassDialog(0, nullptr));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], S("Grupo destino no válido."));
    // All five entries are still selected after the failure.
    EXPECT_EQ(selectedAfter, 5);
    // Every scripted answer was used.
    EXPECT_EQ(prompt.Unanswered, 0);
    Vault.CloseVault();
}

// Works on a visible form with a real grid model, so clicks and keys go through Qt.
TEST(ImportKeePassDialogGrid, TheGridShowsTheRowsAndItsBoxesCheckSubtrees) {
    wstest::TempVault v;
    TFormImportKeePass f(nullptr, &v.db);
    f.show();
    TOvScriptedPrompt prompt;
    // Loading the XML raises the attachment notice; OK answers it.
    prompt.AnswerDialog(int(mrOk)); // the attachment notice
    f.LoadFile(fixture("fixture-export.xml"));
    TImportKeePassGridModel& m = *f.gridModel;
    // The model has one row per visible logic row.
    ASSERT_EQ(m.rowCount(), f.Logic().RowCount());
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), S("Título"));
    EXPECT_EQ(m.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), S("URL"));
    int grupo = -1;
    // The first row whose node has children is a group that can be checked and collapsed.
    for (int r = 0; r < m.rowCount() && grupo < 0; ++r)
        if (TImportKeePassLogic::HasChildren(f.Logic().NodeAtRow(r))) grupo = r;
    ASSERT_GE(grupo, 0);
    // Group rows show their title in bold; only column 0 carries a check box.
    EXPECT_TRUE(m.data(m.index(grupo, 1), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(m.data(m.index(grupo, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(m.flags(m.index(grupo, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m.flags(m.index(grupo, 1)) & Qt::ItemIsUserCheckable);

    // Space on the row, from any column, sets its box and the boxes of the rows below it.
    f.grid->setCurrentIndex(m.index(grupo, 2));
    QTest::keyClick(f.grid, Qt::Key_Space);
    EXPECT_EQ(m.data(m.index(grupo, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Row grupo + 1 is the group's first child, listed right below it while the group is open.
    EXPECT_EQ(m.data(m.index(grupo + 1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The box is partial because the group's subtree holds only some of the file's entries.
    EXPECT_EQ(f.chkSelectAll->checkState(), Qt::PartiallyChecked);
    // Clicking a partial box checks every row; a second click clears them all, groups included.
    f.chkSelectAll->click();
    EXPECT_EQ(f.chkSelectAll->checkState(), Qt::Checked);
    f.chkSelectAll->click();
    EXPECT_EQ(f.chkSelectAll->checkState(), Qt::Unchecked);
    EXPECT_EQ(f.Logic().Tree().CountSelectedGrupos(), 0);

    // A double click closes the group; its row stays selected.
    const int before = m.rowCount();
    // The form's toggle collapses the group, so the rows of its subtree are hidden and the count
    // drops.
    f.ToggleRowExpanded(grupo);
    EXPECT_LT(m.rowCount(), before);
    EXPECT_EQ(f.grid->currentIndex().row(), grupo);
    // The title cell now carries the collapsed marker.
    EXPECT_TRUE(m.data(m.index(grupo, 1), Qt::DisplayRole).toString().contains(S("▸ ")));
}

// Once a file the administrator asked for is loaded, the focus is on its list, with a row to act
// on; a file that cannot be read leaves it where the administrator asked from. It is never on
// Cancelar, so the next Enter does not close the window and drop what was loaded.
TEST(ImportKeePassDialogKeys, AfterALoadTheFocusIsOnTheLoadedList) {
    wstest::TempVault v;
    QTemporaryDir dir;
    // The file holds only opening tags, so the XML parser rejects it.
    const QString broken = dir.filePath(S("roto.xml"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<KeePassFile><Root>");
    }
    // Each case loads a file one way and says whether the load succeeds and which widget, by
    // object name, has focus afterwards.
    struct TCase {
        const char* Name;
        std::function<void(TFormImportKeePass&, TOvScriptedPrompt&)> Load;
        bool Loads;
        const char* Focus; // afterwards
    };
    // Focus comes first, as Tab would give it, so the key reaches the widget the way a user's
    // press would.
    auto press = [](QWidget* w, Qt::Key k) {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, k);
    };
    const TCase cases[] = {
        {"XML chosen in the file dialog",
         [&](TFormImportKeePass& f, TOvScriptedPrompt& prompt) {
             prompt.AnswerFile(fixture("fixture-export.xml"));
             press(f.edtFile->btnBrowse, Qt::Key_Return);
         },
         true, "grid"},
        {"XML typed, then Enter",
         [&](TFormImportKeePass& f, TOvScriptedPrompt&) {
             f.edtFile->edit->setText(fixture("fixture-export.xml"));
             press(f.edtFile->edit, Qt::Key_Return);
         },
         true, "grid"},
        {"KDBX opened with its button",
         [&](TFormImportKeePass& f, TOvScriptedPrompt&) {
             // Here the button, not the field, starts the open, with file and password already
             // filled in.
             f.edtFile->SetFileName(fixture("fixture.kdbx"));
             f.edtPassword->setText(S("zandor-test"));
             press(f.btnOpenKdbx, Qt::Key_Return);
         },
         true, "grid"},
        {"XML that cannot be read",
         [&](TFormImportKeePass& f, TOvScriptedPrompt& prompt) {
             prompt.AnswerFile(broken);
             press(f.edtFile->btnBrowse, Qt::Key_Return);
         },
         false, "btnBrowse"},
    };
    // Each case uses a fresh form and prompt, so no focus or load carries over.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOvScriptedPrompt prompt;
        prompt.DefaultDialogResult = mrOk; // the notice or the error after the load
        TFormImportKeePass f(nullptr, &v.db);
        f.show();
        // The form has to be the active window for focus and keys to reach it.
        ASSERT_TRUE(wincheck::activate(&f));
        c.Load(f, prompt);
        // The KDBX case opens on a worker, so the test waits for the busy state to end.
        ASSERT_TRUE(wstest::WaitUntil([&] { return !f.Logic().Busy(); }));
        EXPECT_EQ(f.Logic().Loaded(), c.Loads);
        // The message over the window has gone: the window is the active one again.
        ASSERT_TRUE(wincheck::activate(&f));
        // nameOf yields the object name, which is compared with the case's expected widget.
        EXPECT_EQ(wincheck::nameOf(f.focusWidget()), S(c.Focus));
        // After a load the grid has a current row, the first one.
        if (c.Loads) EXPECT_EQ(f.grid->currentIndex().row(), 0);
        // Enter on whatever has focus, or on the form if nothing does, must leave the window open
        // and its load in place.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f, Qt::Key_Return);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.Logic().Loaded(), c.Loads);
        // Closes the form before the next case builds another.
        f.done(mrCancel);
    }
}
