// The vault start form: its checks in order, opening and creating through the real vault, and the
// form's flow with scripted prompts.
#include "base/ovpersistencia.h"
#include "base/uconfig.h"
#include "base/uilang.h"
#include "base/usettingsfile.h"
#include "common/failing_writes.h"
#include "forms/forms_testlang.h"
#include "forms/uclipboard.h"
#include "forms/ufilenameedit.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt_script.h"
#include "workspace/uapplock.h"
#include "workspace_testutil.h"

#include "common/testutil.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace wstest;

namespace {

// One row of the start-form table: an empty Message means the submit must succeed, and then
// FinalName is the file the vault must end up in.
struct SubmitCase {
    const char* Name;
    bool Create;
    const char* Path; // relative to the test folder; "" stays empty
    const char* Pass;
    const char* Repeat;
    const char* Message;   // expected message, "" for success; %s stands for the path
    const char* FinalName; // the vault's file name on success
};

// Lets gtest print a case by its name in failure output instead of dumping the struct's bytes;
// argument-dependent lookup finds it in this namespace.
void PrintTo(const SubmitCase& c, std::ostream* os) {
    *os << c.Name;
}

class SubmitTest : public ::testing::TestWithParam<SubmitCase> {};

// An empty relative path gives an empty QString rather than the folder's own path, so the
// empty-path cases reach the path check.
QString pathIn(const QTemporaryDir& dir, const char* rel) {
    return *rel ? dir.filePath(QString::fromUtf8(rel)) : QString();
}

} // namespace

TEST_P(SubmitTest, ChecksInOrderThenOpensOrCreates) {
    const SubmitCase& c = GetParam();
    QTemporaryDir dir;
    VaultCloser closer;
    // An existing vault to open or to collide with, and a folder.
    createVault(dir, QStringLiteral("existe.zandordb"));
    // The start form must find no vault open, so the one just created is closed before submitting.
    Vault.CloseVault();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("carpeta.zandordb")));

    const TVaultStartResult r = SubmitVaultStart(Vault, c.Create, pathIn(dir, c.Path),
                                                 QString::fromUtf8(c.Pass), QString::fromUtf8(c.Repeat));
    // %s is replaced by the full path, which only the folder case's message uses.
    EXPECT_EQ(r.Message, QString::fromUtf8(c.Message).replace(QStringLiteral("%s"), pathIn(dir, c.Path)));
    EXPECT_EQ(r.Ok, !*c.Message);
    EXPECT_EQ(Vault.IsOpen(), r.Ok);
    // Only a mismatched repetition asks the form to empty both password edits.
    EXPECT_EQ(r.ClearPasswords,
              QString::fromUtf8(c.Message) == QStringLiteral("Las dos claves no coinciden."));
    if (r.Ok) {
        // A path without an extension gets .zandordb added, while another extension is kept, as
        // the NoExtension and OtherExtension rows show.
        EXPECT_EQ(r.Path, dir.filePath(QString::fromUtf8(c.FinalName)));
        EXPECT_EQ(Vault.VaultPath(), r.Path);
        EXPECT_TRUE(QFileInfo(r.Path).isFile());
    }
}

// Rows whose input breaks several rules show which check comes first. BlankPath in open mode fails
// on the path before the password. FourBytesOpen fails on length before the missing file.
// FourCharsEightBytes passes because the minimum of five counts UTF-8 bytes, where ñ and á take
// two each, eight in all. OpenRight's repetition is ignored in open mode.
INSTANTIATE_TEST_SUITE_P(
    VaultStart, SubmitTest,
    ::testing::Values(
        SubmitCase{"EmptyPath", true, "", "abcde", "abcde", "Indique la ruta del fichero.", ""},
        SubmitCase{"BlankPath", false, "", "abcde", "", "Indique la ruta del fichero.", ""},
        SubmitCase{"FourBytes", true, "n.zandordb", "abcd", "abcd",
                   "La clave debe tener al menos 5 caracteres.", ""},
        SubmitCase{"FourBytesOpen", false, "nada.zandordb", "abcd", "",
                   "La clave debe tener al menos 5 caracteres.", ""},
        SubmitCase{"FiveBytes", true, "cinco.zandordb", "abcde", "abcde", "", "cinco.zandordb"},
        SubmitCase{"FourCharsEightBytes", true, "utf8.zandordb", "ñañá", "ñañá", "", "utf8.zandordb"},
        SubmitCase{"Mismatch", true, "m.zandordb", "abcdef", "abcdeg", "Las dos claves no coinciden.", ""},
        SubmitCase{"NoExtension", true, "sinext", "abcde", "abcde", "", "sinext.zandordb"},
        SubmitCase{"OtherExtension", true, "otra.db", "abcde", "abcde", "", "otra.db"},
        SubmitCase{"CreateOverExisting", true, "existe.zandordb", "abcde", "abcde", "El fichero ya existe.",
                   ""},
        SubmitCase{"OpenMissing", false, "falta.zandordb", "abcde", "", "El fichero no existe.", ""},
        SubmitCase{"OpenFolder", false, "carpeta.zandordb", "abcde", "",
                   "La ruta es una carpeta, no un fichero: %s", ""},
        SubmitCase{"OpenWrongPassword", false, "existe.zandordb", "otra-clave", "",
                   "Clave incorrecta o fichero no válido.", ""},
        SubmitCase{"OpenRight", false, "existe.zandordb", "clave-segura", "ignorada", "", "existe.zandordb"}),
    [](const ::testing::TestParamInfo<SubmitCase>& i) { return std::string(i.param.Name); });

