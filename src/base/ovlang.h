#pragma once
// Translation of the program's Spanish source texts through the active .po catalogue.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <stdexcept>

// Raised by FormatTR when a format does not match its arguments.
class EOvFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TOvLangResolveMsgidFunc = QString (*)(const QString&);

void OvLangSetPoFile(const QString& poFileName);
void OvLangSetPoContent(const QString& poText, const QString& sourceId);
QString OvLangGetPoFile();
void OvLangSetResolveMsgid(TOvLangResolveMsgidFunc handler);
void OvLangFreePoCache();

QString TranslateTR(const QString& spanish);

// printf-style formatting ("%s", "%d", "%.1f", "%%") of the translated format, checked against the
// argument types; a mismatch raises EOvFormatError.
QString FormatTRv(const QString& fmt, const QVariantList& args);
template <typename... A>
QString FormatTR(const QString& fmt, const A&... args) {
    return FormatTRv(fmt, QVariantList{QVariant::fromValue(args)...});
}

// Message boxes. They go through a replaceable handler so that the widget side lives in forms/
// and tests can script the answers.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
    mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9, mbHelp = 1u << 10, mbClose = 1u << 11
};
using TMsgDlgButtons = unsigned;
enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
    mrClose = 8, mrHelp = 9, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

// The handler shows a message box (forms/ installs the widget one; tests install scripted answers).
// Caption and message arrive already translated. With no handler, boxes answer mrNone.
using TOvMessageHandler = std::function<TModalResult(const QString& caption, const QString& msg, TMsgDlgType type,
                                                     TMsgDlgButtons buttons, int helpCtx)>;
void OvLangSetMessageHandler(TOvMessageHandler handler);

void ShowMessageTR(const QString& msg);
TModalResult MessageDlgTR(const QString& caption, const QString& msg, TMsgDlgType type,
                          TMsgDlgButtons buttons, int helpCtx = 0);
bool MessageDlgYesNoTR(const QString& caption, const QString& msg, TMsgDlgType type);
