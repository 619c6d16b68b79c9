#pragma once
// A prompt whose answers are scripted in advance, for tests: it never blocks. While it exists it is
// the active prompt and receives ShowMessageTR / MessageDlgTR too; its destructor restores the
// previous prompt.
#include "forms/uprompt.h"

#include <QList>
#include <QPair>
#include <deque>
#include <functional>

class TOvScriptedPrompt : public TOvPrompt {
public:
    TOvScriptedPrompt();
    ~TOvScriptedPrompt() override;
    TOvScriptedPrompt(const TOvScriptedPrompt&) = delete;
    TOvScriptedPrompt& operator=(const TOvScriptedPrompt&) = delete;

    // A dialog script sees the dialog already shown (its show handling has run) and returns the
    // result to close it with; returning a negative value means the script closed it itself (for
    // example by clicking a button) and the dialog's own result counts.
    using TDialogScript = std::function<int(QDialog*)>;
    using TFileScript = std::function<bool(TOvFileDialog&)>;

    // Answers, consumed in order.
    void AnswerMessage(TModalResult r) { FMessageAnswers.push_back(r); }
    void AnswerDialog(int result) {
        FDialogScripts.push_back([result](QDialog*) { return result; });
    }
    void AnswerDialog(TDialogScript script) { FDialogScripts.push_back(std::move(script)); }
    void AnswerFile(const QString& fileName);
    void AnswerFileCancel();
    void AnswerFile(TFileScript script) { FFileScripts.push_back(std::move(script)); }

    // Answers given when no scripted one is left (each such prompt also counts in Unanswered).
    TModalResult DefaultMessageAnswer = mrNone;
    int DefaultDialogResult = mrCancel;
    bool StartProcessResult = true;
    bool OpenUrlResult = true;
    // RunProcess answers this exit code, or runs the program for real when RunProcessForReal is set
    // (tests that put a fake program on PATH).
    int RunProcessResult = 0;
    bool RunProcessForReal = false;

    // What was asked.
    struct TMessageCall {
        QString Caption, Message;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
    };
    struct TDialogCall {
        QString ClassName, Title;
        int Result;
    };
    QList<TMessageCall> Messages;
    QList<TDialogCall> Dialogs;
    QList<TOvFileDialog> FileDialogs;
    QList<QUrl> Urls;
    QList<QPair<QString, QStringList>> Processes;
    int Unanswered = 0;

    TModalResult MessageBox(QWidget* parent, const QString& caption, const QString& msg, TMsgDlgType type,
                            TMsgDlgButtons buttons, int helpCtx) override;
    int ExecModal(QDialog* dlg) override;
    bool FileDialog(QWidget* parent, TOvFileDialog& dlg) override;
    bool OpenUrl(const QUrl& url) override;
    bool StartProcess(const QString& program, const QStringList& args, const QString& workDir) override;
    int RunProcess(const QString& program, const QStringList& args, int waitMs) override;

private:
    std::deque<TModalResult> FMessageAnswers;
    std::deque<TDialogScript> FDialogScripts;
    std::deque<TFileScript> FFileScripts;
    TOvPrompt* FPrevious = nullptr;
};
