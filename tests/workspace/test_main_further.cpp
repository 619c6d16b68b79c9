// The main window's buttons that open other windows (favourites, KeePass import, settings, about
// box), driven through scripted prompts over a real vault.
#include "appsvc/fformovacercade.h"
#include "appsvc/uappzandor.h"
#include "base/uconfig.h"
#include "common/testutil.h"
#include "forms/fformconfirm.h"
#include "interchange/uvaultxml_export.h"
#include "workspace/uajustes.h"
#include "workspace/ufavoritos.h"
#include "workspace/uimportkeepass.h"
#include "workspace/umain.h"
#include "workspace_testutil.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace wstest;

namespace {

// The message expected from both favourites and the KeePass import when no vault is open.
const QString kNoVault = QStringLiteral("No hay base de datos abierta.");

// Opens a new vault with a group "Correo" holding one entry, and the main window over it.
struct MainFixture {
    // The members are destroyed in reverse order, so the main window goes first and the temporary
    // directory last. The destructor also closes main before any member is destroyed.
    QTemporaryDir dir;
    VaultCloser closer;
    TOvScriptedPrompt prompt;
    qint64 correo = 0;
    std::unique_ptr<TFormMain> main;

    // An empty deviceName leaves the device record as the new vault created it.
    explicit MainFixture(const QString& deviceName = {}) {
        createVault(dir);
        correo = addGrupo(rootId(), QStringLiteral("Correo"));
        addClave(correo, QStringLiteral("Outlook"), QStringLiteral("ana"));
        if (!deviceName.isEmpty()) setDeviceName(deviceName);
    }
    // The window is built only when the test asks for it, so a test can change the vault first. It
    // must find that vault already open.
    TFormMain& open() {
        main = std::make_unique<TFormMain>();
        EXPECT_TRUE(main->VaultReady());
        return *main;
    }
    ~MainFixture() {
        // Leaves without the closing question.
        prompt.AnswerDialog(mrOk);
        if (main) main->close();
    }
    // Static, so that a test can rename the device after the fixture is built, for example after
    // an export.
    static void setDeviceName(const QString& name) {
        TDispositivoRec d;
        QString err;
        ASSERT_TRUE(Vault.LoadDispositivo(d, err)) << s(err);
        d.Nombre = name;
        ASSERT_TRUE(Vault.SaveDispositivo(d, err)) << s(err);
    }
    // Titles in browser row order. Only the rows the browser currently holds are listed, so the
    // titles inside a collapsed group are missing.
    QStringList titles() const {
        QStringList out;
        for (int r = 0; r < main->Browser().RowCount(); ++r)
            out << main->Browser().Item(r).Titulo;
        return out;
    }
};

} // namespace

TEST(MainFurther, TheButtonsAreOnAndWithoutAnOpenVaultFavouritesAndImportOnlySaySo) {
    MainFixture f;
    TFormMain& m = f.open();
    for (QWidget* b :
         {(QWidget*)m.btnFavoritos, (QWidget*)m.btnImport, (QWidget*)m.btnAjustes, (QWidget*)m.btnAcercaDe})
        EXPECT_TRUE(b->isEnabled()) << s(b->objectName());

    // The favourites preview opens over the window.
    QWidget* owner = nullptr;
    // Records the dialog's parent, to show that the preview is owned by the main window.
    f.prompt.AnswerDialog([&](QDialog* d) {
        Expected<TFormFavoritos>(d);
        owner = d->parentWidget();
        return int(mrClose);
    });
    m.btnFavoritos->click();
    EXPECT_EQ(owner, &m);

    // With the vault closed, each of the two clicks only shows kNoVault. The dialog count stays at
    // the one preview, and the browser keeps its rows.
    Vault.CloseVault();
    const int rows = m.Browser().RowCount();
    m.btnFavoritos->click();
    m.btnImport->click();
    ASSERT_EQ(f.prompt.Messages.size(), 2);
    EXPECT_EQ(f.prompt.Messages[0].Message, kNoVault);
    EXPECT_EQ(f.prompt.Messages[1].Message, kNoVault);
    EXPECT_EQ(f.prompt.Dialogs.size(), 1);
    EXPECT_EQ(m.Browser().RowCount(), rows);
}