TEST(VaultStart, RefusedFilesAreLeftUntouched) {
    QTemporaryDir dir;
    VaultCloser closer;
    // A vault newer than the program.
    const QString newer = createVault(dir, QStringLiteral("nueva.zandordb"));
    QString err;
    // A version row with idversiondb 24 marks the vault as newer than the program accepts, and
    // SaveVault then puts it into the file.
    Vault.Conn().exec(
        QStringLiteral("INSERT INTO ovversion (version, serial, validacion, fecha, idversiondb) "
                       "VALUES ('1.0.0.24', 'serial', 'futuro', datetime('now'), 24)"));
    ASSERT_TRUE(Vault.SaveVault(err)) << s(err);
    Vault.CloseVault();
    // A damaged file: a real vault with its last bytes changed.
    const QString damaged = createVault(dir, QStringLiteral("danada.zandordb"));
    Vault.CloseVault();
    QByteArray bytes = zmtest::readAll(damaged);
    // XOR with a nonzero mask always changes the byte, here three bytes from the end, so the file
    // keeps its size and header but fails with the same message as a wrong password.
    bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x5a);
    ASSERT_TRUE(zmtest::writeAll(damaged, bytes));
    // A good vault opened with the wrong password.
    const QString good = createVault(dir, QStringLiteral("buena.zandordb"));
    Vault.CloseVault();

    const struct {
        QString Path;
        QString Message;
    } cases[] = {
        {newer,
         QStringLiteral("La base de datos es versión 24; esta app solo abre versiones 1–23. Actualice Zandor "
                        "Manager.")},
        {damaged, QStringLiteral("Clave incorrecta o fichero no válido.")},
        {good, QStringLiteral("Clave incorrecta o fichero no válido.")},
    };
    for (const auto& c : cases) {
        // Each refusal must leave the file byte for byte as it was, so an open never rewrites a
        // file it cannot use.
        const QByteArray before = zmtest::readAll(c.Path);
        // Only the good vault gets a wrong password; the other two get the right one, so their
        // refusal comes from their contents.
        const QString pass = c.Path == good ? QStringLiteral("equivocada") : kPw;
        const TVaultStartResult r = SubmitVaultStart(Vault, false, c.Path, pass, {});
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Message, c.Message) << s(c.Path);
        EXPECT_FALSE(Vault.IsOpen());
        EXPECT_EQ(zmtest::readAll(c.Path), before) << s(c.Path);
    }

    // A file the user may not read (the superuser reads everything, so the case needs another user).
    if (geteuid() != 0) {
        // Setting WriteOwner alone takes away the owner's read permission; the permissions are put
        // back after the check.
        QFile::setPermissions(good, QFileDevice::WriteOwner);
        const TVaultStartResult r = SubmitVaultStart(Vault, false, good, kPw, {});
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Message, QStringLiteral("Clave incorrecta o fichero no válido."));
        EXPECT_FALSE(Vault.IsOpen());
        QFile::setPermissions(good, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

TEST(VaultStart, AVaultOpenInAnotherInstanceOpensWithAWarning) {
    QTemporaryDir dir;
    VaultCloser closer;
    const QString path = createVault(dir);
    Vault.CloseVault();
    TVaultDB other; // holds the vault's lock, as a second program would
    QString err;
    ASSERT_TRUE(other.OpenVault(path, kPw, err)) << s(err);
    // The held lock does not block opening; it only adds the Notice, and once the other holder
    // closes, a new open gets none.
    const TVaultStartResult r = SubmitVaultStart(Vault, false, path, kPw, {});
    EXPECT_TRUE(r.Ok) << s(r.Message);
    EXPECT_EQ(r.Notice, VaultHeldElsewhereMessage());
    other.CloseVault();
    Vault.CloseVault();
    EXPECT_TRUE(SubmitVaultStart(Vault, false, path, kPw, {}).Notice.isEmpty());
}

// A file too large for memory (a vault header and 2.5 GiB) gets the program's own message instead of
// the library's, and the form opens the next vault as usual.
TEST(VaultStart, AFileTooLargeForMemoryGetsTheProgramsMessage) {
    QTemporaryDir dir;
    VaultCloser closer;
    const QString good = createVault(dir);
    Vault.CloseVault();
    QFile big(dir.filePath(S("enorme.zandordb")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // The file starts with a real vault's header bytes, so only its size sets it apart from a
    // vault.
    ASSERT_EQ(big.write(zmtest::readAll(good).left(C_CONTAINER_HEADER_LEN)), C_CONTAINER_HEADER_LEN);
    // 5 << 29 is 2,684,354,560 bytes, or 2.5 GiB, far more than the bytes actually written.
    ASSERT_TRUE(big.resize(qint64(5) << 29)); // sparse
    big.close();
    const TVaultStartResult r = SubmitVaultStart(Vault, false, big.fileName(), kPw, {});
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, OutOfMemoryMessage());
    EXPECT_FALSE(Vault.IsOpen());
    // The out-of-memory failure leaves the vault object usable: the good vault opens right after
    // it.
    EXPECT_TRUE(SubmitVaultStart(Vault, false, good, kPw, {}).Ok);
}

TEST(VaultStart, InitialPathPrefersTheCommandLine) {
    bool fromCmd = false;
    // The command-line path is trimmed and wins over the form's and the settings' paths, and
    // fromCmd reports that it was used.
    EXPECT_EQ(VaultStartInitialPath(QStringLiteral("  /a/cmd.zandordb "), QStringLiteral("/b/form"),
                                    QStringLiteral("/c/settings"), &fromCmd),
              QStringLiteral("/a/cmd.zandordb"));
    EXPECT_TRUE(fromCmd);
    EXPECT_EQ(VaultStartInitialPath({}, QStringLiteral("/b/form"), QStringLiteral("/c/settings"), &fromCmd),
              QStringLiteral("/b/form"));
    EXPECT_FALSE(fromCmd);
    // A command line of spaces counts as empty, and with no form path the settings path is taken;
    // with nothing at all the result is empty.
    EXPECT_EQ(VaultStartInitialPath(QStringLiteral("   "), {}, QStringLiteral("/c/settings"), &fromCmd),
              QStringLiteral("/c/settings"));
    EXPECT_EQ(VaultStartInitialPath({}, {}, {}, &fromCmd), QString());
}

namespace {

// Fills the start form and presses a button, from inside its modal run.
TOvScriptedPrompt::TDialogScript fillAndPress(bool create, const QString& path, const QString& pass,
                                              const QString& repeat, bool ok) {
    // Runs inside the form's modal loop; if the dialog is not the start form, it returns mrCancel
    // without touching anything.
    return [=](QDialog* d) {
        auto* f = qobject_cast<TFormVaultStart*>(d);
        EXPECT_NE(f, nullptr);
        if (!f) return int(mrCancel);
        // Switching mode first shows or hides the repetition edit, which is checked before the
        // fields are filled.
        f->SetCreateMode(create);
        EXPECT_EQ(f->edtPass2->isVisible(), create);
        f->edtPath->SetFileName(path);
        f->edtPass1->setText(pass);
        f->edtPass2->setText(repeat);
        (ok ? f->btnOk : f->btnCancel)->click();
        return -1;
    };
}

} // namespace

TEST(VaultStartForm, CreatesRemembersAndReopens) {
    QTemporaryDir dir;
    VaultCloser closer;
    TOvScriptedPrompt prompt;
    const QString base = dir.filePath(QStringLiteral("nueva"));

    // A mismatched repetition keeps the form open with both edits empty; then the right one.
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormVaultStart*>(d);
        fillAndPress(true, base, QStringLiteral("abcdef"), QStringLiteral("zzzzzz"), true)(d);
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->edtPass1->text().isEmpty());
        EXPECT_TRUE(f->edtPass2->text().isEmpty());
        EXPECT_FALSE(Vault.IsOpen());
        return fillAndPress(true, base, QStringLiteral("abcdef"), QStringLiteral("abcdef"), true)(d);
    });
    ASSERT_TRUE(EnsureVaultAccess());
    EXPECT_TRUE(Vault.IsOpen());
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, QStringLiteral("Las dos claves no coinciden."));
    const QString created = base + QStringLiteral(".zandordb");
    // The created path, with .zandordb added, is both returned by LoadLastVaultPath and stored
    // under the form's LastVaultPath key.
    EXPECT_EQ(LoadLastVaultPath(), created);
    EXPECT_EQ(
        TOvPersistencia(QStringLiteral("TFormVaultStart")).ReadDataString(QStringLiteral("LastVaultPath")),
        created);

    // The next turn proposes that path in open mode; the close box ends without a vault.
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormVaultStart*>(d);
        EXPECT_FALSE(Vault.IsOpen()); // closed before the form opened
        EXPECT_EQ(f->edtPath->FileName(), created);
        EXPECT_FALSE(f->CreateMode());
        EXPECT_FALSE(f->edtPass2->isVisible());
        // reject acts as the close box, so EnsureVaultAccess returns false with no vault open.
        f->reject();
        return -1;
    });
    EXPECT_FALSE(EnsureVaultAccess());
    EXPECT_FALSE(Vault.IsOpen());

    // Opening it with its password.
    prompt.AnswerDialog(fillAndPress(false, created, QStringLiteral("abcdef"), {}, true));
    EXPECT_TRUE(EnsureVaultAccess());
    EXPECT_EQ(Vault.VaultPath(), created);
    Vault.CloseVault();

    // A wrong password shows the vault's message, the form stays; Salir leaves with no vault.
    prompt.AnswerDialog([&](QDialog* d) {
        fillAndPress(false, created, QStringLiteral("mala-clave"), {}, true)(d);
        EXPECT_TRUE(d->isVisible());
        // With ok false, btnCancel is pressed, the Salir button, which leaves EnsureVaultAccess
        // false.
        return fillAndPress(false, created, {}, {}, false)(d);
    });
    EXPECT_FALSE(EnsureVaultAccess());
    EXPECT_FALSE(Vault.IsOpen());
    EXPECT_EQ(prompt.Messages.last().Message, QStringLiteral("Clave incorrecta o fichero no válido."));
}

