// The settings dialog: the checks before each command, and its commands on a real vault (password
// change, XML export and import with their progress windows, the send-Enter default, the dongle query
// against a fake dongle), all through the scripted prompt.
#include "base/ovpickedfile.h"
#include "base/ovvalidar.h"
#include "base/uconfig.h"
#include "base/uilang.h"
#include "base/usettingsfile.h"
#include "common/failing_writes.h"
#include "common/fake_dongle.h"
#include "common/testutil.h"
#include "forms/fformvalidar.h"
#include "forms/forms_testlang.h"
#include "forms/uprogress.h"
#include "forms/uprompt_script.h"
#include "link/udongle.h"
#include "vault/udatabase.h"
#include "workspace/uajustes.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Converts a UTF-8 literal to QString, so texts with ñ, é, — or ≥ compare as the same characters
// the dialog produces.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Every fixture vault is created with this password. ChangingThePassword checks that it no longer
// opens the file after the change.
const QString kPw = S("clave-inicial");

// The texts of a validation list.
QStringList texts(const TOvValidar& v) {
    QStringList out;
    // Items are read by index from 0, in the order they were added, so comparing the whole list
    // also checks the order of the messages.
    for (int i = 0; i < v.Mensajes(); ++i)
        out << v.GetItem(i)->Mensaje();
    return out;
}

// Returns the number of items of one kind, for example OVERROR or OVCONFIRMATION, as Contar counts
// them.
int count(const TOvValidar& v, int tipo) {
    return v.Contar(tipo);
}

// A dialog answer that records the messages of the validation dialog shown and closes it.
TOvScriptedPrompt::TDialogScript recordValidar(QStringList& into, int result) {
    // The list is captured by reference, so it must outlive the prompt that holds this script. The
    // returned code is what the scripted prompt gives as that dialog's answer.
    return [&into, result](QDialog* d) {
        // Any other dialog, such as a plain question, makes the cast return null: nothing is
        // recorded, but the given result is still returned. Column 1 of each grid row is the text
        // compared in the tests.
        if (auto* f = qobject_cast<TFormValidar*>(d))
            for (int r = 0; r < f->gridMensajes->rowCount(); ++r)
                into << f->gridMensajes->item(r, 1)->text();
        return result;
    };
}

// Each test gets a new vault in its own temporary directory. The vault holds one group, "Bancos",
// under the root, and one entry whose password has blanks at both ends.
class SettingsVault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The file lies inside dir, so it is removed with the directory when the fixture is
        // destroyed.
        path = dir.filePath(S("ajustes.zandordb"));
        QString err;
        ASSERT_TRUE(db.CreateVault(path, kPw, S("5a0c6a52-8a5d-4c0e-9a43-2f8f1d3f6b11"), err))
            << err.toStdString();
        // EnsureRootGrupo fills root, and the new group is hung under it through IdPadre.
        qint64 root = 0;
        ASSERT_TRUE(db.EnsureRootGrupo(root, err));
        TGrupoRec g = NewGrupoRec();
        g.Titulo = S("Bancos");
        g.IdPadre = root;
        ASSERT_TRUE(db.InsertGrupo(g, err)) << err.toStdString();
        TClaveRec c = NewClaveRec();
        // The entry is linked to the group through g.Id as it stands after InsertGrupo.
        c.GrupoId = g.Id;
        c.Titulo = S("Banco Uno");
        c.Usuario = S("ana");
        // The leading and trailing blanks let an export and import that trimmed the password show
        // up as a changed value.
        c.Clave = S("  secreto con blancos ");
        ASSERT_TRUE(db.InsertClave(c, err)) << err.toStdString();
    }
    // Members are destroyed in reverse order, so db goes before dir. The vault is closed here
    // before its directory is removed.
    void TearDown() override { db.CloseVault(); }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions that
    // return void.
    QStringList groupTitles() {
        TGrupoList list;
        QString err;
        EXPECT_TRUE(db.LoadAllGrupos(list, err));
        QStringList out;
        for (const TGrupoRec& g : list)
            out << g.Titulo;
        return out;
    }

    QTemporaryDir dir;
    QString path;
    TVaultDB db;
};

} // namespace

