/*
 * Implements the scripted prompt used by tests. The constructor makes the object the active prompt
 * and routes the message helpers through it, and the destructor reinstalls whatever prompt it
 * replaced, so nested instances must end in reverse order of creation. Each call, except ExecModal
 * with a null dialog, is recorded in a public list and then answered from the matching queue,
 * front first. An empty queue gives the default answer and counts in Unanswered. OpenUrl and
 * StartProcess always return their fixed result flags. Dialogs are shown and closed without a
 * nested event loop.
 */
#include "forms/uprompt_script.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>

TOvScriptedPrompt::TOvScriptedPrompt() {
    // Keeps the replaced prompt for the destructor; OvSetPrompt does not take ownership of either
    // prompt.
    FPrevious = OvSetPrompt(this);
    OvInstallPromptMessageHandler();
}

TOvScriptedPrompt::~TOvScriptedPrompt() {
    OvSetPrompt(FPrevious);
}

void TOvScriptedPrompt::AnswerFile(const QString& fileName) {
    // A successful pick fills both FileName and FileNames, so callers that read either one see the
    // same single file.
    FFileScripts.push_back([fileName](TOvFileDialog& d) {
        d.FileName = fileName;
        d.FileNames = QStringList{fileName};
        return true;
    });
}

void TOvScriptedPrompt::AnswerFileCancel() {
    FFileScripts.push_back([](TOvFileDialog&) { return false; });
}

TModalResult TOvScriptedPrompt::MessageBox(QWidget*, const QString& caption, const QString& msg,
                                           TMsgDlgType type, TMsgDlgButtons buttons, int) {
    Messages.append({caption, msg, type, buttons});
    if (FMessageAnswers.empty()) {
        ++Unanswered;
        return DefaultMessageAnswer;
    }
    const TModalResult r = FMessageAnswers.front();
    FMessageAnswers.pop_front();
    return r;
}

int TOvScriptedPrompt::ExecModal(QDialog* dlg) {
    if (!dlg) return mrNone;
    // Clearing the result first means a script that closes the dialog itself reports its own
    // result, not one left over from an earlier run.
    dlg->setResult(0);
    // Modal as under exec(), but shown without a nested event loop.
    dlg->setWindowModality(Qt::ApplicationModal);
    dlg->show();
    QCoreApplication::processEvents();
    int r = DefaultDialogResult;
    if (FDialogScripts.empty()) {
        ++Unanswered;
    } else {
        TDialogScript s = std::move(FDialogScripts.front());
        FDialogScripts.pop_front();
        r = s(dlg);
    }
    // A negative script result, or a dialog the script already closed, keeps the dialog's own
    // result; for example, a script that clicks OK and returns -1 yields the accepted result.
    if (r >= 0 && dlg->isVisible()) dlg->done(r);
    if (dlg->isVisible()) {
        // The script neither answered nor closed the dialog: close it rather than block.
        ++Unanswered;
        dlg->done(DefaultDialogResult);
    }
    const int result = dlg->result();
    Dialogs.append({QString::fromLatin1(dlg->metaObject()->className()), dlg->windowTitle(), result});
    return result;
}

bool TOvScriptedPrompt::FileDialog(QWidget*, TOvFileDialog& d) {
    FileDialogs.append(d);
    if (FFileScripts.empty()) {
        ++Unanswered;
        return false;
    }
    TFileScript s = std::move(FFileScripts.front());
    FFileScripts.pop_front();
    const bool ok = s(d);
    // A script that sets only FileName still yields a one-entry FileNames, as the header promises
    // for the single-file kinds.
    if (ok && d.FileNames.isEmpty() && !d.FileName.isEmpty()) d.FileNames = QStringList{d.FileName};
    return ok;
}

bool TOvScriptedPrompt::OpenUrl(const QUrl& url) {
    Urls.append(url);
    return OpenUrlResult;
}

bool TOvScriptedPrompt::StartProcess(const QString& program, const QStringList& args, const QString&) {
    Processes.append({program, args});
    return StartProcessResult;
}

int TOvScriptedPrompt::RunProcess(const QString& program, const QStringList& args, int waitMs) {
    Processes.append({program, args});
    return RunProcessForReal ? OvRunProcessAndWait(program, args, waitMs) : RunProcessResult;
}
