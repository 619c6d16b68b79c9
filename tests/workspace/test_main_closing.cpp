// Leaving the main window while the vault's memory keeps changes its file lacks (a write failed and
// kept them): the window's own close handlers save them first, ask what to do when that fails, and
// never drop them without the administrator saying so.
#include "common/failing_writes.h"
#include "forms/fformconfirm.h"
#include "forms/forms_testlang.h"
#include "vault/ucrypto.h"
#include "workspace/umain.h"
#include "workspace_testutil.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#if defined(Q_OS_UNIX)
#include <cerrno>
#endif

using namespace wstest;

namespace {

// What a dialog script saw of a confirmation: its message and its buttons' captions.
struct Seen {
    QStringList Messages;
    QStringList Ok, Third;
};

// Answers the next confirmation with a key pressed on its focused control, as the administrator
// would; the dialog must close on it.
TOvScriptedPrompt::TDialogScript press(Qt::Key key, Seen& seen) {
    return [key, &seen](QDialog* d) {
        auto* f = Expected<TFormConfirm>(d);
        if (!f) return int(mrCancel);
        seen.Messages << f->lblMensaje->text();
        seen.Ok << f->btAceptar->text();
        seen.Third << (f->btTercero && f->btTercero->isVisibleTo(f) ? f->btTercero->text() : QString());
        QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, key);
        EXPECT_FALSE(d->isVisible()) << key;
        return -1;
    };
}

// Answers the question after a failed save with its third button, "Cerrar sin guardar".
TOvScriptedPrompt::TDialogScript closeWithoutSaving(Seen& seen) {
    return [&seen](QDialog* d) {
        auto* f = Expected<TFormConfirm>(d);
        if (!f || !f->btTercero) return int(mrCancel);
        seen.Messages << f->lblMensaje->text();
        f->btTercero->click();
        return -1;
    };
}

bool fileHolds(const QString& path, const char* text) {
    QByteArray plain;
    EXPECT_TRUE(DecryptFileToBytes(path, kPw, plain));
    return plain.contains(text);
}

// A vault whose group "Banco" (with a subgroup and entries) was deleted in the main window while
// writes failed: the window shows it gone, the file still holds it.
class MainWindowClosing : public ::testing::Test {
protected:
    void SetUp() override {
        path = createVault(dir);
        banco = addGrupo(rootId(), S("Banco"));
        addClave(addGrupo(banco, S("sub")), S("Interna"));
        addClave(banco, S("Cuenta"));
        addClave(addGrupo(rootId(), S("Correo")), S("Gmail"));
        m = std::make_unique<TFormMain>();
        ASSERT_TRUE(m->VaultReady());
        m->SelectRow(m->Browser().FindRow(bkGrupo, banco));
        zmtest::FailWrites(true);
        prompt.AnswerDialog(int(mrOk)); // "¿Eliminar el grupo «Banco» y todo su contenido?"
        prompt.AnswerMessage(mrOk);     // the failed write
        m->btnDelClick();
        ASSERT_EQ(prompt.Messages.size(), 1);
        deletionMessage = prompt.Messages.last().Message;
        ASSERT_LT(m->Browser().FindRow(bkGrupo, banco), 0);
        ASSERT_TRUE(Vault.HasUnsavedChanges());
        ASSERT_TRUE(fileHolds(path, "Interna"));
    }
    void TearDown() override {
        zmtest::FailWrites(false);
        m.reset();
        Vault.CloseVault();
    }

    // The window's own way out: Salir.
    void salir() { m->btnFinalizar->click(); }
    // The window let itself close, towards the start form (the loop then frees it, which closes the
    // vault).
    bool closed() const { return m->ReopenSelector(); }

    QTemporaryDir dir;
    VaultCloser closer;
    QString path;
    TOvScriptedPrompt prompt;
    std::unique_ptr<TFormMain> m;
    QString deletionMessage;
    qint64 banco = 0;
    Seen seen;
};