// The new password must be at least 5 bytes long and equal to its repetition. A confirmation
// question is added only when there is no error.
TEST_F(SettingsVault, PasswordChangeChecks) {
    TAjustesModel m(db);
    // "ñññ" is three characters but six UTF-8 bytes, and it passes, so the length is counted in
    // bytes. "  ab " keeps its blanks and is five bytes long. "abcde" against "abcdE" fails only
    // on the mismatch, so the comparison is case-sensitive. "" against "" fails only on length.
    const struct {
        const char *nueva, *repetida;
        int errors, confirmations;
    } cases[] = {
        {"abcd", "abce", 2, 0},   // both errors in one list, no question
        {"abcd", "abcd", 1, 0},   // four bytes
        {"ñññ", "ñññ", 0, 1},     // three characters, six bytes
        {"  ab ", "  ab ", 0, 1}, // not trimmed
        {"abcde", "abcdE", 1, 0}, {"", "", 1, 0},
    };
    for (const auto& c : cases) {
        // A fresh list for each row keeps the counts from adding up across cases.
        TOvValidar v;
        m.ValidarCambiarClave(S(c.nueva), S(c.repetida), v);
        EXPECT_EQ(count(v, OVERROR), c.errors) << c.nueva;
        EXPECT_EQ(count(v, OVCONFIRMATION), c.confirmations) << c.nueva;
    }
    TOvValidar v;
    // The length error comes from "abcd" (4 bytes), and it is listed before the mismatch with "x".
    m.ValidarCambiarClave(S("abcd"), S("x"), v);
    EXPECT_EQ(texts(v), (QStringList{S("La nueva clave debe tener al menos 5 caracteres."),
                                     S("Las dos claves no coinciden.")}));

    // A TVaultDB that was never opened. The model built on it answers every check with the single
    // no-database message, even though "abcdef" would pass the length and match checks.
    TVaultDB closed;
    TAjustesModel none(closed);
    TOvValidar nv;
    none.ValidarCambiarClave(S("abcdef"), S("abcdef"), nv);
    EXPECT_EQ(texts(nv), QStringList{S("No hay base de datos abierta.")});
    EXPECT_EQ(none.VaultInfoText(), S("Sin base de datos abierta."));
    // With an open vault, the info text is the vault's path.
    EXPECT_EQ(m.VaultInfoText(), path);
}

// For export, both edits are trimmed before they are compared and measured. An empty password
// means an unencrypted export, which asks first. A non-empty one needs at least 6 bytes.
TEST_F(SettingsVault, ExportAndImportChecks) {
    TAjustesModel m(db);
    const QString unencrypted =
        S("Va a exportar la base de datos sin cifrado. Cualquiera con acceso al fichero "
          "podrá leer las claves. ¿Continuar?");
    const QString mismatch = S("Las dos claves de exportación no coinciden.");
    const QString tooShort = S("La clave de cifrado debe tener al menos 6 caracteres (o déjela vacía).");
    // Each row gives the two edits, the expected messages in order, and the trimmed password that
    // ValidarExportXml returns. " 12345 " trims to five bytes and is too short. "" against
    // "123456" is a mismatch only, because an empty first edit has no minimum. " \t" trims to
    // empty and gets the unencrypted question. "ñññ" is six bytes and passes.
    const struct {
        const char *clave, *repetida;
        QStringList messages;
        const char* used;
    } cases[] = {
        {"", "", {unencrypted}, ""},
        {" \t", "  ", {unencrypted}, ""},
        {" 12345 ", " 12345 ", {tooShort}, "12345"}, // the blanks do not count
        {"", "123456", {mismatch}, ""},              // a mismatch, without a length error
        {"abc", "abd", {mismatch, tooShort}, "abc"},
        {" secreto", "secreto ", {}, "secreto"},
        {"ñññ", "ñññ", {}, "ñññ"}, // six bytes
    };
    for (const auto& c : cases) {
        TOvValidar v;
        // The trimmed first edit is returned even when the list holds errors, as the "abc" row
        // shows.
        EXPECT_EQ(m.ValidarExportXml(S(c.clave), S(c.repetida), v), S(c.used)) << c.clave;
        EXPECT_EQ(texts(v), c.messages) << c.clave;
    }
    TOvValidar iv;
    // The import trims the password the same way. Here it adds a single confirmation item, the
    // replacement question.
    EXPECT_EQ(m.ValidarImportXml(S(" clave "), iv), S("clave"));
    ASSERT_EQ(iv.Mensajes(), 1);
    EXPECT_EQ(iv.GetItem(0)->Tipo(), OVCONFIRMATION);

    TVaultDB closed;
    TAjustesModel none(closed);
    TOvValidar ev, nv;
    // The mismatch between "" and "x" is not reported: the no-database message is the only one.
    none.ValidarExportXml(S(""), S("x"), ev);
    EXPECT_EQ(texts(ev), QStringList{S("No hay base de datos abierta.")});
    none.ValidarImportXml(S(""), nv);
    EXPECT_EQ(texts(nv), QStringList{S("No hay base de datos abierta.")});
}

