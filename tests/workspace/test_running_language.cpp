// One run, one language: a language chosen on the start form with the restart declined, or stored by
// another instance of the program, waits for the next start; every window opened meanwhile, each
// through its own opener, speaks the language the program started with, its buttons too.
#include "base/ovpersistencia.h"
#include "base/usettingsfile.h"
#include "common/failing_writes.h"
#include "common/testutil.h"
#include "forms/forms_testlang.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt_script.h"
#include "link/fformotpcamera.h"
#include "link/fformotpshow.h"
#include "link/upairing.h"
#include "link/uqrdialog.h"
#include "workspace/uajustes.h"
#include "workspace/uapplock.h"
#include "workspace/uclaveedit.h"
#include "workspace/ufavoritos.h"
#include "workspace/ugenclave.h"
#include "workspace/ugrupoedit.h"
#include "workspace/uiconweb.h"
#include "workspace/uimportkeepass.h"
#include "workspace/uscriptcmds.h"
#include "workspace/uscriptedit.h"
#include "workspace/usecuenciaedit.h"
#include "workspace_testutil.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace wstest;

namespace {

// The program's own texts of a window: its title, every button, and the captions it marks as its
// own (labels, frames, tabs). Data shown in it (titles, codes) is left out.
QStringList captionsOf(QWidget* w) {
    QStringList out{w->windowTitle()};
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            out << b->objectName() + QLatin1Char('=') + b->text();
            continue;
        }
        if (!c->property(C_TRANSLATE_PROP).toBool()) continue;
        if (auto* l = qobject_cast<QLabel*>(c)) out << l->objectName() + QLatin1Char('=') + l->text();
        if (auto* g = qobject_cast<QGroupBox*>(c)) out << g->objectName() + QLatin1Char('=') + g->title();
        if (auto* t = qobject_cast<QTabWidget*>(c))
            for (int i = 0; i < t->count(); ++i)
                out << t->objectName() + QLatin1Char('=') + t->tabText(i);
    }
    return out;
}

class RunningLanguageTest : public ProgramVaultTest {
protected:
    void SetUp() override {
        ProgramVaultTest::SetUp();
        FStored = LoadPersistedAppLanguage();
    }
    void TearDown() override {
        SavePersistedAppLanguage(FStored);
        ProgramVaultTest::TearDown();
    }
    NoUpdateServer noUpdates;
    QString FStored;
};

} // namespace

TEST_F(RunningLanguageTest, EveryWindowKeepsTheLanguageTheProgramStartedWith) {
    // Start-up: German, the stored choice.
    ASSERT_TRUE(SavePersistedAppLanguage(S("de")));
    TScopedTestLanguage started(S("de"));
    ASSERT_TRUE(started.Active);
    TOvScriptedPrompt prompt;
    QPlainTextEdit memo;
    struct TWindow {
        const char* Name;
        std::function<void()> Open;
    };
    const qint64 root = rootId();
    const std::vector<TWindow> windows = {
        {"key-entry editor",
         [root] {
             TClaveRec rec = NewClaveRec();
             rec.GrupoId = root;
             EditClaveDialog(rec, true);
         }},
        {"group editor",
         [root] {
             TGrupoRec rec = NewGrupoRec();
             rec.IdPadre = root;
             EditGrupoDialog(rec, true);
         }},
        {"settings",
         [] {
             bool changed = false;
             ShowAppSettingsDialog(changed);
         }},
        {"password generator",
         [] {
             QString pw;
             ShowGenClaveDialog(pw);
         }},
        {"favourites", [] { ShowFavoritosPreviewDialog(nullptr); }},
        {"script editor",
         [] {
             TScriptRec rec = NewScriptRec();
             EditScriptDialog(rec, true);
         }},
        {"sequence editor",
         [] {
             TSecuenciaRec rec = NewSecuenciaRec();
             EditSecuenciaDialog(rec, true);
         }},
        {"command picker", [&] { ShowScriptCommandsHelp(&memo); }},
        {"icon sites", [] { ShowIconWebSourcesDialog(); }},
        {"KeePass import", [root] { ShowImportKeePassDialog(root, nullptr); }},
        {"pairing", [] { ShowPairingDialog(); }},
        {"QR window", [] { ShowQrDialog(S("QR clave (CRED — móvil emparejado)"), S("LIBJPOX5HIKS9:abc")); }},
        {"TOTP code window", [] { ShowTotpCodeDialog(S("Banco"), S("GEZDGNBVGY3TQOJQ")); }},
        {"camera choice",
         [] {
             ChooseCameraOption(nullptr, S("Fuente de vídeo"), {S("Cámara integrada"), S("Cámara USB")}, 0);
         }},
    };
    const auto captions = [&](const TWindow& w) {
        QStringList out;
        prompt.AnswerDialog([&](QDialog* d) {
            out = captionsOf(d);
            return int(mrCancel);
        });
        w.Open();
        return out;
    };
    std::vector<QStringList> atStart;
    for (const TWindow& w : windows) {
        atStart.push_back(captions(w));
        ASSERT_GT(atStart.back().size(), 1) << w.Name;
    }
    // The settings window's Cancel button, in German.
    EXPECT_TRUE(atStart[2].contains(S("btCancelar=&Abbrechen"))) << s(atStart[2].join('|'));

    const auto allInTheStartUpLanguage = [&](const char* after) {
        for (size_t i = 0; i < windows.size(); ++i)
            EXPECT_EQ(captions(windows[i]), atStart[i]) << windows[i].Name << ", after " << after;
        EXPECT_EQ(OvLangGetPoFile(), S("embedded:po_de")) << after;
    };

    // English chosen on the start form, the restart declined: the start form says it is for the next
    // start, in German.
    {
        TFormVaultStart f;
        prompt.AnswerMessage(mrNo);
        prompt.AnswerMessage(mrOk);
        f.cmbLanguage->setCurrentIndex(IndexOfLanguageCode(f.cmbLanguage, S("en")));
        ASSERT_EQ(LoadPersistedAppLanguage(), S("en"));
        ASSERT_EQ(prompt.Messages.size(), 2);
        EXPECT_EQ(prompt.Messages[1].Message,
                  TranslateTR(S("El idioma se usará la próxima vez que inicie la aplicación.")));
        // The list shows the stored choice.
        EXPECT_EQ(f.cmbLanguage->currentIndex(), IndexOfLanguageCode(f.cmbLanguage, S("en")));
    }
    allInTheStartUpLanguage("English was chosen on the start form");

    // French stored by another instance, as it stores a choice.
    ASSERT_TRUE(SavePersistedAppLanguage(S("fr")));
    allInTheStartUpLanguage("another instance stored French");
    EXPECT_EQ(prompt.Unanswered, 0);
}

