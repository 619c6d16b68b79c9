/*
 * Exercises the prompt layer through which forms show message boxes, modal dialogs and file
 * dialogs and start external processes. TOvScriptedPrompt takes queued answers, records every
 * request and never blocks. TOvWidgetPrompt shows real Qt widgets but refuses when offscreen
 * unless OvAllowOffscreenPrompts(true) is set. Each widget test queues a zero-delay timer before
 * making the blocking call; the timer fires inside the modal loop, finds the visible top-level box
 * or file dialog, reads what it shows, and clicks or accepts to end the loop.
 */
#include "forms/ovlibicons.h"
#include "forms/uprompt.h"
#include "forms/uprompt_script.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

TEST(Prompt, FileFilterConversion) {
    // Filters come as description|pattern pairs, while Qt expects "description (patterns)" entries
    // joined by ";;".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Zandor despliegue (*.zandor)|*.zandor|Legado (*.vediduva)|*.vediduva",
         "Zandor despliegue (*.zandor);;Legado (*.vediduva)"},
        {"Imágenes|*.png;*.jpg;*.jpeg|Todos|*.*", "Imágenes (*.png *.jpg *.jpeg);;Todos (*)"},
        {"Exportación XML Zandor (*.zdmx.xml;*.xml)|*.zdmx.xml;*.xml",
         "Exportación XML Zandor (*.zdmx.xml *.xml)"},
        {"PNG (*.png)", "PNG (*.png)"},
        {"", ""},
    };
    // Example: "Imágenes|*.png;*.jpg;*.jpeg" gets its patterns appended in parentheses with ";"
    // turned into spaces, and "*.*" becomes "*". A description that already has its parentheses
    // keeps them, and text with no "|" passes through unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(OvFileFilterToQt(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Prompt, ScriptedPromptReceivesTranslatedMessageBoxes) {
    TOvScriptedPrompt prompt;
    // Two answers are queued for three messages, so the third gets no script and is counted in
    // Unanswered.
    prompt.AnswerMessage(mrYes);
    prompt.AnswerMessage(mrNo);
    EXPECT_TRUE(
        MessageDlgYesNoTR(QStringLiteral("Salir"), QStringLiteral("¿Seguro?"), TMsgDlgType::mtConfirmation));
    EXPECT_FALSE(
        MessageDlgYesNoTR(QStringLiteral("Salir"), QStringLiteral("¿Seguro?"), TMsgDlgType::mtConfirmation));
    ShowMessageTR(QStringLiteral("Hecho"));
    ASSERT_EQ(prompt.Messages.size(), 3);
    EXPECT_EQ(prompt.Messages[0].Message, QStringLiteral("¿Seguro?"));
    // The recorded buttons are the ones the call asked for, Yes and No.
    EXPECT_EQ(prompt.Messages[0].Buttons, TMsgDlgButtons(mbYes | mbNo));
    EXPECT_EQ(prompt.Messages[2].Message, QStringLiteral("Hecho"));
    EXPECT_EQ(prompt.Unanswered, 1);
}