// DongleInfoText joins four lines with CRLF. The firmware is trimmed (" 1.21 " becomes "1.21"),
// and the two certificate flags are printed as numbers, with two blanks before "válido".
TEST(SettingsDongleTexts, ReportAndErrors) {
    TDongleProbeResult r;
    r.Ok = true;
    r.Port = S("ttyACM0");
    r.Mac = S("AA:BB:CC:DD:EE:FF");
    r.Firmware = S(" 1.21 ");
    r.CertPresent = 1;
    r.CertValid = 0;
    EXPECT_EQ(TAjustesModel::DongleInfoText(r), S("Versión firmware: 1.21\r\nPuerto: ttyACM0\r\nMAC: "
                                                  "AA:BB:CC:DD:EE:FF\r\nCert presente: 1  válido: 0"));
    // A blank firmware, once trimmed, gives the unknown-version text on the first line. The text
    // keeps four lines, that is, three separators.
    r.Firmware = S("  ");
    EXPECT_EQ(TAjustesModel::DongleInfoText(r).section(S("\r\n"), 0, 0),
              S("Versión firmware: (desconocida — actualice el dongle a FW ≥ 1.19)"));
    EXPECT_EQ(TAjustesModel::DongleInfoText(r).count(S("\r\n")), 3);

    TDongleProbeResult f;
    // An exact "Cancelado", an empty text and a blank-only text all give no error text, so nothing
    // is shown.
    for (const char* silent : {"Cancelado", "", "   "}) {
        f.ErrMsg = S(silent);
        EXPECT_TRUE(TAjustesModel::DongleErrorText(f).isEmpty()) << silent;
    }
    // The match with "Cancelado" is made on the untrimmed text, so a trailing blank makes the
    // message visible unchanged.
    f.ErrMsg = S("Cancelado ");
    EXPECT_EQ(TAjustesModel::DongleErrorText(f), S("Cancelado "));
    f.ErrMsg = S("PROV1 MAC: ERR x");
    EXPECT_EQ(TAjustesModel::DongleErrorText(f), S("PROV1 MAC: ERR x"));
}

// A dongle that never answers: the settings window says so in the interface language, with the
// command as the protocol writes it (the message is made on the query's worker thread).
TEST_F(SettingsVault, DongleTimeOutInTheInterfaceLanguage) {
    // The command name "PROV1 MAC" stays as the protocol writes it in every language; only the
    // text around it is translated.
    const struct {
        const char* lang;
        const char* message;
    } cases[] = {
        {"en", "PROV1 timeout: PROV1 MAC"},
        {"de", "PROV1-Zeitüberschreitung: PROV1 MAC"},
        {"fr", "Délai PROV1 dépassé : PROV1 MAC"},
    };
    // No reply is set with On(), so this fake never answers any command.
    zmtest::FakeDongle silent;
    TDongleProbeEnv env;
    const QString port = silent.Path();
    // The port list holds only the fake's path, with the dongle's USB vendor, so the query goes to
    // it.
    env.ListPorts = [port] { return TComPortList{TComPortInfo{port, C_DONGLE_USB_VENDOR, true}}; };
    // Short waits keep the three rounds quick. The CommandMs wait is the one that runs out and
    // makes the message.
    env.Timeouts.SettleMs = 20;
    env.Timeouts.BannerMs = 50;
    env.Timeouts.CommandMs = 200;
    // The environment stays in effect for every language case until ResetDongleProbeEnv below.
    SetDongleProbeEnv(env);
    for (const auto& c : cases) {
        TScopedTestLanguage lang(S(c.lang));
        ASSERT_TRUE(lang.Active);
        // A new prompt and form for each language: Messages then holds only this case's message,
        // and the form is built while the case's language is active.
        TOvScriptedPrompt prompt;
        TFormAjustes form(db, nullptr);
        form.show();
        // The click returns only after the query has ended, so the message can be checked right
        // after it.
        form.btnFwVersion->click();
        ASSERT_EQ(prompt.Messages.size(), 1) << c.lang;
        EXPECT_EQ(prompt.Messages[0].Message, S(c.message));
    }
    ResetDongleProbeEnv();
}

TEST_F(SettingsVault, ChangingThePassword) {
    TOvScriptedPrompt prompt;
    TFormAjustes form(db, nullptr);
    form.show();
    // The info label's tooltip names the vault file.
    EXPECT_EQ(form.lblInfo->toolTip().contains(S("ajustes.zandordb")), true);

    // Refused: both errors at once, nothing changed, the edits keep their text.
    QStringList shown;
    // The validation list is answered with Cancel. shown receives both errors from one list, and
    // the edits keep their text.
    prompt.AnswerDialog(recordValidar(shown, mrCancel));
    form.edtNew1->setText(S("abcd"));
    form.edtNew2->setText(S("abce"));
    form.btnCambiarClave->click();
    EXPECT_EQ(shown, (QStringList{S("La nueva clave debe tener al menos 5 caracteres."),
                                  S("Las dos claves no coinciden.")}));
    EXPECT_EQ(form.edtNew1->text(), S("abcd"));

    // Declining the question changes nothing either.
    form.edtNew1->setText(S("nueva-clave"));
    form.edtNew2->setText(S("nueva-clave"));
    prompt.AnswerDialog(mrCancel);
    form.btnCambiarClave->click();

    // Accepted: the vault is re-encrypted with the new password and the edits are emptied.
    shown.clear();
    // Answers are used in the order they are queued: mrOk answers the question, then the recorder
    // takes the success message.
    prompt.AnswerDialog(mrOk);
    prompt.AnswerDialog(recordValidar(shown, mrOk));
    form.btnCambiarClave->click();
    EXPECT_EQ(shown, QStringList{S("Clave cambiada correctamente.")});
    EXPECT_TRUE(form.edtNew1->text().isEmpty());
    EXPECT_TRUE(form.edtNew2->text().isEmpty());
    // Every queued answer has been used, including the Cancel given to the declined question.
    EXPECT_EQ(prompt.Unanswered, 0);
    // The vault is closed and then opened again from the file, so the check covers the stored
    // password and not state held in memory.
    db.CloseVault();
    QString err;
    TVaultDB again;
    EXPECT_FALSE(again.OpenVault(path, kPw, err));
    EXPECT_TRUE(again.OpenVault(path, S("nueva-clave"), err)) << err.toStdString();
}

