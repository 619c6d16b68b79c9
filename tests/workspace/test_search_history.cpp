// The search dialog over a real vault, and the history viewer with its readable dates and masked
// secrets.
#include "base/ovvalidar.h"
#include "forms/forms_testlang.h"
#include "forms/uprompt_script.h"
#include "vault/vault_testutil.h"
#include "workspace/uclavesearch.h"
#include "workspace/uhistorialclave.h"
#include "workspace_testutil.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace wstest;

namespace {
// Root group title as text; it is the first segment of every hit path in Detalle.
const QString kRaiz = QString::fromUtf8(C_ROOT_GROUP_TITLE);
}

// Builds this tree: root > Banco > Zeta banco, plus root > Correo. «Acceso BANCO» sits in Banco,
// «Nómina» (user banco.rrhh) in Zeta banco, and «Wifi» (user admin) in root. A search for "banco"
// then hits both groups by name, «Acceso BANCO» by title whatever its case, and «Nómina» only
// through its user. Correo and Wifi hit nothing.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        createVault(dir);
        const qint64 root = rootId();
        banco = addGrupo(root, QStringLiteral("Banco"));
        zeta = addGrupo(banco, QStringLiteral("Zeta banco"));
        addGrupo(root, QStringLiteral("Correo"));
        acceso = addClave(banco, QStringLiteral("Acceso BANCO"));
        nomina = addClave(zeta, QStringLiteral("Nómina"), QStringLiteral("banco.rrhh"));
        addClave(root, QStringLiteral("Wifi"), QStringLiteral("admin"));
    }
    QTemporaryDir dir;
    // Members are destroyed in reverse order, so closer goes before the temporary directory dir.
    VaultCloser closer;
    // Ids kept from SetUp so the tests can compare them with the Id of each hit.
    qint64 banco = 0, zeta = 0, acceso = 0, nomina = 0;
};

TEST_F(SearchTest, GroupsFirstThenEntriesWithTheirDetails) {
    TVaultSearchResults r;
    // The blanks around the text are dropped: IntroText quotes it as «banco».
    ASSERT_TRUE(r.Fill(Vault, QStringLiteral("  banco ")));
    ASSERT_EQ(r.Hits().size(), 4);
    // Groups come before entries. An entry's Detalle is "user — path" when it has a user and just
    // the path when it does not.
    const QStringList expected[] = {
        {"Grupo", "Banco", kRaiz + " / Banco"},
        {"Grupo", "Zeta banco", kRaiz + " / Banco / Zeta banco"},
        {"Clave", "Acceso BANCO", kRaiz + " / Banco"},                          // no user: the path
        {"Clave", "Nómina", "banco.rrhh — " + kRaiz + " / Banco / Zeta banco"}, // found by its user
    };
    for (int i = 0; i < 4; ++i) {
        const TVaultSearchHit& h = r.Hits().at(i);
        EXPECT_EQ((QStringList{h.Tipo, h.Nombre, h.Detalle}), expected[i]) << i;
    }
    EXPECT_EQ(r.Hits().at(0).Kind, vskGrupo);
    EXPECT_EQ(r.Hits().at(3).Kind, vskClave);
    EXPECT_EQ(r.Hits().at(3).Id, nomina);
    EXPECT_EQ(r.IntroText(), QStringLiteral("4 resultado(s) para «banco» (grupos y claves). Doble clic, "
                                            "Enter/Espacio o «Aceptar»."));
    TVaultSearchKind kind;
    qint64 id;
    // Index 4 is one past the last of the 4 hits, so HitAt fails and resets kind to vskNone.
    EXPECT_FALSE(r.HitAt(4, kind, id));
    EXPECT_EQ(kind, vskNone);
}

TEST_F(SearchTest, DialogReturnsTheChosenHit) {
    TOvScriptedPrompt prompt;
    // Blank text: a hint and no dialog.
    TVaultSearchKind kind = vskGrupo;
    // kind and id start with values that are not empty, so the test sees that blank text resets
    // them to vskNone and 0.
    qint64 id = 5;
    EXPECT_FALSE(SelectVaultSearchDialog(QStringLiteral("   "), kind, id));
    EXPECT_EQ(kind, vskNone);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message,
              QStringLiteral("Indique un texto de búsqueda (nombre de grupo, título o usuario)."));
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    // Enter on a row of the grid accepts it.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormClaveSearch*>(d);
        EXPECT_EQ(f->grid->model()->rowCount(), 4);
        EXPECT_EQ(f->grid->currentIndex().row(), 0);
        f->grid->setFocus();
        // Row 3 is «Nómina», so the accepted hit must be the entry with id nomina.
        f->grid->selectRow(3);
        QTest::keyClick(f->grid, Qt::Key_Return);
        return -1;
    });
    ASSERT_TRUE(SelectVaultSearchDialog(QStringLiteral("banco"), kind, id));
    EXPECT_EQ(kind, vskClave);
    EXPECT_EQ(id, nomina);
    EXPECT_EQ(prompt.Dialogs.last().Title, QStringLiteral("Zandor Manager — Buscar grupos y claves"));
}