TEST(Prompt, ScriptedDialogsNeverBlock) {
    TOvScriptedPrompt prompt;
    QDialog d;
    d.setWindowTitle(QStringLiteral("Uno"));
    prompt.AnswerDialog(mrOk);
    // A numeric answer closes the dialog with that result and leaves it hidden.
    EXPECT_EQ(OvExecModal(&d), mrOk);
    EXPECT_FALSE(d.isVisible());
    // A script that clicks the dialog's own button.
    auto* b = new QPushButton(QStringLiteral("x"), &d);
    QObject::connect(b, &QPushButton::clicked, &d, [&d] { d.done(mrAbort); });
    // The script runs while the dialog is shown, so it can drive the dialog's own widgets.
    prompt.AnswerDialog([b](QDialog* dlg) {
        EXPECT_TRUE(dlg->isVisible());
        b->click();
        return -1;
    });
    EXPECT_EQ(OvExecModal(&d), mrAbort);
    // No script left: closed with the default answer.
    EXPECT_EQ(OvExecModal(&d), mrCancel);
    EXPECT_EQ(prompt.Unanswered, 1);
    ASSERT_EQ(prompt.Dialogs.size(), 3);
    // Every run is recorded, including the unanswered one, along with the dialog's title.
    EXPECT_EQ(prompt.Dialogs[0].Title, QStringLiteral("Uno"));

    prompt.AnswerFile(QStringLiteral("/tmp/a.txt"));
    TOvFileDialog fd;
    // The queued file name is written into the request, and the call reports success.
    EXPECT_TRUE(OvRunFileDialog(nullptr, fd));
    EXPECT_EQ(fd.FileName, QStringLiteral("/tmp/a.txt"));
    // The process is recorded but not started; Processes keeps the program and its arguments as a
    // pair.
    EXPECT_TRUE(OvStartProcess(QStringLiteral("xdg-email"), {QStringLiteral("a@b")}));
    ASSERT_EQ(prompt.Processes.size(), 1);
    EXPECT_EQ(prompt.Processes[0].second, QStringList{QStringLiteral("a@b")});
}

TEST(Prompt, WidgetPromptNeverBlocksOffscreenUnlessAllowed) {
    // Without the offscreen switch, each call returns its refusal value and nothing is shown.
    TOvWidgetPrompt w;
    QDialog d;
    EXPECT_EQ(w.ExecModal(&d), mrCancel);
    EXPECT_EQ(w.MessageBox(nullptr, QStringLiteral("T"), QStringLiteral("M"), TMsgDlgType::mtError, mbOK, 0),
              mrNone);
    TOvFileDialog fd;
    EXPECT_FALSE(w.FileDialog(nullptr, fd));
    EXPECT_FALSE(w.StartProcess(QStringLiteral("true"), {}, {}));
    EXPECT_FALSE(d.isVisible());
}

// Turns offscreen prompts on for one scope; the destructor turns them off even when an assertion
// ends the test early.
struct AllowOffscreen {
    AllowOffscreen() { OvAllowOffscreenPrompts(true); }
    ~AllowOffscreen() { OvAllowOffscreenPrompts(false); }
};

TEST(Prompt, WidgetMessageBoxShowsPlainTextWithSpanishButtons) {
    AllowOffscreen allow;
    TOvWidgetPrompt w;
    QString seenText;
    Qt::TextFormat seenFormat = Qt::AutoText;
    QStringList captions;
    // A zero-delay timer runs only once the message box's own event loop has started.
    QTimer::singleShot(0, [&] {
        for (QWidget* tw : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(tw);
            if (!box || !box->isVisible()) continue;
            seenText = box->text();
            seenFormat = box->textFormat();
            for (QAbstractButton* b : box->buttons())
                captions << b->text();
            // The buttons are collected first and only then is No clicked, so the caption list is
            // complete before the box closes.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("&No")) b->click();
        }
    });
    const TModalResult r = w.MessageBox(nullptr, QStringLiteral("T"), QStringLiteral("<b>fichero</b>"),
                                        TMsgDlgType::mtConfirmation, mbYes | mbNo, 0);
    EXPECT_EQ(r, mrNo);
    EXPECT_EQ(seenText, QStringLiteral("<b>fichero</b>"));
    // The message is set as plain text, so markup appears literally.
    EXPECT_EQ(seenFormat, Qt::PlainText);
    // The button captions are the Spanish texts, each with a mnemonic.
    EXPECT_TRUE(captions.contains(QStringLiteral("&Sí")));
}