#if defined(Q_OS_UNIX)
// A language that cannot be stored is told in the interface language with the file and the system's
// reason, and no restart is offered: the list shows the language that stays, the file is as it was.
TEST(VaultStartForm, ALanguageThatCannotBeStoredIsToldAndNoRestartOffered) {
    // French is the interface language here, so the message text checked below is the French one.
    TScopedTestLanguage lang(QStringLiteral("fr"));
    ASSERT_TRUE(lang.Active);
    TOvScriptedPrompt prompt;
    const QString stored = LoadPersistedAppLanguage();
    // Storing fr first gives the settings file known contents, which are compared after each
    // failed write.
    ASSERT_TRUE(SavePersistedAppLanguage(QStringLiteral("fr")));
    const QString file =
        SettingsFilePath(QStringLiteral("Ovelta Software"), TOvPersistencia::DetectAppName());
    const QByteArray older = zmtest::readAll(file);
    RestartCounter restart;
    TFormVaultStart f;
    const int frRow = IndexOfLanguageCode(f.cmbLanguage, QStringLiteral("fr"));
    ASSERT_EQ(f.cmbLanguage->currentIndex(), frRow);
    const std::vector<zmtest::TWriteFault> faults = zmtest::AllWriteFaults();
    // Every write fault is tried in turn on the same form, which must undo each failed change so
    // that the list keeps showing fr.
    for (const zmtest::TWriteFault& fault : faults) {
        SCOPED_TRACE(fault.Name);
        prompt.Messages.clear();
        // One message answer is queued per fault, and prompt.Messages is cleared so the count
        // checks only this fault's message.
        prompt.AnswerMessage(mrOk);
        {
            // The fault lasts only for the combo change, so the reads that follow work normally.
            zmtest::ScopedWriteFault stop(fault);
            f.cmbLanguage->setCurrentIndex(IndexOfLanguageCode(f.cmbLanguage, QStringLiteral("de")));
        }
        ASSERT_EQ(prompt.Messages.size(), 1);
        EXPECT_EQ(prompt.Messages[0].Message,
                  QStringLiteral("La langue n'a pas pu être enregistrée : ") + fault.Message(file));
        EXPECT_EQ(f.cmbLanguage->currentIndex(), frRow);
        EXPECT_EQ(zmtest::readAll(file), older);
        EXPECT_EQ(LoadPersistedAppLanguage(), QStringLiteral("fr"));
    }
    // A change that was not stored must never offer or perform a restart.
    EXPECT_EQ(restart.Restarts, 0);
    EXPECT_EQ(prompt.Unanswered, 0);
    // Puts back the language stored before the test, since the settings file outlives it.
    SavePersistedAppLanguage(stored);
}
#endif