TEST_F(SettingsVault, ExportThenImportReplacesTheContent) {
    TOvScriptedPrompt prompt;
    TFormAjustes form(db, nullptr);
    form.show();
    const QString file = dir.filePath(S("copia.zdmx.xml"));

    // Encrypted export.
    QStringList shown;
    // The first edit has blanks and the second does not. Both trim to the same value, so the
    // export is encrypted and asks no question: only the save dialog and the completion message
    // appear.
    form.edtXmlPassword->setText(S(" exporta-1 "));
    form.edtXmlPassword2->setText(S("exporta-1"));
    prompt.AnswerFile(file);
    prompt.AnswerDialog(recordValidar(shown, mrOk));
    form.btnExportXml->click();
    EXPECT_EQ(shown, QStringList{S("Exportación XML completada.")});
    ASSERT_EQ(prompt.FileDialogs.size(), 1);
    EXPECT_EQ(prompt.FileDialogs[0].Kind, TOvFileDialogKind::fdSave);
    EXPECT_EQ(prompt.FileDialogs[0].DefaultExt, S("zdmx.xml"));
    // The encrypted file begins with "ZDRX". The plain export in a later test begins with an XML
    // declaration instead.
    EXPECT_TRUE(zmtest::readAll(file).startsWith("ZDRX"));
    // Both progress windows are closed once the command ends.
    EXPECT_EQ(form.ProgressBarWindow(), nullptr);
    EXPECT_EQ(form.SpinnerWindow(), nullptr);
    // An export leaves the vault data untouched, so the flag stays false.
    EXPECT_FALSE(form.VaultDataChanged());

    // The vault changes; the import brings it back to the exported content.
    QString err;
    TGrupoRec extra = NewGrupoRec();
    extra.Titulo = S("Añadido después");
    extra.IdPadre = 1;
    ASSERT_TRUE(db.InsertGrupo(extra, err));
    ASSERT_TRUE(groupTitles().contains(S("Añadido después")));

    // A wrong password: the import's message, nothing replaced.
    shown.clear();
    // An import first asks the replacement question, then shows the file dialog, then the result.
    // The answers are queued in that order.
    form.edtXmlPassword->setText(S("otra-clave"));
    prompt.AnswerDialog(mrOk); // the replacement question
    prompt.AnswerFile(file);
    prompt.AnswerDialog(recordValidar(shown, mrCancel));
    form.btnImportXml->click();
    // The decryption failure is the only message. The vault still has the group added after the
    // export.
    EXPECT_EQ(shown, QStringList{S("No se pudo descifrar el fichero (clave incorrecta o fichero dañado).")});
    EXPECT_FALSE(form.VaultDataChanged());
    EXPECT_TRUE(groupTitles().contains(S("Añadido después")));

    // The right one (the repetition is not used by the import).
    shown.clear();
    form.edtXmlPassword->setText(S("exporta-1"));
    // The repetition is cleared to show that the import reads only the first password edit.
    form.edtXmlPassword2->clear();
    prompt.AnswerDialog(mrOk);
    prompt.AnswerFile(file);
    prompt.AnswerDialog(recordValidar(shown, mrOk));
    form.btnImportXml->click();
    EXPECT_EQ(shown, QStringList{S("Importación XML completada.")});
    // A successful import sets the flag that callers read to reload.
    EXPECT_TRUE(form.VaultDataChanged());
    EXPECT_FALSE(groupTitles().contains(S("Añadido después")));
    EXPECT_TRUE(groupTitles().contains(S("Bancos")));
    TClaveList claves;
    ASSERT_TRUE(db.LoadClaves(claves, err));
    ASSERT_EQ(claves.size(), 1);
    // The entry's password comes back with its blanks, so the round trip neither trims nor changes
    // it.
    EXPECT_EQ(claves[0].Clave, S("  secreto con blancos "));
    EXPECT_EQ(form.ProgressBarWindow(), nullptr);
    EXPECT_EQ(form.SpinnerWindow(), nullptr);
    EXPECT_EQ(prompt.Unanswered, 0);
}