// The same refusal is checked in Spanish and in English, with each language's intro line and
// validation message.
TEST_F(SearchTest, AcceptingWithoutHitsIsRefused) {
    const struct {
        const char* lang;
        const char* intro;
        const char* refusal;
    } cases[] = {
        {"es", "Ningún grupo ni clave coincide con «nada».", "Seleccione un grupo o una clave de la lista."},
        {"en", "No group or entry matches «nada».", "Select a group or an entry from the list."},
    };
    for (const auto& c : cases) {
        TScopedTestLanguage lang(QString::fromLatin1(c.lang));
        ASSERT_TRUE(lang.Active);
        TOvScriptedPrompt prompt;
        prompt.AnswerDialog([&](QDialog* d) {
            auto* f = qobject_cast<TFormClaveSearch*>(d);
            EXPECT_EQ(f->lblIntro->text(), QString::fromUtf8(c.intro));
            // Refusing Aceptar opens the validation list as a second dialog. It is answered here
            // with Cancel, and it is recorded as Dialogs[0], ahead of the search form.
            prompt.AnswerDialog(mrCancel); // the validation list
            f->btAceptar->click();
            // A refused accept leaves the search form open with one error in its validations.
            EXPECT_TRUE(f->isVisible());
            EXPECT_EQ(f->Validaciones()->Contar(OVERROR), 1);
            EXPECT_EQ(f->Validaciones()->GetItem(0)->Mensaje(), QString::fromUtf8(c.refusal));
            return int(mrCancel);
        });
        TVaultSearchKind kind;
        qint64 id;
        EXPECT_FALSE(SelectVaultSearchDialog(QStringLiteral("nada"), kind, id));
        ASSERT_EQ(prompt.Dialogs.size(), 2);
        EXPECT_EQ(prompt.Dialogs[0].ClassName, QStringLiteral("TFormValidar"));
    }
}

// ---------------------------------------------------------------- history

