// The deployment validity dialog: its limits, the hours it hands back, and the readable text.
#include "link/udeployemit.h"

#include "base/ovvalidar.h"
#include "base/uconfig.h"
#include "forms/fformvalidar.h"
#include "forms/forms_testlang.h"
#include "forms/uprompt_script.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {
// Builds expected QStrings from UTF-8 literals, so accented texts such as "día" and "máxima"
// compare exactly with what the code returns.
QString S(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

// Bounds: at least 1 hour in total and at most 365 days, so 365 d 0 h and 364 d 23 h pass while 0
// d 0 h and 365 d 1 h each give exactly one error.
TEST(DeployEmit, LimitsOfTheValidity) {
    const struct {
        int days, hours;
        const char* error; // null: accepted
    } cases[] = {{0, 0, "Indique al menos 1 hora de caducidad."},
                 {0, 1, nullptr},
                 {0, 5, nullptr},
                 {365, 0, nullptr},
                 {365, 1, "La caducidad máxima es 365 días."},
                 {364, 23, nullptr}};
    for (const auto& c : cases) {
        // A fresh validator per case keeps messages from piling up across cases.
        TOvValidar v;
        DeployEmitValidar(c.days, c.hours, v);
        if (!c.error) {
            EXPECT_EQ(v.Mensajes(), 0) << c.days << "/" << c.hours;
            continue;
        }
        // ASSERT rather than EXPECT, so GetItem(0) is never read when no message was produced.
        ASSERT_EQ(v.Mensajes(), 1) << c.days << "/" << c.hours;
        EXPECT_EQ(v.GetItem(0)->Tipo(), OVERROR);
        EXPECT_EQ(v.GetItem(0)->Mensaje(), S(c.error));
    }
}

TEST(DeployEmit, LimitMessagesAreInTheInterfaceLanguage) {
    TScopedTestLanguage lang(S("en"));
    // Stops the test if English could not be activated, since the expected texts below would then
    // not match.
    ASSERT_TRUE(lang.Active);
    const struct {
        int days, hours;
        const char* error;
    } cases[] = {{0, 0, "Enter an expiry of at least 1 hour."}, {365, 1, "The maximum expiry is 365 days."}};
    for (const auto& c : cases) {
        TOvValidar v;
        DeployEmitValidar(c.days, c.hours, v);
        ASSERT_EQ(v.Mensajes(), 1);
        EXPECT_EQ(v.GetItem(0)->Mensaje(), S(c.error));
    }
}

// Worked values: 49 = 2×24+1; 48 drops the zero hours; 0 and -7 are raised to 1 hour; 9000 is
// capped at 365 days; 8759 = 364×24+23.
TEST(DeployEmit, ReadableValidity) {
    const struct {
        int hours;
        const char* text;
    } cases[] = {{5, "5 hora(s)"},
                 {49, "2 día(s) y 1 hora(s)"},
                 {48, "2 día(s)"},
                 {0, "1 hora(s)"},
                 {-7, "1 hora(s)"},
                 {9000, "365 día(s)"},
                 {168, "7 día(s)"},
                 {23, "23 hora(s)"},
                 {8759, "364 día(s) y 23 hora(s)"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatDeployValidityHuman(c.hours), S(c.text)) << c.hours;
}

TEST(DeployEmit, DialogStartsFromTheStoredDefaultAndHandsBackHours) {
    TOvScriptedPrompt prompt;
    // A stored 50 hours shows as 2 days and 2 hours (50 = 2×24+2).
    SaveDeployValidityHours(50);
    // Cancel: false, the argument holds the stored default.
    int hours = -1;
    prompt.AnswerDialog([](QDialog* d) {
        auto* f = qobject_cast<TFormDeployEmit*>(d);
        EXPECT_TRUE(f);
        EXPECT_EQ(f->seValidezDias->value(), 2);
        EXPECT_EQ(f->seValidezHoras->value(), 2);
        EXPECT_EQ(d->windowTitle(), S("Emitir despliegue (.zandor)"));
        EXPECT_TRUE(f->memoAvisos->toPlainText().startsWith(S("Avisos importantes:\n\n• Solo el móvil")));
        EXPECT_EQ(f->focusWidget(), f->seValidezDias);
        f->btCancelar->click();
        return -1;
    });
    EXPECT_FALSE(ShowDeployEmitDialog(hours));
    EXPECT_EQ(hours, 50);

    // Zero is refused by the accept flow (the validation dialog), the dialog stays; then 0 d 5 h is taken.
    prompt.AnswerDialog([&](QDialog* d) {
        auto* f = qobject_cast<TFormDeployEmit*>(d);
        f->seValidezDias->setValue(0);
        f->seValidezHoras->setValue(0);
        // Queued before the click, because the validation dialog opens inside the click handler.
        prompt.AnswerDialog(int(mrCancel)); // the validation dialog
        f->btAceptar->click();
        // A refused accept leaves the form open for correction.
        EXPECT_TRUE(f->isVisible());
        f->seValidezHoras->setValue(5);
        f->btAceptar->click();
        return -1;
    });
    EXPECT_TRUE(ShowDeployEmitDialog(hours));
    EXPECT_EQ(hours, 5);
    // Three dialogs across both runs; the validation dialog is expected as the entry at index 1.
    ASSERT_EQ(prompt.Dialogs.size(), 3);
    EXPECT_EQ(prompt.Dialogs[1].ClassName, S("TFormValidar"));
    // The dialog stores nothing itself.
    EXPECT_EQ(LoadDeployValidityHours(), 50);
}
