// F1 help: which topic each window gets, the texts' shape and translations, and the viewer.
#include "base/uilang.h"
#include "forms/fformbase.h"
#include "forms/uprompt_script.h"
#include "workspace/uclavesearch.h"
#include "workspace/uhelp.h"
#include "workspace/uscriptcmds.h"
#include "workspace/uscriptedit.h"

#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// These are the topics the shape and translation tests walk. htNone is absent because its text is
// htGeneric's.
const THelpTopic kAllTopics[] = {htVaultStart,    htMain,        htClaveEdit, htGrupoEdit,  htPairing,
                                 htAjustes,       htClaveSearch, htGenClave,  htScriptCmds, htScriptKeyCmds,
                                 htSecuenciaEdit, htQr,          htOtpShow,   htOtpCamera,  htHistorial,
                                 htIconWeb,       htGeneric};

// Installs the help handler for one test and clears OvFormHelpHandler on destruction, so later
// tests do not inherit it.
struct HelpGuard {
    HelpGuard() { RegisterZandorManagerHelp(); }
    ~HelpGuard() { OvFormHelpHandler = nullptr; }
};

} // namespace

// The class-name lookup is exact and case-sensitive: "tformmain" and the empty name give htNone. A
// known window without a topic, such as TFormScriptEdit, also gives htNone.
TEST(Help, TopicOfEachWindowClass) {
    const struct {
        const char* Class;
        THelpTopic Topic;
    } cases[] = {
        {"TFormVaultStart", htVaultStart},
        {"TFormMain", htMain},
        {"TFormClaveEdit", htClaveEdit},
        {"TFormGrupoEdit", htGrupoEdit},
        {"TFormPairing", htPairing},
        {"TFormAjustes", htAjustes},
        {"TFormClaveSearch", htClaveSearch},
        {"TFormGenClave", htGenClave},
        {"TFormScriptCmds", htScriptCmds},
        {"TFormSecuenciaEdit", htSecuenciaEdit},
        {"TFormQr", htQr},
        {"TFormOtpShow", htOtpShow},
        {"TFormOtpCamera", htOtpCamera},
        {"TFormHistorialClave", htHistorial},
        {"TFormIconWeb", htIconWeb},
        {"TFormScriptEdit", htNone},
        {"tformmain", htNone},
        {"", htNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpTopicForFormClass(QString::fromLatin1(c.Class)), c.Topic) << c.Class;
    EXPECT_EQ(HelpTopicCaption(htScriptKeyCmds), QStringLiteral("Zandor Manager — Teclas de secuencia"));
    EXPECT_EQ(HelpTopicCaption(htNone), QStringLiteral("Zandor Manager — Ayuda"));
    EXPECT_EQ(HelpTopicCaption(htGeneric), QStringLiteral("Zandor Manager — Ayuda"));
    // htNone has no text of its own and shows the generic one.
    EXPECT_EQ(HelpTopicText(htNone), HelpTopicText(htGeneric));
}

TEST(Help, TextsFollowOneShape) {
    for (THelpTopic t : kAllTopics) {
        const QStringList lines = HelpTopicText(t).split(QLatin1Char('\n'));
        // A text needs at least three lines: a title, a blank line, and a body.
        ASSERT_GE(lines.size(), 3) << t;
        EXPECT_FALSE(lines.first().isEmpty()) << t; // a title line
        EXPECT_TRUE(lines.at(1).isEmpty()) << t;    // then a paragraph break
        EXPECT_FALSE(lines.last().isEmpty()) << t;
        for (int i = 1; i < lines.size(); ++i) {
            // No two blank lines may follow each other, and no line may carry leading or trailing
            // whitespace.
            EXPECT_FALSE(lines[i].isEmpty() && lines[i - 1].isEmpty()) << t << " line " << i;
            EXPECT_EQ(lines[i], lines[i].trimmed()) << t << " line " << i;
        }
        // Every topic except the generic one ends with a shortcut line beginning "Atajo".
        if (t != htGeneric) EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Atajo"))) << t;
    }
    EXPECT_TRUE(
        HelpTopicText(htGrupoEdit).startsWith(QStringLiteral("Edición de grupo\n\nLos grupos organizan")));
}

// Each non-empty help line and each caption is the lookup key in every catalogue. Changing a
// Spanish line therefore means updating all seven catalogues.
TEST(Help, EveryLineIsTranslatedInEveryCatalogue) {
    for (const char* code : {"ca", "de", "en", "eu", "fr", "gl", "pt"}) {
        const TOvPoRef po = OpenAppPo(QString::fromLatin1(code));
        ASSERT_TRUE(po) << code;
        for (THelpTopic t : kAllTopics) {
            QStringList lines = HelpTopicText(t).split(QLatin1Char('\n'));
            lines << HelpTopicCaption(t);
            for (const QString& line : lines) {
                if (line.isEmpty()) continue;
                EXPECT_TRUE(OvItemPoTraducible(po->Find(line))) << code << ": " << line.toStdString();
            }
        }
    }
}

TEST(Help, F1ShowsTheWindowsTopicInTheViewer) {
    HelpGuard guard;
    TOvScriptedPrompt prompt;

    // A window with a topic: F1 is swallowed and the viewer shows the topic.
    TFormClaveSearch search;
    search.show();
    prompt.AnswerDialog([](QDialog* d) {
        EXPECT_EQ(OvClassNameOf(d), QStringLiteral("TFormInfoMemo"));
        return int(mrClose);
    });
    // The key goes to the grid inside the form. It is the form that reacts, opening one
    // TFormInfoMemo.
    QTest::keyClick(search.grid, Qt::Key_F1);
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    EXPECT_EQ(prompt.Dialogs[0].Title, QStringLiteral("Zandor Manager — Búsqueda"));

    // The command picker in keys-only mode gets the sequence keys topic.
    TFormScriptCmds picker;
    EXPECT_EQ(HelpTopicForForm(&picker), htScriptCmds);
    picker.SetKeysOnly(true);
    // Keys-only mode switches the picker to the sequence-keys topic.
    EXPECT_EQ(HelpTopicForForm(&picker), htScriptKeyCmds);
    prompt.AnswerDialog(mrClose);
    // Returns true when a topic was shown, meaning the key was handled.
    EXPECT_TRUE(HandleHelpKeyForForm(&picker));
    EXPECT_EQ(prompt.Dialogs.last().Title, QStringLiteral("Zandor Manager — Teclas de secuencia"));

    // A window without a topic: nothing is shown and the key goes on.
    TFormScriptEdit script;
    EXPECT_FALSE(HandleHelpKeyForForm(&script));
    EXPECT_FALSE(HandleHelpKeyForForm(nullptr));
    // Neither the topic-less window nor a null form opened anything, so the count stays at two.
    EXPECT_EQ(prompt.Dialogs.size(), 2);

    prompt.AnswerDialog(mrClose);
    // Asked directly for htNone, the viewer still opens with the generic caption.
    ShowHelpTopic(htNone);
    EXPECT_EQ(prompt.Dialogs.last().Title, QStringLiteral("Zandor Manager — Ayuda"));
}

TEST(Help, ViewerShowsTheTextInTheActiveLanguage) {
    TOvScriptedPrompt prompt;
    ASSERT_TRUE(ActivateAppLanguage(QStringLiteral("en")));
    QString shown;
    prompt.AnswerDialog([&](QDialog* d) {
        // The viewer's text is read through the child named "memoHelp" and its plainText property.
        for (QObject* o : d->findChildren<QObject*>())
            if (o->objectName() == QStringLiteral("memoHelp")) shown = o->property("plainText").toString();
        return int(mrClose);
    });
    ShowHelpTopic(htGrupoEdit);
    // Spanish is restored before the checks, so a failing expectation does not leave English
    // active for later tests.
    ActivateAppLanguage(QStringLiteral("es"));
    EXPECT_EQ(prompt.Dialogs.last().Title, QStringLiteral("Zandor Manager — Group editing"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Groups organise entries in hierarchical folders")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Los grupos")));
}