// The export keeps its format; what the file does not carry (attachments after the first, earlier
// history versions, KeePass identifiers) is said when it is written, so that no one takes it for a
// full back-up. A vault without any of that gets the usual message alone (above).
TEST_F(SettingsVault, ExportSaysWhatTheFileDoesNotCarry) {
    QString err;
    TClaveList claves;
    ASSERT_TRUE(db.LoadClaves(claves, err));
    ASSERT_EQ(claves.size(), 1);
    // Works on a copy of the only entry. Attachments are appended with Orden equal to their
    // position, so 0, 1, 2 when the list starts empty.
    TClaveRec c = claves[0];
    for (const char* name : {"uno.txt", "dos.txt", "tres.txt"}) {
        TAdjuntoRec a = NewAdjuntoRec();
        a.Nombre = S(name);
        a.Datos = QByteArray(name);
        // Three attachments on one entry, of which the export keeps one: this gives the "2
        // adjunto(s) de 1 clave(s)" line expected below.
        a.Orden = int(c.Adjuntos.size());
        c.Adjuntos.push_back(a);
    }
    SyncLegacyAdjuntoFromList(c);
    c.KeepassUuid = S("EAAAAAAAAAAAAAAAAAAAAQ==");
    ASSERT_TRUE(db.UpdateClave(c, err)) << err.toStdString(); // a second history version
    TGrupoList grupos;
    ASSERT_TRUE(db.LoadAllGrupos(grupos, err));
    // Setting KeepassUuid on the group "Bancos", with the one set on the entry above, gives the "1
    // grupo(s) y 1 clave(s)" line.
    for (TGrupoRec& g : grupos)
        if (g.Titulo == S("Bancos")) {
            g.KeepassUuid = S("AAAAAAAAAAAAAAAAAAAAAQ==");
            ASSERT_TRUE(db.UpdateGrupo(g, err)) << err.toStdString();
        }

    TOvScriptedPrompt prompt;
    TFormAjustes form(db, nullptr);
    form.show();
    const QString file = dir.filePath(S("copia.zdmx.xml"));
    QStringList shown;
    form.edtXmlPassword->setText(S("exporta-1"));
    form.edtXmlPassword2->setText(S("exporta-1"));
    prompt.AnswerFile(file);
    prompt.AnswerDialog(recordValidar(shown, mrOk));
    form.btnExportXml->click();
    // The expected list is the completion message, a header, one line for each kind left out, and
    // a closing line pointing to a copy of the vault file.
    EXPECT_EQ(shown, (QStringList{
                         S("Exportación XML completada."),
                         S("El fichero no es una copia completa de la base de datos. No contiene:"),
                         S("2 adjunto(s) de 1 clave(s) con más de un adjunto (solo se exporta el primero de "
                           "cada clave)."),
                         S("1 versión(es) anterior(es) de claves del historial."),
                         S("Los identificadores KeePass de 1 grupo(s) y 1 clave(s)."),
                         S("Para una copia completa, guarde una copia del fichero de la base de datos "
                           "(.zandordb)."),
                     }));
    EXPECT_TRUE(zmtest::readAll(file).startsWith("ZDRX"));
    EXPECT_EQ(prompt.Unanswered, 0);

    // Each kind is said on its own.
    const struct {
        // The initializers in the rows below are read in this order: entries with more than one
        // attachment, attachments left out, earlier history versions, group identifiers, entry
        // identifiers.
        TVaultXmlLeftOut leftOut;
        const char* line; // nullptr: nothing to say
    } cases[] = {
        {{}, nullptr},
        {{1, 4, 0, 0, 0},
         "4 adjunto(s) de 1 clave(s) con más de un adjunto (solo se exporta el primero de cada "
         "clave)."},
        {{0, 0, 7, 0, 0}, "7 versión(es) anterior(es) de claves del historial."},
        {{0, 0, 0, 3, 0}, "Los identificadores KeePass de 3 grupo(s) y 0 clave(s)."},
        {{0, 0, 0, 0, 2}, "Los identificadores KeePass de 0 grupo(s) y 2 clave(s)."},
    };
    for (const auto& k : cases) {
        // For one kind, the notes are the header, its line and the closing line, so notes[1] is
        // that kind's line. All-zero counts give no notes at all. Group and entry identifiers
        // share one line, even when one of the counts is zero.
        const QStringList notes = TAjustesModel::LeftOutNotes(k.leftOut);
        if (!k.line) {
            EXPECT_TRUE(notes.isEmpty());
            continue;
        }
        ASSERT_EQ(notes.size(), 3) << k.line;
        EXPECT_EQ(notes[1], S(k.line));
    }
}