// The language the program runs in, chosen again after another one: stored as the choice, with no
// question, no restart and no word of a next start; the other one asked as before. A write that cannot
// complete says so in the running language with the path and the system's reason, and leaves the file
// and the list as they were.
TEST_F(RunningLanguageTest, ChoosingTheRunningLanguageAgainAsksNothing) {
    ASSERT_TRUE(SavePersistedAppLanguage(S("de")));
    TScopedTestLanguage started(S("de"));
    ASSERT_TRUE(started.Active);
    RestartCounter restart;
    TOvScriptedPrompt prompt;
    TFormVaultStart f;
    ASSERT_EQ(f.cmbLanguage->currentIndex(), IndexOfLanguageCode(f.cmbLanguage, S("de")));

    prompt.AnswerMessage(mrNo);
    prompt.AnswerMessage(mrOk);
    f.cmbLanguage->setCurrentIndex(IndexOfLanguageCode(f.cmbLanguage, S("es")));
    ASSERT_EQ(prompt.Messages.size(), 2);
    EXPECT_EQ(prompt.Messages[0].Caption, S("Sprache ändern"));
    EXPECT_EQ(prompt.Messages[1].Message,
              TranslateTR(S("El idioma se usará la próxima vez que inicie la aplicación.")));
    EXPECT_EQ(LoadPersistedAppLanguage(), S("es"));

#if defined(Q_OS_UNIX)
    const QString file = SettingsFilePath(S("Ovelta Software"), TOvPersistencia::DetectAppName());
    const QByteArray older = zmtest::readAll(file);
    for (const zmtest::TWriteFault& fault : zmtest::AllWriteFaults()) {
        SCOPED_TRACE(fault.Name);
        prompt.Messages.clear();
        prompt.AnswerMessage(mrOk);
        {
            zmtest::ScopedWriteFault stop(fault);
            f.cmbLanguage->setCurrentIndex(IndexOfLanguageCode(f.cmbLanguage, S("de")));
        }
        ASSERT_EQ(prompt.Messages.size(), 1);
        EXPECT_EQ(prompt.Messages[0].Message,
                  S("Die Sprache konnte nicht gespeichert werden: ") + fault.Message(file));
        EXPECT_EQ(zmtest::readAll(file), older);
        EXPECT_EQ(f.cmbLanguage->currentIndex(), IndexOfLanguageCode(f.cmbLanguage, S("es")));
    }
    prompt.Messages.clear();
#endif
    f.cmbLanguage->setCurrentIndex(IndexOfLanguageCode(f.cmbLanguage, S("de")));
    EXPECT_EQ(prompt.Messages.size(), 0);
    EXPECT_EQ(LoadPersistedAppLanguage(), S("de"));
    EXPECT_EQ(f.cmbLanguage->currentIndex(), IndexOfLanguageCode(f.cmbLanguage, S("de")));
    EXPECT_EQ(restart.Restarts, 0);
    EXPECT_EQ(prompt.Unanswered, 0);
}