TEST(MainFurther, AKeePassImportIntoACollapsedGroupOpensItAndShowsTheEntries) {
    MainFixture f;
    TFormMain& m = f.open();
    // Selecting Correo and collapsing it makes Correo the import target while its contents are
    // hidden.
    m.SelectRow(m.Browser().FindRow(bkGrupo, f.correo));
    m.ToggleGrupoAtRow(m.Browser().SelectedRow());
    ASSERT_FALSE(m.Browser().IsGrupoExpanded(f.correo));
    ASSERT_EQ(m.TargetGrupoId(), f.correo);

    // Cancelled: nothing changes.
    f.prompt.AnswerDialog(int(mrCancel));
    // A cancelled import leaves the group collapsed.
    m.btnImport->click();
    EXPECT_FALSE(m.Browser().IsGrupoExpanded(f.correo));

    QStringList shown;
    QWidget* owner = nullptr;
    qint64 target = 0;
    // Drives the import dialog as a user would. The handler sets the file, commits the edit so the
    // file is read (answering the attachments message), marks every node, accepts the import
    // question and the summary, then presses Aceptar.
    f.prompt.AnswerDialog([&](QDialog* d) {
        auto* dlg = Expected<TFormImportKeePass>(d);
        if (!dlg) return int(mrCancel);
        owner = dlg->parentWidget();
        target = dlg->Logic().ParentGrupoId();
        dlg->edtFile->edit->setText(Fixture("keepass/", "fixture-export.xml"));
        AnswerValidar(f.prompt, shown); // the attachments the XML lacks
        Q_EMIT dlg->edtFile->edit->editingFinished();
        dlg->Logic().MarkAllNodes(true);
        f.prompt.AnswerDialog(int(mrOk)); // the import question
        AnswerValidar(f.prompt, shown);   // the summary
        dlg->btAceptar->click();
        // The handler waits until the dialog has hidden itself after the import, so the main
        // window's follow-up runs only once the import has finished.
        WaitUntil([&] { return !dlg->isVisible(); });
        return -1;
    });
    m.btnImport->click();
    EXPECT_EQ(owner, &m);
    EXPECT_EQ(target, f.correo);
    // The two messages are the missing-attachments notice and the summary.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(m.Browser().IsGrupoExpanded(f.correo));
    const QStringList titles = f.titles();
    EXPECT_TRUE(titles.contains(QStringLiteral("Outlook")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Internet")));
    EXPECT_TRUE(titles.contains(QString::fromUtf8("Sin título"))); // an entry straight in the target
    // Finds the imported group "Internet" by its id and checks that it sits directly under Correo,
    // the target.
    const int internet = m.Browser().FindRow(bkGrupo, m.Browser().Item(titles.indexOf("Internet")).Id);
    EXPECT_EQ(m.Browser().Item(internet).GrupoId, f.correo);
    // The grid shows as many rows as the browser holds.
    EXPECT_EQ(m.grid->model()->rowCount(), m.Browser().RowCount());
    EXPECT_EQ(f.prompt.Unanswered, 0);
}

TEST(MainFurther, AKeePassImportThatStopsPartWayStillShowsWhatItWrote) {
    MainFixture f;
    TFormMain& m = f.open();
    m.SelectRow(m.Browser().FindRow(bkGrupo, f.correo));
    // Ten nested groups: below Correo the tenth is one level too deep. The groups go in before the
    // entries, so the entry is not reached.
    QByteArray chain;
    // Wraps from the inside out, so N1 is the outermost group and N10 the innermost. The entry
    // "Uno" sits directly in the file's root group.
    for (int i = 10; i >= 1; --i)
        chain = "<Group><UUID>G" + QByteArray::number(i) + "</UUID><Name>N" + QByteArray::number(i) + "</Name>" +
                chain + "</Group>";
    const QString file = f.dir.filePath(QStringLiteral("parcial.xml"));
    ASSERT_TRUE(zmtest::writeAll(file, "<KeePassFile><Root><Group><Name>R</Name><Entry><UUID>E1</UUID><String>"
                                       "<Key>Title</Key><Value>Uno</Value></String></Entry>" +
                                           chain + "</Group></Root></KeePassFile>"));
    QStringList shown;
    f.prompt.AnswerDialog([&](QDialog* d) {
        auto* dlg = Expected<TFormImportKeePass>(d);
        if (!dlg) return int(mrCancel);
        dlg->edtFile->edit->setText(file);
        Q_EMIT dlg->edtFile->edit->editingFinished();
        dlg->Logic().MarkAllNodes(true);
        f.prompt.AnswerDialog(int(mrOk)); // the import question
        AnswerValidar(f.prompt, shown);   // the error
        dlg->btAceptar->click();
        // The dialog stays open after the failure, so the wait is for the import to stop, not for
        // the dialog to close.
        WaitUntil([&] { return !dlg->Logic().Busy(); });
        EXPECT_TRUE(dlg->isVisible());
        dlg->btCancelar->click(); // left after the failure
        return -1;
    });
    m.btnImport->click();
    // The one message names the group that hit the limit, and the limit itself.
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Grupo «N10»: Profundidad máxima de grupos (10) alcanzada.")});
    // The window shows what the vault now holds.
    const QStringList titles = f.titles();
    // N1 was written before the failure and now shows. "Uno" was never reached.
    EXPECT_TRUE(titles.contains(QStringLiteral("N1"))) << s(titles.join(u','));
    EXPECT_FALSE(titles.contains(QStringLiteral("Uno")));
    EXPECT_EQ(f.prompt.Unanswered, 0);
}

TEST(MainFurther, AfterAnXmlImportInTheSettingsTheDeviceAndTheWholeTreeReload) {
    MainFixture f(QStringLiteral("Oficina"));
    // The export holds the device named "Oficina" and the groups Correo and Personal with their
    // entries.
    const qint64 sub = addGrupo(f.correo, QStringLiteral("Personal"));
    addClave(sub, QStringLiteral("Banco"));
    const QString file = f.dir.filePath(QStringLiteral("copia.zdmx.xml"));
    QString err;
    ASSERT_TRUE(ExportVaultXml(file, QString(), err)) << s(err);
    // The vault moves on after the export.
    MainFixture::setDeviceName(QStringLiteral("Casa"));
    addGrupo(rootId(), QStringLiteral("Después"));

    TFormMain& m = f.open();
    EXPECT_TRUE(m.windowTitle().endsWith(QStringLiteral("Casa"))) << s(m.windowTitle());
    m.CollapseAllGrupos();
    ASSERT_EQ(m.Browser().RowCount(), 3);

    // A session without an import reloads nothing, even though the vault changed behind the window.
    addGrupo(rootId(), QStringLiteral("Escondido"));
    // The settings dialog is cancelled with no import: "Escondido" is in the vault, but the window
    // does not reload and still shows 3 rows.
    f.prompt.AnswerDialog(int(mrCancel));
    m.btnAjustes->click();
    EXPECT_EQ(m.Browser().RowCount(), 3);

    // An import, then Cancelar: the device panel and every group, expanded.
    f.prompt.AnswerDialog([&](QDialog* d) {
        auto* a = Expected<TFormAjustes>(d);
        if (!a) return int(mrCancel);
        f.prompt.AnswerDialog(mrOk); // replace the content?
        f.prompt.AnswerFile(file);
        f.prompt.AnswerDialog(mrOk); // plain XML: no password asked; the result
        a->btnImportXml->click();
        EXPECT_TRUE(a->VaultDataChanged());
        return int(mrCancel);
    });
    m.btnAjustes->click();
    // The caption and the tree come back as they were exported. "Casa", "Después" and "Escondido"
    // are gone, and every group is shown expanded.
    EXPECT_TRUE(m.windowTitle().endsWith(QStringLiteral("Oficina"))) << s(m.windowTitle());
    EXPECT_EQ(f.titles(),
              (QStringList{QString::fromUtf8(C_ROOT_GROUP_TITLE), "Correo", "Personal", "Banco", "Outlook"}));
    for (int r = 0; r < m.Browser().RowCount(); ++r)
        if (m.Browser().Item(r).Kind == bkGrupo) EXPECT_TRUE(m.Browser().Item(r).Expanded) << r;
    EXPECT_EQ(f.prompt.Unanswered, 0);
}

TEST(MainFurther, AReloadThatFailsAfterTheImportStopsAndKeepsTheTree) {
    MainFixture f(QStringLiteral("Oficina"));
    const QString file = f.dir.filePath(QStringLiteral("copia.zdmx.xml"));
    QString err;
    ASSERT_TRUE(ExportVaultXml(file, QString(), err)) << s(err);
    TFormMain& m = f.open();
    const QStringList before = f.titles();
    const QString caption = m.windowTitle();

    f.prompt.AnswerDialog([&](QDialog* d) {
        auto* a = Expected<TFormAjustes>(d);
        if (!a) return int(mrCancel);
        f.prompt.AnswerDialog(mrOk);
        f.prompt.AnswerFile(file);
        f.prompt.AnswerDialog(mrOk);
        a->btnImportXml->click();
        // Something else takes the device row away before the window reloads.
        QString e;
        // Deleting the device row after the import makes the window's reload fail on the device.
        // It shows "Falta fila de dispositivo." and keeps its old tree and caption.
        EXPECT_TRUE(Vault.RunOp(e, [](QString&) {
            Vault.Conn().exec(QStringLiteral("DELETE FROM dispositivo"));
            return true;
        })) << s(e);
        return int(mrOk);
    });
    m.btnAjustes->click();
    ASSERT_EQ(f.prompt.Messages.size(), 1);
    EXPECT_EQ(f.prompt.Messages[0].Message, QStringLiteral("Falta fila de dispositivo."));
    EXPECT_EQ(f.titles(), before);
    EXPECT_EQ(m.windowTitle(), caption);
}

TEST(MainFurther, TheAboutBoxOpensOverTheWindowWhenTheApplicationObjectExists) {
    NoUpdateServer noServer;
    MainFixture f;
    TFormMain& m = f.open();
    // Without the application object, the button opens nothing.
    ASSERT_EQ(OvAppInstance, nullptr);
    m.btnAcercaDe->click(); // no application object: nothing
    EXPECT_TRUE(f.prompt.Dialogs.isEmpty());

    // The object is freed right after the click, so later tests start without it again.
    OvAppCreateInstance();
    QWidget* owner = nullptr;
    f.prompt.AnswerDialog([&](QDialog* d) {
        Expected<TFormOvAcercaDe>(d);
        owner = d->parentWidget();
        return int(mrClose);
    });
    m.btnAcercaDe->click();
    OvAppFreeInstance();
    ASSERT_EQ(f.prompt.Dialogs.size(), 1);
    EXPECT_EQ(owner, &m);
}

TEST(MainFurther, EnterInAnEditOfTheWindowStartsNoCommand) {
    MainFixture f;
    TFormMain& m = f.open();
    // Shown first, so that focus and key presses reach the edits. Return in either edit must open
    // no dialog.
    m.show();
    for (QLineEdit* e : {m.edtNombre, m.edtUsuario}) {
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Return);
    }
    EXPECT_TRUE(f.prompt.Dialogs.isEmpty());
}
