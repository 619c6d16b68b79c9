// Leaving the main window while the vault's memory keeps changes its file lacks (a write failed and
// kept them) or its device panel holds what the administrator typed and did not save: the window's
// own close handlers save them first, ask what to do when that fails, and never drop them without the
// administrator saying so.
#include "common/failing_writes.h"
#include "confirm_answers.h"
#include "forms/fformconfirm.h"
#include "forms/forms_testlang.h"
#include "interchange/uvaultxml_export.h"
#include "link/upairing.h"
#include "link/uqrdialog.h"
#include "vault/ucrypto.h"
#include "workspace/uajustes.h"
#include "workspace/umain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

#if defined(Q_OS_UNIX)
#include <cerrno>
#endif

using namespace wstest;

namespace {

// The device record in the vault file, read through a vault object of its own.
TDispositivoRec storedDevice(const QString& path) {
    TVaultDB other;
    QString err;
    TDispositivoRec d;
    EXPECT_TRUE(other.OpenVault(path, kPw, err)) << s(err);
    EXPECT_TRUE(other.LoadDispositivo(d, err)) << s(err);
    other.CloseVault();
    return d;
}

// The open editor of the whitelist grid's current cell.
QWidget* macCellEditor(TFormMain& m) {
    QWidget* w = m.gridMacAutorizadas->indexWidget(m.gridMacAutorizadas->currentIndex());
    EXPECT_NE(w, nullptr) << "no cell editor open";
    return w;
}

// The administrator's edits in the device panel: name, user, notes, a permission, and a second
// dongle typed into the new row's cell editor (which stays open).
void typeInPanel(TFormMain& m, const char* mac = " aa-bb-cc-dd-ee-02") {
    m.edtNombre->setText(S("  Móvil nuevo "));
    m.edtUsuario->setText(S("luis"));
    m.memoNotas->setPlainText(S("otra nota"));
    m.chkAnadir->setChecked(true);
    m.btnAddMac->click();
    if (QWidget* editor = macCellEditor(m)) QTest::keyClicks(editor, S(mac));
}

// The typed panel as "Guardar datos" stores it.
void expectTypedRecord(const TDispositivoRec& d) {
    EXPECT_EQ(d.Nombre, S("Móvil nuevo"));
    EXPECT_EQ(d.Usuario, S("luis"));
    EXPECT_EQ(d.Notas, S("otra nota"));
    EXPECT_TRUE(d.PermiteAnadirClaves);
    EXPECT_EQ(d.MacAutorizadas, S("AA:BB:CC:DD:EE:01,AA:BB:CC:DD:EE:02"));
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
    // Another program saves a change of its own into the vault file; its bytes come back.
    QByteArray anotherProgramSaves() {
        QString err;
        TVaultDB other;
        EXPECT_TRUE(other.OpenVault(path, kPw, err)) << s(err);
        TGrupoRec g = NewGrupoRec();
        g.Titulo = S("De la otra");
        EXPECT_TRUE(other.EnsureRootGrupo(g.IdPadre, err)) << s(err);
        EXPECT_TRUE(other.InsertGrupo(g, err)) << s(err);
        other.CloseVault();
        return zmtest::readAll(path);
    }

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
    const QByteArray theirs = anotherProgramSaves();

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

// ---- What the device panel holds when the window is left ----

enum class TAnswer { Enter, Esc, CloseBox, CloseWithoutSaving };

struct PanelCloseCase {
    const char* what;
    // The address typed into a new whitelist row with the other edits (typeInPanel); null: only a
    // blank row is added.
    const char* mac;
    bool windowCloseBox; // leaves through the window's close box, with the cell left; else Salir
    TAnswer answer;      // to the close question
    bool panelQuestion;  // the question speaks of the panel (else the plain one)
    bool closes;
    bool saved;          // the file then holds what was typed (else the record it had)
    const char* message; // what the window said after the answer
};

void PrintTo(const PanelCloseCase& c, std::ostream* os) {
    *os << c.what;
}

// A vault whose device record the panel shows otherwise than it is stored: an address the grid
// drops and line breaks a text box gives back its own way.
class MainWindowPanelClosing : public ::testing::TestWithParam<PanelCloseCase> {
protected:
    void SetUp() override {
        path = createVault(dir);
        QString err;
        TDispositivoRec d;
        ASSERT_TRUE(Vault.LoadDispositivo(d, err)) << s(err);
        d.Nombre = S("Móvil de Ana");
        d.Usuario = S("ana");
        d.Notas = S("línea 1\r\nlínea 2\r\n");
        d.MacAutorizadas = S("aa-bb-cc-dd-ee-01; basura");
        ASSERT_TRUE(Vault.SaveDispositivo(d, err)) << s(err);
        m = std::make_unique<TFormMain>();
        ASSERT_TRUE(m->VaultReady());
        m->show();
    }
    void TearDown() override {
        m.reset();
        Vault.CloseVault();
    }

    QTemporaryDir dir;
    VaultCloser closer;
    QString path;
    TOvScriptedPrompt prompt;
    std::unique_ptr<TFormMain> m;
    Seen seen;
};

TEST_P(MainWindowPanelClosing, TypedDeviceDataIsSavedOrKeptOrDroppedWhenChosen) {
    const PanelCloseCase& c = GetParam();
    if (c.mac)
        typeInPanel(*m, c.mac);
    else
        m->btnAddMac->click();
    if (c.windowCloseBox) m->gridMacAutorizadas->setCurrentCell(0, 1);
    switch (c.answer) {
    case TAnswer::Enter:
        prompt.AnswerDialog(press(Qt::Key_Return, seen));
        break;
    case TAnswer::Esc:
        prompt.AnswerDialog(press(Qt::Key_Escape, seen));
        break;
    case TAnswer::CloseBox:
        prompt.AnswerDialog(closeBox(seen));
        break;
    case TAnswer::CloseWithoutSaving:
        prompt.AnswerDialog(closeWithoutSaving(seen));
        break;
    }
    if (c.message) prompt.AnswerMessage(mrOk);
    if (c.windowCloseBox)
        m->close();
    else
        m->btnFinalizar->click();

    // One question, and no other ("¿Desea guardar los datos del dispositivo?" included).
    ASSERT_EQ(seen.Messages.size(), 1);
    if (c.panelQuestion) {
        EXPECT_TRUE(seen.Messages[0].startsWith(S("Los datos del dispositivo escritos en el panel no están "
                                                  "guardados. Se guardarán antes de cerrar")))
            << s(seen.Messages[0]);
        EXPECT_EQ(seen.Ok[0], S("&Guardar y cerrar"));
        EXPECT_EQ(seen.Third[0], S("Cerrar &sin guardar"));
    } else {
        EXPECT_EQ(seen.Messages[0], S("¿Desea cerrar esta base de datos y volver al selector inicial?"));
    }
    EXPECT_EQ(m->ReopenSelector(), c.closes);
    EXPECT_EQ(m->isVisible(), !c.closes);
    EXPECT_TRUE(Vault.IsOpen());
    if (c.message) {
        // The whitelist's own message, told as the device data's; the grid takes the focus on the bad
        // row.
        ASSERT_EQ(prompt.Messages.size(), 1);
        EXPECT_EQ(prompt.Messages[0].Message, S(c.message));
        EXPECT_EQ(m->gridMacAutorizadas->currentRow(), 1);
        EXPECT_EQ(m->gridMacAutorizadas->currentColumn(), 1);
        EXPECT_EQ(m->focusWidget(), m->gridMacAutorizadas);
    } else {
        EXPECT_TRUE(prompt.Messages.isEmpty()) << s(prompt.Messages.value(0).Message);
    }
    const TDispositivoRec stored = storedDevice(path);
    if (c.saved) {
        expectTypedRecord(stored);
    } else {
        EXPECT_EQ(stored.Nombre, S("Móvil de Ana"));
        EXPECT_EQ(stored.MacAutorizadas, S("aa-bb-cc-dd-ee-01; basura"));
    }
    if (!c.closes) {
        // The window keeps what was typed.
        EXPECT_EQ(m->edtNombre->text(), S("  Móvil nuevo "));
        EXPECT_EQ(m->MacGridCells(), (QStringList{S("AA:BB:CC:DD:EE:01"), S(c.mac)}));
    }
    EXPECT_EQ(prompt.Unanswered, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowPanelClosing,
    ::testing::Values(PanelCloseCase{"Enter saves and closes, the address still in its cell editor",
                                     " aa-bb-cc-dd-ee-02", false, TAnswer::Enter, true, true, true, nullptr},
                      PanelCloseCase{"the window's close box asks the same", " aa-bb-cc-dd-ee-02", true,
                                     TAnswer::Enter, true, true, true, nullptr},
                      PanelCloseCase{"Esc keeps the window and the input", " aa-bb-cc-dd-ee-02", false,
                                     TAnswer::Esc, true, false, false, nullptr},
                      PanelCloseCase{"the question's close box keeps the window and the input",
                                     " aa-bb-cc-dd-ee-02", true, TAnswer::CloseBox, true, false, false,
                                     nullptr},
                      PanelCloseCase{"a bad address keeps the window, names its row and saves nothing", "xx",
                                     false, TAnswer::Enter, true, false, false,
                                     "Los datos del dispositivo no se pudieron guardar: MAC Bluetooth no "
                                     "válida (fila 2): xx"},
                      PanelCloseCase{"Cerrar sin guardar drops the input", " aa-bb-cc-dd-ee-02", false,
                                     TAnswer::CloseWithoutSaving, true, true, false, nullptr},
                      PanelCloseCase{"an untouched panel (a blank row added) asks the plain question",
                                     nullptr, false, TAnswer::Enter, false, true, false, nullptr}),
    [](const ::testing::TestParamInfo<PanelCloseCase>& info) { return std::to_string(info.index); });

// The panel typed in while memory keeps changes a failed write kept.
struct KeptCase {
    const char* what;
    bool room;               // writes work again before the close
    bool otherProgramSaved;  // and another program saved the file meanwhile
    bool closeWithoutSaving; // the answer to the panel's question (else Enter)
    bool closes;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.what;
}

class MainWindowClosingWithPanel : public MainWindowClosing,
                                   public ::testing::WithParamInterface<KeptCase> {};

TEST_P(MainWindowClosingWithPanel, TheDeviceSaveWritesTheKeptChangesToo) {
    const KeptCase& c = GetParam();
    zmtest::FailWrites(!c.room);
    const QByteArray theirs = c.otherProgramSaved ? anotherProgramSaves() : QByteArray();
    m->show();
    typeInPanel(*m);
    const int messagesBefore = prompt.Messages.size();
    if (c.closeWithoutSaving) {
        prompt.AnswerDialog(closeWithoutSaving(seen));
        prompt.AnswerDialog(press(Qt::Key_Return, seen)); // the kept changes' own question
    } else {
        prompt.AnswerDialog(press(Qt::Key_Return, seen));
    }
    if (!c.room || c.otherProgramSaved) prompt.AnswerMessage(mrOk); // why the save failed
    m->btnFinalizar->click();

    EXPECT_EQ(m->ReopenSelector(), c.closes);
    ASSERT_FALSE(seen.Messages.isEmpty());
    EXPECT_TRUE(seen.Messages[0].startsWith(S("Los datos del dispositivo escritos en el panel")))
        << s(seen.Messages[0]);
    if (c.closeWithoutSaving) {
        // Dropping the panel's input is no answer about the kept changes: they get their question.
        ASSERT_EQ(seen.Messages.size(), 2);
        EXPECT_TRUE(seen.Messages[1].startsWith(S("Hay cambios que todavía no están en el fichero")))
            << s(seen.Messages[1]);
        EXPECT_FALSE(fileHolds(path, "Móvil nuevo"));
        EXPECT_FALSE(fileHolds(path, "Interna"));
    } else if (c.otherProgramSaved) {
        // Refused: nothing can be saved; the vault closed, and so does the window.
        EXPECT_EQ(seen.Messages.size(), 1);
        ASSERT_EQ(prompt.Messages.size(), messagesBefore + 1);
        EXPECT_EQ(prompt.Messages.last().Message, VaultChangedOnDiskClosedMessage());
        EXPECT_FALSE(Vault.IsOpen());
        EXPECT_EQ(zmtest::readAll(path), theirs);
    } else if (c.room) {
        // One save wrote both, and nothing more was asked.
        EXPECT_EQ(seen.Messages.size(), 1);
        EXPECT_EQ(prompt.Messages.size(), messagesBefore);
        EXPECT_FALSE(Vault.HasUnsavedChanges());
        EXPECT_TRUE(fileHolds(path, "Móvil nuevo"));
        EXPECT_FALSE(fileHolds(path, "Interna"));
        EXPECT_TRUE(fileHolds(path, "Gmail"));
    } else {
        // Still failing: the save's message, the window open with the input and memory as it was.
        EXPECT_EQ(seen.Messages.size(), 1);
        ASSERT_EQ(prompt.Messages.size(), messagesBefore + 1);
        EXPECT_TRUE(Vault.HasUnsavedChanges());
        EXPECT_EQ(m->edtNombre->text(), S("  Móvil nuevo "));
        EXPECT_FALSE(fileHolds(path, "Móvil nuevo"));
        EXPECT_TRUE(fileHolds(path, "Interna"));
        EXPECT_LT(m->Browser().FindRow(bkGrupo, banco), 0);
    }
    EXPECT_EQ(prompt.Unanswered, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowClosingWithPanel,
    ::testing::Values(
        KeptCase{"room again, Enter: one save writes both", true, false, false, true},
        KeptCase{"room again, Cerrar sin guardar: the kept changes are asked for", true, false, true, true},
        KeptCase{"writes still failing, Enter: the window stays", false, false, false, false},
        KeptCase{"another program saved the file: refused, the vault closes", true, true, false, true}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::to_string(info.index); });

// ---- What refills the panel from the stored record keeps what the administrator typed ----

enum class TRefill { PairingConfirmed, PairingNotConfirmed, XmlImport, FailedWriteReRead };
enum class TClash { None, Enter, Esc, UseStored };

struct RefillCase {
    const char* what;
    TRefill how;
    TClash answer; // to the question about typed fields the stored record changed too
};

void PrintTo(const RefillCase& c, std::ostream* os) {
    *os << c.what;
}

class MainWindowRefill : public ::testing::TestWithParam<RefillCase> {
protected:
    void SetUp() override {
        path = createVault(dir);
        clave = addClave(rootId(), S("Banco"));
        // An XML export taken earlier, with other device data.
        storeDevice(S("Oficina"), S("recepción"), S("nota importada"),
                    S("AA:BB:CC:DD:EE:01,AA:BB:CC:DD:EE:03"));
        QString err;
        ASSERT_TRUE(ExportVaultXml(xml, QString(), err)) << s(err);
        storeDevice(S("Móvil de Ana"), S("ana"), S("nota"), S("AA:BB:CC:DD:EE:01"));
        if (GetParam().how == TRefill::PairingConfirmed) {
            QString qr;
            ASSERT_TRUE(Vault.ConfigurePairing(S("123456"), 60, qr, err)) << s(err);
        }
        m = std::make_unique<TFormMain>();
        ASSERT_TRUE(m->VaultReady());
        m->show();
    }
    void TearDown() override {
        zmtest::FailWrites(false);
        m.reset();
        Vault.CloseVault();
    }
    static void storeDevice(const QString& nombre, const QString& usuario, const QString& notas,
                            const QString& macs) {
        QString err;
        TDispositivoRec d;
        ASSERT_TRUE(Vault.LoadDispositivo(d, err)) << s(err);
        d.Nombre = nombre;
        d.Usuario = usuario;
        d.Notas = notas;
        d.MacAutorizadas = macs;
        ASSERT_TRUE(Vault.SaveDispositivo(d, err)) << s(err);
    }
    // The answer to the question about clashing fields, when one is expected.
    void answerClash() {
        switch (GetParam().answer) {
        case TClash::None:
            break;
        case TClash::Enter:
            prompt.AnswerDialog(press(Qt::Key_Return, seen));
            break;
        case TClash::Esc:
            prompt.AnswerDialog(press(Qt::Key_Escape, seen));
            break;
        case TClash::UseStored:
            prompt.AnswerDialog(pressThird(seen));
            break;
        }
    }
    // The pairing window, through the main window's button: the link confirmed on a paired vault, or
    // a new identifier and a new link left unconfirmed ("Aún no").
    void pairing(bool confirm) {
        prompt.AnswerDialog([this, confirm](QDialog* d) {
            auto* f = Expected<TFormPairing>(d);
            if (!f) return int(mrCancel);
            if (confirm) {
                f->chkConfirmed->click();
            } else {
                f->btnGenUuid->click();
                f->edtPin1->setText(S("482913"));
                f->edtPin2->setText(S("482913"));
                prompt.AnswerMessage(mrOk);    // "Vínculo listo..."
                prompt.AnswerDialog(mrClose);  // the QR window
                prompt.AnswerDialog(mrCancel); // "Aún no"
                f->btnPair->click();
            }
            f->btSalir->click();
            return -1;
        });
        m->btnEmparejar->click();
    }
    // The settings window replaces the vault's content from the XML export, then is cancelled.
    void xmlImport() {
        prompt.AnswerDialog([this](QDialog* d) {
            auto* a = Expected<TFormAjustes>(d);
            if (!a) return int(mrCancel);
            prompt.AnswerDialog(mrOk); // replace the content?
            prompt.AnswerFile(xml);
            prompt.AnswerDialog(mrOk); // "Importación XML completada."
            a->btnImportXml->click();
            EXPECT_TRUE(a->VaultDataChanged());
            answerClash();
            return int(mrCancel);
        });
        m->btnAjustes->click();
    }
    // The notes change in the vault beneath the window; then a deletion whose write fails makes the
    // window read the vault again.
    void failedWriteReRead() {
        QString err;
        TDispositivoRec d;
        ASSERT_TRUE(Vault.LoadDispositivo(d, err)) << s(err);
        d.Notas = S("nota nueva");
        ASSERT_TRUE(Vault.SaveDispositivo(d, err)) << s(err);
        const quint64 generation = Vault.MemoryGeneration();
        m->SelectRow(m->Browser().FindRow(bkClave, clave));
        zmtest::FailWrites(true);
        prompt.AnswerDialog(int(mrOk)); // "¿Eliminar la clave seleccionada?"
        prompt.AnswerMessage(mrOk);     // the failed write
        m->btnDelClick();
        zmtest::FailWrites(false);
        ASSERT_NE(Vault.MemoryGeneration(), generation);
    }

    QTemporaryDir dir;
    VaultCloser closer;
    QString path;
    QString xml = dir.filePath(QStringLiteral("copia.zdmx.xml"));
    qint64 clave = 0;
    TOvScriptedPrompt prompt;
    std::unique_ptr<TFormMain> m;
    Seen seen;
};

TEST_P(MainWindowRefill, TypedDeviceDataSurvivesAndIsSavedOnLeaving) {
    const RefillCase& c = GetParam();
    // A typed name, a typed row and another still in its cell editor.
    m->edtNombre->setText(S("  Móvil nuevo "));
    m->btnAddMac->click();
    m->gridMacAutorizadas->item(1, 1)->setText(S("aa:bb:cc:dd:ee:04"));
    m->btnAddMac->click();
    if (QWidget* editor = macCellEditor(*m)) QTest::keyClicks(editor, S(" aa-bb-cc-dd-ee-02"));
    const QStringList typedRows = {S("AA:BB:CC:DD:EE:01"), S("aa:bb:cc:dd:ee:04"), S(" aa-bb-cc-dd-ee-02")};

    switch (c.how) {
    case TRefill::PairingConfirmed:
        pairing(true);
        break;
    case TRefill::PairingNotConfirmed:
        pairing(false);
        break;
    case TRefill::XmlImport:
        xmlImport();
        break;
    case TRefill::FailedWriteReRead:
        failedWriteReRead();
        break;
    }

    const bool stored = c.answer == TClash::UseStored;
    if (c.answer != TClash::None) {
        ASSERT_EQ(seen.Messages.size(), 1);
        // The fields as the panel's captions name them in the interface language.
        EXPECT_EQ(
            seen.Messages[0],
            S("Los datos guardados del dispositivo han cambiado en campos que ha modificado en el panel "
              "sin guardarlos: Nombre, ") +
                TranslateTR(m->lblMacAutorizadas->text()) +
                S(".\n\n¿Desea conservar lo que escribió (aún sin guardar) o sustituirlo por los datos "
                  "guardados?"));
        EXPECT_EQ(seen.Ok[0], S("&Conservar lo escrito"));
        EXPECT_EQ(seen.Third[0], S("&Usar lo guardado"));
    }
    // The panel: what was typed, unless replaced by choice; the rest as the vault now holds it.
    TDispositivoRec now;
    QString err;
    ASSERT_TRUE(Vault.LoadDispositivo(now, err)) << s(err);
    EXPECT_EQ(m->edtNombre->text(), stored ? S("Oficina") : S("  Móvil nuevo "));
    EXPECT_EQ(m->MacGridCells(), stored ? MacGridFromCsv(now.MacAutorizadas) : typedRows);
    EXPECT_EQ(m->edtUsuario->text(), now.Usuario);
    EXPECT_EQ(m->memoNotas->toPlainText(), now.Notas);
    EXPECT_EQ(m->edtUuid->text(), now.Uuid);
    EXPECT_EQ(m->lblPairConfirm->text(),
              c.how == TRefill::PairingConfirmed ? S("Confirmado") : S("No confirmado"));
    EXPECT_EQ(m->btnEmitir->isEnabled(), now.LinkSecret.size() == 32);
    EXPECT_TRUE(m->windowTitle().endsWith(S(" — ") + now.Nombre)) << s(m->windowTitle());

    // Salir, and Enter on its question.
    prompt.AnswerDialog(press(Qt::Key_Return, seen));
    m->btnFinalizar->click();
    EXPECT_TRUE(m->ReopenSelector());
    EXPECT_TRUE(seen.Messages.last().startsWith(stored ? S("¿Desea cerrar esta base de datos")
                                                       : S("Los datos del dispositivo escritos en el panel")))
        << s(seen.Messages.last());
    const TDispositivoRec file = storedDevice(path);
    if (stored) {
        EXPECT_EQ(file.Nombre, S("Oficina"));
        EXPECT_EQ(file.MacAutorizadas, S("AA:BB:CC:DD:EE:01,AA:BB:CC:DD:EE:03"));
    } else {
        EXPECT_EQ(file.Nombre, S("Móvil nuevo"));
        EXPECT_EQ(file.MacAutorizadas, S("AA:BB:CC:DD:EE:01,AA:BB:CC:DD:EE:04,AA:BB:CC:DD:EE:02"));
    }
    // What the stored record changed beneath the untouched fields is there too.
    EXPECT_EQ(file.Usuario, now.Usuario);
    EXPECT_EQ(file.Notas, now.Notas);
    EXPECT_EQ(file.Uuid, now.Uuid);
    EXPECT_EQ(file.LinkSecret, now.LinkSecret);
    EXPECT_EQ(file.PairConfirmed, now.PairConfirmed);
    switch (c.how) {
    case TRefill::PairingConfirmed:
        EXPECT_TRUE(file.PairConfirmed);
        break;
    case TRefill::PairingNotConfirmed:
        EXPECT_EQ(file.LinkSecret.size(), 32);
        EXPECT_FALSE(file.PairConfirmed);
        break;
    case TRefill::XmlImport:
        EXPECT_EQ(file.Usuario, S("recepción"));
        EXPECT_EQ(file.Notas, S("nota importada"));
        break;
    case TRefill::FailedWriteReRead:
        EXPECT_EQ(file.Notas, S("nota nueva"));
        break;
    }
    EXPECT_EQ(prompt.Unanswered, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowRefill,
    ::testing::Values(RefillCase{"the pairing window confirming the link", TRefill::PairingConfirmed,
                                 TClash::None},
                      RefillCase{"the pairing window with a new identifier and a link not yet confirmed",
                                 TRefill::PairingNotConfirmed, TClash::None},
                      RefillCase{"the settings after an XML import, Enter keeps what was typed",
                                 TRefill::XmlImport, TClash::Enter},
                      RefillCase{"the settings after an XML import, Esc keeps what was typed",
                                 TRefill::XmlImport, TClash::Esc},
                      RefillCase{"the settings after an XML import, the stored data taken by choice",
                                 TRefill::XmlImport, TClash::UseStored},
                      RefillCase{"a failed write's re-read", TRefill::FailedWriteReRead, TClash::None}),
    [](const ::testing::TestParamInfo<RefillCase>& info) { return std::to_string(info.index); });

} // namespace
