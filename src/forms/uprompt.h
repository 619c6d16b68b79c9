#pragma once
// The one place where the program asks the user something or hands something to the desktop:
// message boxes, modal dialogs (confirmation, validation, every editor), file dialogs, opening
// URLs and starting processes. The program runs with the widget prompt; tests install a scripted
// one (uprompt_script.h) so that nothing ever blocks on a modal window.
#include "base/ovlang.h"

#include <QString>
#include <QStringList>
#include <QUrl>

class QDialog;
class QWidget;

enum class TOvFileDialogKind { fdOpen, fdOpenMany, fdSave, fdFolder };

// What a file dialog asks for and, after OK, what the user chose. Filters are written as
// "Description|*.a;*.b|Other|*.*" (pairs separated by "|"), or in Qt's ";;" form.
struct TOvFileDialog {
    TOvFileDialogKind Kind = TOvFileDialogKind::fdOpen;
    QString Title;
    QString Filter;
    int FilterIndex = 1;   // 1-based, in and out
    QString DefaultExt;    // added to a typed name without extension (no dot)
    QString FileName;      // in: proposed name; out: the chosen file
    QStringList FileNames; // out: every chosen file (fdOpenMany; one entry otherwise)
    QString InitialDir;
    bool OverwritePrompt = false; // callers confirm overwriting themselves
};

// Converts a "Desc|*.a;*.b|..." filter into Qt's "Desc (*.a *.b);;..." form. A text already in
// Qt's form (no "|") is returned unchanged.
QString OvFileFilterToQt(const QString& filter);

class TOvPrompt {
public:
    virtual ~TOvPrompt() = default;
    // A message box; caption and text arrive translated and are shown as plain text.
    virtual TModalResult MessageBox(QWidget* parent, const QString& caption, const QString& msg,
                                    TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx) = 0;
    // Runs a dialog modally and returns its result (a TModalResult for the program's forms).
    virtual int ExecModal(QDialog* dlg) = 0;
    // Runs a file dialog; true when the user chose OK (dlg.FileName/FileNames filled).
    virtual bool FileDialog(QWidget* parent, TOvFileDialog& dlg) = 0;
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Starts a program detached, with an argument list (never through a shell).
    virtual bool StartProcess(const QString& program, const QStringList& args, const QString& workDir) = 0;
    // Runs a program with an argument list and waits up to waitMs for it to end while the GUI keeps
    // painting. Returns its exit code; 0 also when it is still running then (a program that stays
    // in the foreground); -1 when it could not run or crashed.
    virtual int RunProcess(const QString& program, const QStringList& args, int waitMs) = 0;
};

// The widget implementation the program runs with.
class TOvWidgetPrompt : public TOvPrompt {
public:
    TModalResult MessageBox(QWidget* parent, const QString& caption, const QString& msg, TMsgDlgType type,
                            TMsgDlgButtons buttons, int helpCtx) override;
    int ExecModal(QDialog* dlg) override;
    bool FileDialog(QWidget* parent, TOvFileDialog& dlg) override;
    bool OpenUrl(const QUrl& url) override;
    bool StartProcess(const QString& program, const QStringList& args, const QString& workDir) override;
    int RunProcess(const QString& program, const QStringList& args, int waitMs) override;
};

// The real run behind TOvWidgetPrompt::RunProcess (the scripted prompt may call it too).
int OvRunProcessAndWait(const QString& program, const QStringList& args, int waitMs);

// Under the offscreen platform (tests) nobody can answer a modal window and nothing should reach
// the desktop: the widget prompt then refuses (with a warning), answering as if cancelled, unless a
// test allows it here. Tests script their answers with TOvScriptedPrompt instead.
void OvAllowOffscreenPrompts(bool allow);

// The active prompt (the widget one unless another was installed).
TOvPrompt& OvPrompt();
// Installs a prompt (not owned; null restores the widget one) and returns the previous one.
TOvPrompt* OvSetPrompt(TOvPrompt* prompt);
// Routes ShowMessageTR / MessageDlgTR / MessageDlgYesNoTR through the active prompt. Start-up calls
// it once; the scripted prompt does it too.
void OvInstallPromptMessageHandler();

// Shorthands for the calls above.
int OvExecModal(QDialog* dlg);
bool OvRunFileDialog(QWidget* parent, TOvFileDialog& dlg);
bool OvOpenUrl(const QUrl& url);
bool OvStartProcess(const QString& program, const QStringList& args, const QString& workDir = {});
int OvRunProcess(const QString& program, const QStringList& args, int waitMs);