TEST(VaultStartForm, LanguageChoiceIsStoredAndOffersARestart) {
    TOvScriptedPrompt prompt;
    const QString stored = LoadPersistedAppLanguage();
    QStringList launched;
    int ended = -1;
    // The hooks receive the launch and the exit and record them instead of starting or ending
    // anything.
    SetRestartHooks(
        [&](const QString& program, const QStringList&) {
            launched << program;
            return true;
        },
        [&](int code) { ended = code; });

    TFormVaultStart f;
    const QString current = EffectiveAppLanguage();
    const int currentRow = IndexOfLanguageCode(f.cmbLanguage, current);
    ASSERT_GE(currentRow, 0);
    EXPECT_EQ(f.cmbLanguage->currentIndex(), currentRow);
    // other differs from the language in effect: it is en, or de when en is already in effect.
    const QString other = current == QStringLiteral("en") ? QStringLiteral("de") : QStringLiteral("en");

    // Declining the restart keeps the choice for the next start.
    prompt.AnswerMessage(mrNo);
    f.cmbLanguage->setCurrentIndex(IndexOfLanguageCode(f.cmbLanguage, other));
    // Declining gives two messages: the restart question, captioned Cambiar idioma, then the
    // notice that the choice waits for the next start.
    ASSERT_EQ(prompt.Messages.size(), 2);
    EXPECT_EQ(prompt.Messages[0].Caption, QStringLiteral("Cambiar idioma"));
    EXPECT_EQ(prompt.Messages[1].Message,
              QStringLiteral("El idioma se usará la próxima vez que inicie la aplicación."));
    EXPECT_EQ(LoadPersistedAppLanguage(), other);
    EXPECT_TRUE(launched.isEmpty());

    // Choosing the language in effect does nothing.
    f.cmbLanguage->setCurrentIndex(IndexOfLanguageCode(f.cmbLanguage, other));
    EXPECT_EQ(prompt.Messages.size(), 2);

    // A new instance that cannot be started: this one stays open and says so.
    bool launchOk = false;
    SetRestartHooks(
        [&](const QString& program, const QStringList&) {
            launched << program;
            return launchOk;
        },
        [&](int code) { ended = code; });
    prompt.AnswerMessage(mrYes);
    prompt.AnswerMessage(mrOk);
    // Going back to current with a failing launch gives the question and then the failure message.
    // The exit hook is never called, so ended stays -1, and the choice is still stored.
    f.cmbLanguage->setCurrentIndex(currentRow);
    EXPECT_EQ(launched.size(), 1);
    EXPECT_EQ(ended, -1);
    ASSERT_EQ(prompt.Messages.size(), 4);
    EXPECT_EQ(
        prompt.Messages[3].Message,
        QStringLiteral("No se pudo reiniciar Zandor Manager. El idioma se usará la próxima vez que inicie "
                       "la aplicación."));
    EXPECT_EQ(LoadPersistedAppLanguage(), current);

    // Accepting restarts the program and ends this one; a password copied a moment ago goes first.
    OvClipboardPutText(QStringLiteral("contraseña-copiada"), false);
    ASSERT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("contraseña-copiada"));
    QString clipboardAtEnd = QStringLiteral("<not ended>");
    launchOk = true;
    SetRestartHooks(
        [&](const QString& program, const QStringList&) {
            launched << program;
            return launchOk;
        },
        [&](int code) {
            ended = code;
            clipboardAtEnd = QGuiApplication::clipboard()->text();
        });
    prompt.AnswerMessage(mrYes);
    f.cmbLanguage->setCurrentIndex(IndexOfLanguageCode(f.cmbLanguage, other));
    EXPECT_EQ(launched.size(), 2);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(clipboardAtEnd, QString());
    EXPECT_TRUE(OvClipGuard().Snapshot().isEmpty());

    // Resets the hooks, frees the clipboard guard and restores the stored language so later tests
    // start as before.
    SetRestartHooks(nullptr, nullptr);
    OvClipboardFreeGuard();
    SavePersistedAppLanguage(stored);
}