// The failed deletion's message says that the change is kept and when it will be written.
TEST_F(MainWindowClosing, TheFailedWriteSaysItsChangeIsKept) {
    EXPECT_TRUE(deletionMessage.endsWith(S("\n") + VaultKeptChangesMessage())) << s(deletionMessage);
    EXPECT_EQ(prompt.Unanswered, 0);
}

// Room again before the close: Salir, the close box, and the window's end without its question
// all save what the window showed done.
TEST_F(MainWindowClosing, WithRoomAgainClosingSavesTheKeptChanges) {
    zmtest::FailWrites(false);
    m->show();
    prompt.AnswerDialog(press(Qt::Key_Return, seen));
    m->close(); // the close box, Alt+F4
    EXPECT_TRUE(closed());
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(Vault.HasUnsavedChanges());
    ASSERT_EQ(seen.Messages.size(), 1);
    EXPECT_TRUE(seen.Messages[0].contains(S("Se guardarán antes de cerrar"))) << s(seen.Messages[0]);
    EXPECT_EQ(seen.Ok[0], S("&Guardar y cerrar"));
    EXPECT_FALSE(fileHolds(path, "Interna"));
    EXPECT_FALSE(fileHolds(path, "Cuenta"));
    EXPECT_TRUE(fileHolds(path, "Gmail"));
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST_F(MainWindowClosing, AWindowGoneWithoutItsQuestionStillSavesThem) {
    zmtest::FailWrites(false);
    m.reset();
    EXPECT_FALSE(Vault.IsOpen());
    EXPECT_FALSE(fileHolds(path, "Interna"));
    EXPECT_EQ(prompt.Unanswered, 0);
}

// Esc on the close question keeps working with memory as it was.
TEST_F(MainWindowClosing, EscOnTheCloseQuestionKeepsTheWindowAndTheChanges) {
    zmtest::FailWrites(false);
    const int writes = Vault.VaultFileWriteCount();
    prompt.AnswerDialog(press(Qt::Key_Escape, seen));
    salir();
    EXPECT_FALSE(m->ReopenSelector());
    EXPECT_TRUE(Vault.IsOpen());
    EXPECT_TRUE(Vault.HasUnsavedChanges());
    EXPECT_EQ(Vault.VaultFileWriteCount(), writes);
    EXPECT_LT(m->Browser().FindRow(bkGrupo, banco), 0);
    EXPECT_TRUE(fileHolds(path, "Interna"));
    EXPECT_EQ(prompt.Unanswered, 0);
}

// Writes still failing at the close: Enter tries again, Esc keeps the window open with the changes,
// and once there is room the next close saves them.
TEST_F(MainWindowClosing, WhileWritesStillFailEnterRetriesAndEscKeepsWorking) {
    prompt.AnswerDialog(press(Qt::Key_Return, seen)); // Guardar y cerrar
    prompt.AnswerDialog(press(Qt::Key_Return, seen)); // Reintentar
    prompt.AnswerDialog(press(Qt::Key_Escape, seen)); // Cancelar
    const int writes = Vault.VaultFileWriteCount();
    salir();
    EXPECT_FALSE(m->ReopenSelector());
    EXPECT_TRUE(Vault.IsOpen());
    EXPECT_TRUE(Vault.HasUnsavedChanges());
    EXPECT_EQ(Vault.VaultFileWriteCount(), writes);
    ASSERT_EQ(seen.Messages.size(), 3);
    for (int i : {1, 2}) {
        EXPECT_TRUE(seen.Messages[i].contains(S("Escritura interrumpida"))) << s(seen.Messages[i]);
        EXPECT_TRUE(seen.Messages[i].contains(S("se perderán los cambios hechos desde el último guardado")))
            << s(seen.Messages[i]);
        EXPECT_EQ(seen.Ok[i], S("&Reintentar"));
        EXPECT_EQ(seen.Third[i], S("Cerrar &sin guardar"));
    }
    // The window still shows, and memory still holds, the deletion; the file does not.
    EXPECT_TRUE(fileHolds(path, "Interna"));
    QString err;
    TGrupoList grupos;
    ASSERT_TRUE(Vault.LoadAllGrupos(grupos, err)) << s(err);
    for (const TGrupoRec& g : grupos)
        EXPECT_NE(g.Titulo, S("Banco"));

    zmtest::FailWrites(false);
    prompt.AnswerDialog(press(Qt::Key_Return, seen));
    salir();
    EXPECT_TRUE(closed());
    EXPECT_FALSE(fileHolds(path, "Interna"));
    EXPECT_TRUE(fileHolds(path, "Gmail"));
    EXPECT_EQ(prompt.Unanswered, 0);
}

#if defined(Q_OS_UNIX)
// The question after a failed save is in the interface language, the save's own error included, with
// the path and the system's reason as they come.
TEST_F(MainWindowClosing, TheFailedSaveQuestionIsInTheInterfaceLanguage) {
    zmtest::FailWrites(false);
    for (const char* lang : {"en", "de", "fr"}) {
        SCOPED_TRACE(lang);
        TScopedTestLanguage active(QString::fromLatin1(lang));
        ASSERT_TRUE(active.Active);
        seen = Seen{};
        prompt.AnswerDialog(press(Qt::Key_Return, seen)); // Guardar y cerrar
        prompt.AnswerDialog(press(Qt::Key_Escape, seen)); // Cancelar
        {
            zmtest::ScopedFileSizeLimit full(4096);
            ASSERT_TRUE(full.ok());
            salir();
        }
        EXPECT_FALSE(m->ReopenSelector());
        ASSERT_EQ(seen.Messages.size(), 2);
        const QString& question = seen.Messages[1];
        const QString failure =
            TranslateTR(S("No se puede escribir el fichero %1: %2")).arg(path, qt_error_string(EFBIG));
        EXPECT_TRUE(question.contains(failure)) << s(question);
        for (const char* spanish : {"No se pu", "fichero", "Reintentar"})
            EXPECT_FALSE(question.contains(S(spanish))) << s(question);
    }
    EXPECT_TRUE(Vault.HasUnsavedChanges());
    EXPECT_TRUE(fileHolds(path, "Interna"));
    EXPECT_EQ(prompt.Unanswered, 0);
}
#endif

// Closing without saving is the administrator's choice, and then the file keeps its last save.
TEST_F(MainWindowClosing, CloseWithoutSavingDropsOnlyWhenChosen) {
    prompt.AnswerDialog(press(Qt::Key_Return, seen));
    prompt.AnswerDialog(closeWithoutSaving(seen));
    salir();
    EXPECT_TRUE(closed());
    EXPECT_FALSE(Vault.IsOpen());
    EXPECT_TRUE(fileHolds(path, "Interna"));
    EXPECT_TRUE(fileHolds(path, "Cuenta"));
    EXPECT_EQ(prompt.Unanswered, 0);
}

// Another program saved the file meanwhile: the kept changes can never be saved; the vault closes
// and one message says so.
TEST_F(MainWindowClosing, ARefusedSaveSaysTheChangesCannotBeSavedAndCloses) {
    zmtest::FailWrites(false);
    QString err;
    TVaultDB other;
    ASSERT_TRUE(other.OpenVault(path, kPw, err)) << s(err);
    TGrupoRec g = NewGrupoRec();
    g.Titulo = S("De la otra");
    ASSERT_TRUE(other.EnsureRootGrupo(g.IdPadre, err)) << s(err);
    ASSERT_TRUE(other.InsertGrupo(g, err)) << s(err);
    other.CloseVault();
    const QByteArray theirs = zmtest::readAll(path);

    prompt.AnswerDialog(press(Qt::Key_Return, seen));
    prompt.AnswerMessage(mrOk);
    salir();
    EXPECT_TRUE(closed());
    EXPECT_FALSE(Vault.IsOpen());
    ASSERT_EQ(prompt.Messages.size(), 2);
    EXPECT_EQ(prompt.Messages.last().Message, VaultPendingChangedOnDiskClosedMessage());
    EXPECT_EQ(zmtest::readAll(path), theirs);
    EXPECT_EQ(prompt.Unanswered, 0);
}

} // namespace