TEST(HistoryText, FormatMsFlexible) {
    // Values of 1e12 and above read as milliseconds and smaller ones as seconds. Blanks are
    // trimmed and a comma decimal is accepted. Zero, negatives, text that is not a number and
    // out-of-range values such as 1e300 come back exactly as given.
    vaulttest::ScopedTz tz("JST-9"); // 22:13 UTC is already the next day here
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"1700000000000", "15/11/2023"}, // milliseconds
        {"1700000000", "15/11/2023"},    // the same instant in seconds
        {" 1700000000,4 ", "15/11/2023"},
        {"1.7e9", "15/11/2023"},
        {"0", "0"},
        {"-5", "-5"},
        {"abc", "abc"},
        {"", ""},
        {"1e300", "1e300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMsFlexible(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(HistoryText, SnapshotForTheUser) {
    // At UTC the same 1700000000000 ms is 14/11/2023, not the 15/11 seen at JST-9.
    vaulttest::ScopedTz tz("UTC0");
    // The titulo value holds the text "clave":"no" inside its string, so the test checks that only
    // real keys are masked. clave and pin_uso_clave become ********, the empty clave_otp stays
    // empty, and the numeric date becomes a quoted date.
    const QString json = QStringLiteral(R"({"titulo":"a \"clave\":\"no\"","clave":"s3cr\"t","clave_otp":"",)"
                                        R"("pin_uso_clave":"1234","fecha_caducidad": 1700000000000,"n":1})");
    EXPECT_EQ(SnapshotParaUsuario(json),
              QStringLiteral(R"({"titulo":"a \"clave\":\"no\"","clave":"********","clave_otp":"",)"
                             R"("pin_uso_clave":"********","fecha_caducidad": "14/11/2023","n":1})"));
    // With the second argument true the secrets are shown, but dates are still made readable.
    EXPECT_EQ(SnapshotParaUsuario(json, true),
              QStringLiteral(R"({"titulo":"a \"clave\":\"no\"","clave":"s3cr\"t","clave_otp":"",)"
                             R"("pin_uso_clave":"1234","fecha_caducidad": "14/11/2023","n":1})"));
    // Text dates stay; 0 stays 0; damaged text is copied as it is.
    EXPECT_EQ(SnapshotParaUsuario(QStringLiteral(R"({"fecha_caducidad":"01/02/2024"})")),
              QStringLiteral(R"({"fecha_caducidad":"01/02/2024"})"));
    // A numeric 0 is not a date; it comes back as the quoted string "0".
    EXPECT_EQ(SnapshotParaUsuario(QStringLiteral(R"({"fecha_caducidad":0})")),
              QStringLiteral(R"({"fecha_caducidad":"0"})"));
    // An unterminated string is copied unchanged rather than masked.
    EXPECT_EQ(SnapshotParaUsuario(QStringLiteral(R"({"clave":"abc)")), QStringLiteral(R"({"clave":"abc)"));
    EXPECT_EQ(SnapshotParaUsuario(QString()), QString());
}

TEST(HistoryDialog, ListsSnapshotsNewestFirstWithSecretsMasked) {
    QTemporaryDir dir;
    VaultCloser closer;
    TOvScriptedPrompt prompt;
    createVault(dir);
    // The entry is saved with PrimeraClave and then updated to SegundaClave plus an OTP secret,
    // which leaves two snapshots.
    const qint64 id = addClave(rootId(), QStringLiteral("Portal"), QStringLiteral("ana"), {},
                               QStringLiteral("PrimeraClave"));
    TClaveRec c;
    QString err;
    ASSERT_TRUE(Vault.GetClave(id, c, err));
    c.Clave = QStringLiteral("SegundaClave");
    c.ClaveOtp = QStringLiteral("JBSWY3DPEHPK3PXP");
    ASSERT_TRUE(Vault.UpdateClave(c, err)) << s(err);

    // An entry never saved has no history.
    ShowHistorialClave(0, QStringLiteral("Nueva"));
    // Id 0 means an entry never saved: a message is shown and no dialog opens.
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, QStringLiteral("Guarde la clave primero para ver el historial."));

    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormHistorialClave*>(d);
        EXPECT_EQ(f->lstFechas->count(), 2);
        // Row 0 is the newest snapshot, the one holding SegundaClave, and it starts out masked.
        EXPECT_EQ(f->lstFechas->currentRow(), 0);
        const QString newest = f->memoSnap->toPlainText();
        EXPECT_TRUE(newest.contains(QStringLiteral("\"clave\":\"********\""))) << s(newest);
        EXPECT_TRUE(newest.contains(QStringLiteral("\"clave_otp\":\"********\"")));
        EXPECT_FALSE(newest.contains(QStringLiteral("SegundaClave")));
        EXPECT_FALSE(newest.contains(QStringLiteral("JBSWY3DPEHPK3PXP")));
        // btnMostrar switches masking. The shown state carries over when the row changes, so
        // PrimeraClave is visible until the second click hides it again.
        f->btnMostrar->click();
        EXPECT_TRUE(f->memoSnap->toPlainText().contains(QStringLiteral("SegundaClave")));
        f->lstFechas->setCurrentRow(1);
        EXPECT_TRUE(f->memoSnap->toPlainText().contains(QStringLiteral("PrimeraClave")));
        f->btnMostrar->click();
        EXPECT_FALSE(f->memoSnap->toPlainText().contains(QStringLiteral("PrimeraClave")));
        EXPECT_TRUE(f->memoSnap->isReadOnly());
        return int(mrClose);
    });
    ShowHistorialClave(id, QStringLiteral("Portal"));
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    EXPECT_EQ(prompt.Dialogs[0].Title, QStringLiteral("Historial — Portal"));
}

// With CreatedAt left unset the line falls back to "Cambio #Id". Once CreatedAt is set, the line
// shows the formatted date and time instead.
TEST(HistoryDialog, ListLineFallsBackToTheChangeNumber) {
    THistorialClaveRec r;
    r.Id = 42;
    EXPECT_EQ(HistorialLineText(r), QStringLiteral("Cambio #42"));
    r.CreatedAt = 1700000000000;
    EXPECT_EQ(HistorialLineText(r), FormatFechaHoraMs(r.CreatedAt));
}
