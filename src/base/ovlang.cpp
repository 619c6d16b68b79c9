// Placeholder implementation: texts pass through unchanged until the catalogue code lands.
#include "base/ovlang.h"

void OvLangSetPoFile(const QString&) {}
void OvLangSetPoContent(const QString&, const QString&) {}
QString OvLangGetPoFile() { return {}; }
void OvLangSetResolveMsgid(TOvLangResolveMsgidFunc) {}
void OvLangFreePoCache() {}
QString TranslateTR(const QString& spanish) { return spanish; }
QString FormatTRv(const QString& fmt, const QVariantList& args) {
    QString out = fmt;
    for (const auto& a : args) out = out.arg(a.toString());
    return out;
}
void OvLangSetMessageHandler(TOvMessageHandler) {}
void ShowMessageTR(const QString&) {}
TModalResult MessageDlgTR(const QString&, const QString&, TMsgDlgType, TMsgDlgButtons, int) { return mrNone; }
bool MessageDlgYesNoTR(const QString&, const QString&, TMsgDlgType) { return false; }