TEST_F(SettingsVault, AnImportFromAPipeOrAHugeFileIsRefusedAtOnce) {
    TOvScriptedPrompt prompt;
    TFormAjustes form(db, nullptr);
    form.show();
    const QString fifo = dir.filePath(S("tuberia.xml"));
    // Reading a FIFO that has no writer would block, so it must be refused before anything is read
    // from it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath(S("enorme.xml"));
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // qint64(64) makes the product 64-bit; in int, 64 GiB would overflow.
    ASSERT_TRUE(f.resize(qint64(64) * 1024 * 1024 * 1024)); // sparse: no disk is used
    f.close();
    // Should the read block on the pipe, a writer lets it go and the test fails instead of hanging.
    bool unblocked = false;
    // If the guard fires, unblocked is set and the case fails on EXPECT_FALSE, instead of the test
    // hanging on the pipe.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        unblocked = true;
        zmtest::unblockFifo(fifo);
    });
    const struct {
        QString file;
        const char* message;
    } cases[] = {
        {fifo, C_PICKED_NOT_REGULAR_MSG},
        {huge, C_PICKED_TOO_BIG_512_MSG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QStringList shown;
        // Each case needs its own three answers: the replacement question, the file, and the
        // refusal message.
        prompt.AnswerDialog(mrOk); // the replacement question
        prompt.AnswerFile(c.file);
        prompt.AnswerDialog(recordValidar(shown, mrOk));
        // The guard runs only around the click and is stopped before the next case.
        guard.start(10000);
        form.btnImportXml->click();
        guard.stop();
        EXPECT_FALSE(unblocked);
        EXPECT_EQ(shown, QStringList{S(c.message)});
        // No indeterminate progress window is left open after the refusal.
        EXPECT_EQ(OvActiveIndeterminateProgress(), nullptr);
    }
    // Both refusals leave the vault as it was.
    EXPECT_FALSE(form.VaultDataChanged());
    EXPECT_TRUE(groupTitles().contains(S("Bancos")));
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST_F(SettingsVault, PlainExportAsksFirstAndCancelledDialogsDoNothing) {
    TOvScriptedPrompt prompt;
    TFormAjustes form(db, nullptr);
    form.show();
    const QString file = dir.filePath(S("plano.zdmx.xml"));

    // The question declined, then the file dialog cancelled: no file.
    prompt.AnswerDialog(mrCancel);
    form.btnExportXml->click();
    prompt.AnswerDialog(mrOk);
    prompt.AnswerFileCancel();
    form.btnExportXml->click();
    EXPECT_FALSE(QFile::exists(file));

    QStringList shown;
    // The recorder answers the unencrypted-export question, so shown gets that single text. The
    // file comes next, and the plain mrOk answers the completion message.
    prompt.AnswerDialog(recordValidar(shown, mrOk));
    prompt.AnswerFile(file);
    prompt.AnswerDialog(mrOk);
    form.btnExportXml->click();
    EXPECT_EQ(shown.size(), 1);
    const QByteArray doc = zmtest::readAll(file);
    // The plain export begins with the UTF-8 byte order mark and an XML declaration.
    EXPECT_TRUE(doc.startsWith("\xEF\xBB\xBF<?xml"));
    EXPECT_TRUE(doc.contains("<zandormanager-vault"));
    EXPECT_EQ(prompt.Unanswered, 0);
}

TEST_F(SettingsVault, XmlFileFiltersAreInTheInterfaceLanguage) {
    TScopedTestLanguage lang(S("en"));
    ASSERT_TRUE(lang.Active);
    TOvScriptedPrompt prompt;
    TFormAjustes form(db, nullptr);
    form.show();
    prompt.AnswerDialog(mrOk); // export without a password: yes
    prompt.AnswerFileCancel();
    form.btnExportXml->click();
    prompt.AnswerDialog(mrOk); // the replacement question
    prompt.AnswerFileCancel();
    form.btnImportXml->click();
    ASSERT_EQ(prompt.FileDialogs.size(), 2);
    // The filters are pairs of description and pattern, separated by '|'. The export offers two
    // choices; the import offers one that accepts both extensions.
    EXPECT_EQ(prompt.FileDialogs[0].Filter, S("Zandor XML export (*.zdmx.xml)|*.zdmx.xml|XML (*.xml)|*.xml"));
    EXPECT_EQ(prompt.FileDialogs[1].Filter, S("Zandor XML export (*.zdmx.xml;*.xml)|*.zdmx.xml;*.xml"));
}

TEST_F(SettingsVault, ProgressWindowsFollowTheTotal) {
    TFormAjustes form(db, nullptr);
    form.show();
    // A negative total opens the indeterminate spinner, without a cancel button.
    form.OnVaultXmlProgress(0, -1, S("Leyendo"));
    TFormProgressIndeterminado* spinner = form.SpinnerWindow();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(spinner->btnCancel->isVisible());
    // The same total keeps the same spinner and only updates its status text.
    form.OnVaultXmlProgress(0, -1, S("Descifrando"));
    EXPECT_EQ(form.SpinnerWindow(), spinner);
    EXPECT_EQ(spinner->lblStatus->text(), S("Descifrando"));

    // A positive total closes the spinner and opens a bar: 3 of 10 gives 30 percent.
    form.OnVaultXmlProgress(3, 10, S("Grupos"));
    EXPECT_EQ(form.SpinnerWindow(), nullptr);
    TFormProgress* bar = form.ProgressBarWindow();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Percent(), 30);
    // Same total, same bar: 5 of 10 gives 50.
    form.OnVaultXmlProgress(5, 10, S("Grupos"));
    EXPECT_EQ(form.ProgressBarWindow(), bar);
    EXPECT_EQ(bar->Percent(), 50);
    // A new total of 4 replaces the bar: 1 of 4 gives 25 percent.
    form.OnVaultXmlProgress(1, 4, S("Claves")); // another total: a new bar
    ASSERT_NE(form.ProgressBarWindow(), nullptr);
    EXPECT_EQ(form.ProgressBarWindow()->MaxItems(), 4);
    EXPECT_EQ(form.ProgressBarWindow()->Percent(), 25);
    EXPECT_EQ(form.ProgressBarWindow()->lblStatus->text(), S("Claves"));
    // Going back to a negative total closes the bar and opens a spinner again.
    form.OnVaultXmlProgress(0, -1, S("Guardando"));
    EXPECT_EQ(form.ProgressBarWindow(), nullptr);
    ASSERT_NE(form.SpinnerWindow(), nullptr);
    // CloseXmlProgress closes whichever window is open.
    form.CloseXmlProgress();
    EXPECT_EQ(form.ProgressBarWindow(), nullptr);
    EXPECT_EQ(form.SpinnerWindow(), nullptr);
}

