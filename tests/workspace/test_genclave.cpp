// The password generator dialog: stored options with their bounds, generating, accepting and
// cancelling through the scripted prompt.
#include "base/ovpersistencia.h"
#include "forms/uprompt_script.h"
#include "workspace/ugenclave.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// The store name is shared by the form's persistence and by clearStore, which wipes it.
const QString kStore = QStringLiteral("TFormGenClave");

// Nothing stored.
void clearStore() {
    TOvPersistencia p(kStore);
    // Removes the form's settings group from the user-scope native store under C_REG_COMPANY and
    // the app name. Each test then starts from the designed defaults and leaves nothing behind.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(C_REG_COMPANY), p.AppName())
        .remove(TOvPersistencia::GroupOf(kStore));
}

TEST(GenClave, StoredOptionsAreClampedAndDefaulted) {
    // Nothing stored: the designed options.
    clearStore();
    {
        TFormGenClave f;
        const TGenClaveOptions o = f.Options();
        EXPECT_EQ(o.KeyLen, 16);
        EXPECT_TRUE(o.UseUpper && o.UseLower && o.UseDigits && o.UseSpecial);
        EXPECT_EQ(o.Specials, QStringLiteral("!$%.?-'_/=)("));
    }
    // The values are stored as raw strings and then read back. "50" is cut to 32 and "2" raised to
    // 4, while "abc" falls back to 16. Empty or blank-only specials become C_DEFAULT_SPECIALS, and
    // specials with some non-blank character are kept as typed, blanks included.
    const struct {
        const char* keyLen;
        const char* specials;
        int expectLen;
        QString expectSpecials;
    } cases[] = {
        {"50", "#@", 32, QStringLiteral("#@")}, {"2", "   ", 4, C_DEFAULT_SPECIALS},
        {"32", "", 32, C_DEFAULT_SPECIALS},     {"4", " !? ", 4, QStringLiteral(" !? ")},
        {"abc", "!", 16, QStringLiteral("!")},
    };
    for (const auto& c : cases) {
        TOvPersistencia p(kStore);
        p.SaveDataString(QStringLiteral("KeyLen"), QString::fromLatin1(c.keyLen));
        p.SaveDataString(QStringLiteral("Specials"), QString::fromLatin1(c.specials));
        // Both TGenClaveOptions::Load and the form's constructor read the same store, and both are
        // checked.
        TGenClaveOptions o;
        o.Load(p);
        EXPECT_EQ(o.KeyLen, c.expectLen) << c.keyLen;
        EXPECT_EQ(o.Specials, c.expectSpecials) << c.specials;
        TFormGenClave f;
        EXPECT_EQ(f.seKeyLen->value(), c.expectLen);
        EXPECT_EQ(f.edtSpecials->text(), c.expectSpecials);
        EXPECT_TRUE(f.edtClaveGenerada->text().isEmpty());
        EXPECT_TRUE(f.edtClaveGenerada->isReadOnly());
    }
    clearStore();
}

TEST(GenClave, GeneratesAndAccepts) {
    clearStore();
    TOvScriptedPrompt prompt;
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormGenClave*>(d);
        f->seKeyLen->setValue(20);
        f->chkSpecial->setChecked(false);
        f->btnGenerateKey->click();
        const QString first = f->edtClaveGenerada->text();
        f->btnGenerateKey->click(); // every click replaces the previous password
        EXPECT_EQ(f->edtClaveGenerada->text().size(), 20);
        // Two random 20-character passwords are expected to differ.
        EXPECT_NE(f->edtClaveGenerada->text(), first);
        f->btAceptar->click();
        return -1;
    });
    QString clave = QStringLiteral("old");
    ASSERT_TRUE(ShowGenClaveDialog(clave));
    EXPECT_EQ(clave.size(), 20);
    // With the special family unticked, only letters and digits may appear.
    for (QChar ch : clave)
        EXPECT_TRUE(ch.isLetterOrNumber()) << clave.toStdString();
    EXPECT_TRUE(prompt.Messages.isEmpty());
    // The options were stored on closing.
    TOvPersistencia p(kStore);
    // Each read uses a default opposite to the expected value, so a value missing from the store
    // fails the check.
    EXPECT_EQ(p.ReadDataInteger(QStringLiteral("KeyLen"), 0), 20);
    EXPECT_FALSE(p.ReadDataBoolean(QStringLiteral("UseSpecial"), true));
    clearStore();
}

TEST(GenClave, RefusalsAcceptWithoutPasswordAndCancel) {
    clearStore();
    TOvScriptedPrompt prompt;
    // Every family unticked: the generator's message, the result keeps its previous text.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormGenClave*>(d);
        // The first click generates with the default families, so there is text to check is kept.
        f->btnGenerateKey->click();
        const QString kept = f->edtClaveGenerada->text();
        for (QCheckBox* c : {f->chkUpper, f->chkLower, f->chkDigits, f->chkSpecial})
            c->setChecked(false);
        f->btnGenerateKey->click();
        EXPECT_EQ(f->edtClaveGenerada->text(), kept);
        return int(mrCancel);
    });
    QString clave = QStringLiteral("old");
    // Cancelling returns false and still empties the caller's text, here "old".
    EXPECT_FALSE(ShowGenClaveDialog(clave));
    EXPECT_TRUE(clave.isEmpty());
    ASSERT_EQ(prompt.Messages.size(), 1);
    EXPECT_EQ(prompt.Messages[0].Message, QStringLiteral("Marque al menos una familia de caracteres."));
    // Cancelled, yet the changed options were stored; the specials as typed, blanks included.
    {
        TOvPersistencia p(kStore);
        // Both reads default to true, so false proves the cancelled dialog stored the unticked
        // families.
        EXPECT_FALSE(p.ReadDataBoolean(QStringLiteral("UseUpper"), true));
        EXPECT_FALSE(p.ReadDataBoolean(QStringLiteral("UseDigits"), true));
    }

    // Aceptar at once: true with an empty password.
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = static_cast<TFormGenClave*>(d);
        f->edtSpecials->setText(QStringLiteral(" #% "));
        f->btAceptar->click();
        return -1;
    });
    clave = QStringLiteral("old");
    // Aceptar without generating returns true, with an empty password.
    EXPECT_TRUE(ShowGenClaveDialog(clave));
    EXPECT_TRUE(clave.isEmpty());
    TOvPersistencia p(kStore);
    EXPECT_EQ(p.ReadDataString(QStringLiteral("Specials")), QStringLiteral(" #% "));
    clearStore();
}

} // namespace