TEST(Prompt, WidgetMessageBoxButtonsDefaultAndIcon) {
    AllowOffscreen allow;
    TOvWidgetPrompt w;
    const struct {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* defaultCaption;
        const char* icon;
    } cases[] = {
        {TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, "&Sí", C_OV_ICON_QUESTION},
        // The destructive Abort is never the default.
        {TMsgDlgType::mtError, mbAbort | mbRetry | mbIgnore, "&Reintentar", C_OV_ICON_ERROR},
        {TMsgDlgType::mtWarning, mbYesToAll | mbNoToAll | mbAll | mbHelp | mbClose, "&Todo",
         C_OV_ICON_WARNING},
        {TMsgDlgType::mtInformation, mbOK, "&Aceptar", C_OV_ICON_INFO},
    };
    // Each case checks which buttons are offered, which one is the default, and which library icon
    // is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultCaption);
        QStringList captions;
        QString defaultCaption;
        QImage shownIcon;
        QTimer::singleShot(0, [&] {
            for (QWidget* tw : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(tw);
                if (!box || !box->isVisible()) continue;
                for (QAbstractButton* b : box->buttons())
                    captions << b->text();
                // The caption is read only when the box has a default button; otherwise it stays
                // empty and the check fails.
                if (box->defaultButton()) defaultCaption = box->defaultButton()->text();
                shownIcon = box->iconPixmap().toImage();
                // Clicking the first button ends the modal loop so that MessageBox returns.
                box->buttons().first()->click();
            }
        });
        w.MessageBox(nullptr, QStringLiteral("T"), QStringLiteral("m"), c.type, c.buttons, 0);
        EXPECT_EQ(defaultCaption, QString::fromUtf8(c.defaultCaption));
        for (const QString& cap : captions)
            EXPECT_TRUE(cap.contains(QLatin1Char('&'))) << cap.toStdString(); // every button has a mnemonic
        // The library's own icon, not the style's.
        ASSERT_FALSE(shownIcon.isNull());
        // The library image is scaled to the shown size, and both images are converted to one
        // pixel format so the comparison is exact.
        const QImage expected = OvLibIconImage(QString::fromLatin1(c.icon))
                                    .scaled(shownIcon.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shownIcon.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    }
}

TEST(Prompt, WidgetFileDialogUsesFolderFilterAndSuffix) {
    AllowOffscreen allow;
    QTemporaryDir tmp;
    TOvWidgetPrompt w;
    TOvFileDialog d;
    d.Kind = TOvFileDialogKind::fdSave;
    d.Title = QStringLiteral("Guardar");
    d.Filter = QStringLiteral("Zandor despliegue (*.zandor)|*.zandor|Legado (*.vediduva)|*.vediduva");
    // FilterIndex counts from 1, so 2 selects the second filter.
    d.FilterIndex = 2;
    d.DefaultExt = QStringLiteral("zandor");
    // A directory given with a trailing slash opens that directory.
    d.InitialDir = tmp.path() + QStringLiteral("/");
    d.FileName = QStringLiteral("despliegue-1234");
    QString seenDir;
    QStringList seenFilters;
    QString seenSelected;
    QTimer::singleShot(0, [&] {
        for (QWidget* tw : QApplication::topLevelWidgets()) {
            auto* fd = qobject_cast<QFileDialog*>(tw);
            if (!fd || !fd->isVisible()) continue;
            seenDir = fd->directory().absolutePath();
            seenFilters = fd->nameFilters();
            seenSelected = fd->selectedNameFilter();
            // Accepting without choosing a file makes the dialog return the preset name.
            static_cast<QDialog*>(fd)->accept();
        }
    });
    ASSERT_TRUE(w.FileDialog(nullptr, d));
    EXPECT_EQ(seenDir, QDir(tmp.path()).absolutePath());
    EXPECT_EQ(seenFilters.size(), 2);
    EXPECT_EQ(seenSelected, QStringLiteral("Legado (*.vediduva)"));
    // The name gets DefaultExt appended even though the selected filter is for another suffix, and
    // it is made absolute within the initial directory.
    EXPECT_EQ(d.FileName, QDir(tmp.path()).absoluteFilePath(QStringLiteral("despliegue-1234.zandor")));
}