TEST(SettingsDialog, EnterDefaultWaitsForAceptarAndAnImportIsReportedAfterCancel) {
    QTemporaryDir dir;
    const QString path = dir.filePath(S("global.zandordb"));
    QString err;
    // Uses the global Vault, which ShowAppSettingsDialog shows, as the tooltip check below
    // confirms.
    ASSERT_TRUE(Vault.CreateVault(path, kPw, S("7d1e4b2a-1c3f-4e5d-8a9b-0c1d2e3f4a5b"), err))
        << err.toStdString();
    TOvScriptedPrompt prompt;
    // The stored default starts false, so a true value later can only come from Aceptar.
    SaveDefaultEnviarEnter(false);

    // Cancelar: the check box is not stored.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormAjustes*>(d);
        EXPECT_TRUE(f && f->lblInfo->toolTip().contains(S("global.zandordb")));
        if (f) f->chkDefaultEnviarEnter->setChecked(true);
        return int(mrCancel);
    });
    bool changed = true;
    // changed starts true, so this also shows that the call resets it to false.
    EXPECT_FALSE(ShowAppSettingsDialog(changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(LoadDefaultEnviarEnter());

    // Aceptar stores it.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormAjustes*>(d);
        if (!f) return int(mrCancel);
        // The box starts unticked because it shows the stored false.
        EXPECT_FALSE(f->chkDefaultEnviarEnter->isChecked());
        f->chkDefaultEnviarEnter->setChecked(true);
        f->btAceptar->click();
        return -1;
    });
    EXPECT_TRUE(ShowAppSettingsDialog(changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(LoadDefaultEnviarEnter());

    // An import followed by Cancelar still reports the replaced content.
    const QString file = dir.filePath(S("g.zdmx.xml"));
    // An empty password gives a plain export, which serves as the source for the import below.
    ASSERT_TRUE(ExportVaultXml(file, QString(), err)) << err.toStdString();
    // The import's nested dialogs take answers from the same prompt, so their three answers are
    // queued inside this answer, before the click.
    prompt.AnswerDialog([&prompt, &file](QDialog* d) {
        auto* f = qobject_cast<TFormAjustes*>(d);
        if (!f) return int(mrCancel);
        prompt.AnswerDialog(mrOk);
        prompt.AnswerFile(file);
        prompt.AnswerDialog(mrOk);
        f->btnImportXml->click();
        return int(mrCancel);
    });
    EXPECT_FALSE(ShowAppSettingsDialog(changed));
    // The replaced content is reported even though the dialog was cancelled.
    EXPECT_TRUE(changed);
    EXPECT_EQ(prompt.Unanswered, 0);
    // The default is a persisted setting, so it is set back to false for the tests that follow.
    SaveDefaultEnviarEnter(false);
    Vault.CloseVault();
}

#if defined(Q_OS_UNIX)
// A default that cannot be stored is told in the interface language with the file and the system's
// reason; the dialog stays open with the box as it was ticked, and the file as it was.
TEST(SettingsDialog, ADefaultThatCannotBeStoredKeepsTheDialogOpen) {
    // The dialog speaks the language chosen for the program.
    const QString language = LoadPersistedAppLanguage();
    // The stored language is set to "de" here and restored at the end from the value read above.
    ASSERT_TRUE(SavePersistedAppLanguage(S("de")));
    TScopedTestLanguage lang(S("de"));
    ASSERT_TRUE(lang.Active);
    QTemporaryDir dir;
    QString err;
    ASSERT_TRUE(Vault.CreateVault(dir.filePath(S("global.zandordb")), kPw,
                                  S("7d1e4b2a-1c3f-4e5d-8a9b-0c1d2e3f4a5c"), err))
        << err.toStdString();
    // Stores false first, so the settings file exists with known content. older keeps those bytes
    // for comparison.
    ASSERT_TRUE(SaveDefaultEnviarEnter(false));
    const QString file = SettingsFilePath(S("Ovelta Software"), S("Zandor Manager"));
    const QByteArray older = zmtest::readAll(file);
    TOvScriptedPrompt prompt;
    // Each fault makes writes fail only while its ScopedWriteFault is alive, that is, around the
    // Aceptar click alone.
    for (const zmtest::TWriteFault& fault : zmtest::kWriteFaults) {
        SCOPED_TRACE(fault.Name);
        QStringList shown;
        bool stayedOpen = false;
        prompt.AnswerDialog([&](QDialog* d) {
            auto* f = qobject_cast<TFormAjustes*>(d);
            if (!f) return int(mrCancel);
            f->chkDefaultEnviarEnter->setChecked(true);
            // The recorder is queued before the click, to catch the error message that the failing
            // save shows.
            prompt.AnswerDialog(recordValidar(shown, mrOk));
            {
                zmtest::ScopedWriteFault stop(fault);
                f->btAceptar->click();
            }
            // A result of 0 means the dialog was not accepted. The box must still be ticked as the
            // user left it.
            stayedOpen = f->result() == 0 && f->chkDefaultEnviarEnter->isChecked();
            return int(mrCancel);
        });
        bool changed = false;
        EXPECT_FALSE(ShowAppSettingsDialog(changed));
        EXPECT_TRUE(stayedOpen);
        // The German prefix is followed by the fault's own text for this file.
        EXPECT_EQ(shown, QStringList{S("Die Einstellungen konnten nicht gespeichert werden: ") +
                                     fault.Message(file)});
        // After the failure the file's bytes are unchanged, and the stored default still reads
        // false.
        EXPECT_EQ(zmtest::readAll(file), older);
        EXPECT_FALSE(LoadDefaultEnviarEnter());
    }
    EXPECT_EQ(prompt.Unanswered, 0);
    Vault.CloseVault();
    SavePersistedAppLanguage(language);
}
#endif

TEST_F(SettingsVault, DongleQuery) {
    TOvScriptedPrompt prompt;
    TFormAjustes form(db, nullptr);
    form.show();
    // Short waits for the fakes that answer. The silent case below overrides the banner and
    // command waits.
    TProv1Timeouts quick;
    quick.SettleMs = 20;
    quick.BannerMs = 100;
    quick.CommandMs = 400;
    // Installs an environment whose only port is the given fake, with the given timeouts.
    const auto useDongle = [&](const zmtest::FakeDongle& d, const TProv1Timeouts& t) {
        TDongleProbeEnv env;
        const QString p = d.Path();
        env.ListPorts = [p] { return TComPortList{TComPortInfo{p, C_DONGLE_USB_VENDOR, true}}; };
        env.Timeouts = t;
        SetDongleProbeEnv(env);
    };

    // A dongle without a firmware version.
    {
        zmtest::FakeDongle dongle;
        // Replies are given only for the MAC and INFO commands. The firmware line then shows the
        // unknown-version text, and the certificate flags come from the INFO reply.
        dongle.On("PROV1 MAC", {{0, "OK MAC 30:AE:A4:00:11:22\r\n"}});
        dongle.On("PROV1 INFO", {{0, "OK INFO aid=00112233445566778899aabbccddeeff cert=1 valid=1\r\n"}});
        useDongle(dongle, quick);
        form.btnFwVersion->click();
        // The result is shown as a prompt message, not in a validation dialog.
        ASSERT_EQ(prompt.Messages.size(), 1);
        EXPECT_EQ(prompt.Messages[0].Message,
                  S("Versión firmware: (desconocida — actualice el dongle a FW ≥ 1.19)\r\nPuerto: ") +
                      dongle.Path() + S("\r\nMAC: 30:AE:A4:00:11:22\r\nCert presente: 1  válido: 1"));
    }

    // A dongle that answers with an error: its line is shown.
    {
        zmtest::FakeDongle dongle;
        // The error line is shown after the command name, without its CRLF.
        dongle.On("PROV1 MAC", {{0, "ERR unprovisioned\r\n"}});
        useDongle(dongle, quick);
        form.btnFwVersion->click();
        // Messages accumulate across the blocks, so this is the second one.
        ASSERT_EQ(prompt.Messages.size(), 2);
        EXPECT_EQ(prompt.Messages[1].Message, S("PROV1 MAC: ERR unprovisioned"));
    }

    // A silent dongle, cancelled: nothing is shown; while the query runs the dialog takes no input.
    {
        zmtest::FakeDongle dongle;
        TProv1Timeouts slow = quick;
        // Long waits keep the query running when the timer below fires at 150 ms.
        slow.BannerMs = 8000;
        slow.CommandMs = 8000;
        useDongle(dongle, slow);
        bool sawBusy = false;
        // The timer runs while the click is waiting on the query. It records Busy, tries another
        // command, Escape and reject, none of which may open a dialog or close the form, and then
        // cancels through the spinner.
        QTimer::singleShot(150, [&] {
            sawBusy = form.Busy();
            // Neither another command nor closing the dialog gets in.
            form.btnExportXml->click();
            QTest::keyClick(&form, Qt::Key_Escape);
            form.reject();
            if (TFormProgressIndeterminado* w = OvActiveIndeterminateProgress()) w->btnCancel->click();
        });
        form.btnFwVersion->click();
        EXPECT_TRUE(sawBusy);
        // The form is still shown and no longer busy. The cancelled query adds no message, and the
        // export click opened no dialog or file dialog.
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.Busy());
        EXPECT_EQ(prompt.Messages.size(), 2);
        EXPECT_TRUE(prompt.Dialogs.isEmpty());
        EXPECT_TRUE(prompt.FileDialogs.isEmpty());
    }
    ResetDongleProbeEnv();
}
