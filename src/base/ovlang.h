#pragma once
// Translation of the program's Spanish source texts through the active .po catalogue.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

// Raised by FormatTR when a format does not match its arguments.
class EOvFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TOvLangResolveMsgidFunc = QString (*)(const QString&);

// ---------------------------------------------------------------------------------------------
// Parsed catalogue

// One entry of a .po catalogue. Obsolete ("#~") entries are not kept.
struct TOvPoEntry {
    QString msgctxt;   // context, empty when the entry has none
    QString msgid;     // the Spanish source text
    QString msgstr;    // the translation (msgstr[0] for plural entries)
    QString flags;     // text of the "#," comment lines, e.g. "fuzzy, c-format"
    QString reference; // text of the "#:" comment lines, e.g. "zandor.12"
};

// A parsed catalogue. Immutable once built, so one instance can be read from any thread.
class TOvPoFile {
public:
    // Parses UTF-8 .po text. Never fails: malformed lines are skipped. The same text gives the same
    // parsed catalogue: a text met lately is not parsed again.
    static std::shared_ptr<const TOvPoFile> Parse(const QByteArray& utf8Text);
    static std::shared_ptr<const TOvPoFile> Parse(const QString& text) { return Parse(text.toUtf8()); }

    // Entries in file order, header entry (empty msgid) included.
    const QList<TOvPoEntry>& Entries() const { return m_entries; }
    int Count() const { return int(m_entries.size()); }
    // Entry without context with exactly this msgid, or null.
    const TOvPoEntry* Find(const QString& msgid) const;
    // Entry with exactly this context and msgid (an empty context: Find), or null.
    const TOvPoEntry* FindCtx(const QString& context, const QString& msgid) const;
    // Exact lookup: the usable entry's translation (its msgid when the translation is empty), else
    // the key itself.
    QString Translate(const QString& key) const;
    // The first usable entry (translated, not fuzzy or badformat) whose msgid, with LF line breaks
    // and without trailing ones, equals the key; null when none and for an empty key (the header).
    const TOvPoEntry* FindUsableNormalized(const QString& normalizedKey) const;

private:
    static std::shared_ptr<const TOvPoFile> ParseText(const QByteArray& utf8Text);
    QList<TOvPoEntry> m_entries;
    QHash<QString, int> m_index;
    QHash<QString, int> m_ctxIndex; // context + EOT + msgid, as gettext keys them
    QHash<QString, int> m_normIndex;
};
using TOvPoRef = std::shared_ptr<const TOvPoFile>;

// Line-break helpers of the tolerant lookup.
QString OvMsgidParaLookupPo(const QString& s);  // every line break becomes CR LF
QString OvNormalizarSaltosLF(const QString& s); // every line break becomes LF
QString OvSinSaltosFinales(const QString& s);   // trailing CR/LF removed
// The entry exists, has a translation and is flagged neither "fuzzy" nor "badformat".
bool OvItemPoTraducible(const TOvPoEntry* item);

// Line-break tolerant lookup of one source text in one catalogue; the text itself when not found.
QString OvTraducirOriginalEnPo(const TOvPoFile* po, const QString& source);

// ---------------------------------------------------------------------------------------------
// Active catalogue of the process (changed on the GUI thread, read from any thread)

void OvLangSetPoFile(const QString& poFileName);
void OvLangSetPoContent(const QString& poText, const QString& sourceId);
QString OvLangGetPoFile();
void OvLangSetResolveMsgid(TOvLangResolveMsgidFunc handler);
// The parsed active catalogue, parsed on first use; null when no catalogue is active.
TOvPoRef OvLangGetPo();
void OvLangFreePoCache();
// Hands the parsed form of the catalogue just made active, so that it is not parsed again.
void OvLangSeedParsedPo(const TOvPoRef& parsed);

QString TranslateTR(const QString& spanish);
// TranslateTR for a Spanish text with several meanings ("clave" is a key entry and a password):
// the catalogue's entry with this context, else the entry without one.
QString TranslateTRCtx(const char* context, const QString& spanish);
// Two messages one under the other, each translated on its own (a joined text matches no catalogue
// entry); an empty one is left out.
QString JoinLinesTR(const QString& first, const QString& second);

// Marks a Spanish source text for the catalogues where it is written down; it is translated where
// it is shown.
#define OV_TR(s) s
// The same for a text translated with a context (TranslateTRCtx).
#define OV_TRC(context, s) s

// ---------------------------------------------------------------------------------------------
// Formatting

// Format-style formatting of the translated format: "%s" strings, "%d" "%u" "%x" integers,
// "%f" "%e" "%g" "%n" "%m" numbers, "%%"; optional "index:", "-", width and ".precision"
// ("*" takes them from the arguments). Every specifier is checked against its argument's type;
// a mismatch, a missing argument or a broken specifier raises EOvFormatError.
QString OvFormat(const QString& fmt, const QVariantList& args);
QString FormatTRv(const QString& fmt, const QVariantList& args);

inline QVariant OvFormatArg(const char* s) {
    return QVariant(QString::fromUtf8(s));
}
inline QVariant OvFormatArg(char* s) {
    return QVariant(QString::fromUtf8(s));
}
inline QVariant OvFormatArg(const std::string& s) {
    return QVariant(QString::fromStdString(s));
}
inline QVariant OvFormatArg(QStringView s) {
    return QVariant(s.toString());
}
inline QVariant OvFormatArg(QLatin1String s) {
    return QVariant(QString(s));
}
inline QVariant OvFormatArg(const QVariant& v) {
    return v;
}
template <typename T> QVariant OvFormatArg(const T& v) {
    if constexpr (std::is_enum_v<T>)
        return QVariant::fromValue(static_cast<qint64>(v)); // enumerations format as their numbers
    else
        return QVariant::fromValue(v);
}
template <typename... A> QString FormatTR(const QString& fmt, const A&... args) {
    return FormatTRv(fmt, QVariantList{OvFormatArg(args)...});
}

// ---------------------------------------------------------------------------------------------
// Message boxes. They go through a replaceable handler so that the widget side lives in forms/
// and tests can script the answers.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11
};
using TMsgDlgButtons = unsigned;
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

// The handler shows a message box (forms/ installs the widget one; tests install scripted answers).
// Caption and message arrive already translated; ShowMessageTR passes an empty caption (the handler
// shows the program's name) with mtCustom and mbOK. With no handler, boxes answer mrNone.
using TOvMessageHandler = std::function<TModalResult(const QString& caption, const QString& msg,
                                                     TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx)>;
void OvLangSetMessageHandler(TOvMessageHandler handler);

void ShowMessageTR(const QString& msg);
TModalResult MessageDlgTR(const QString& caption, const QString& msg, TMsgDlgType type,
                          TMsgDlgButtons buttons, int helpCtx = 0);
bool MessageDlgYesNoTR(const QString& caption, const QString& msg, TMsgDlgType type);
