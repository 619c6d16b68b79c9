#pragma once
// Interface language: which language is in effect, which catalogue serves it (a .po file beside
// the program or in its "languages" folder, when not older than the program, else the compiled-in
// one), the back-mapping of any catalogue text to its Spanish msgid, the user's stored choice and
// the restart that makes a new choice take effect. The widget side (translating forms, filling the
// language selector) is in forms/uilang_forms.h.
#include "base/ovlang.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

struct TAppLangItem {
    const char* Code;
    const char* Caption;
};
inline constexpr int C_APP_LANG_COUNT = 8;
// The supported languages; the index is the tag of a row of the language selector.
extern const TAppLangItem C_APP_LANGS[C_APP_LANG_COUNT];

inline constexpr const char* C_FORM_APP = "App";
inline constexpr const char* C_TAG_APP_LANGUAGE = "Language";

// The catalogue chosen for a language.
struct TAppPoSource {
    bool FromFile = false;
    QString FileName; // the disk file when FromFile
    QString Content;  // the catalogue text otherwise
    QString SourceId; // the file name, or "embedded:po_<code>"
    TOvPoRef Parsed;  // the catalogue as parsed while it was chosen
};

// Lower case, trimmed, cut at "_" and then at "-" (unless it is the first character), at most two
// characters: "pt-PT" -> "pt", "es_ES" -> "es", " EN " -> "en".
QString NormalizeLangCode(const QString& code);
bool IsSupportedAppLanguage(const QString& code);
// The normalised code when supported, else "es".
QString ResolveSupported(const QString& code);
// The normalised language of the user's locale.
QString DetectOSLanguageCode();

// The stored choice ("Language" of the per-form store "App"); empty when none.
QString LoadPersistedAppLanguage();
// False, with the message in err, when the choice could not be stored.
bool SavePersistedAppLanguage(const QString& code, QString* err = nullptr);
// A stored language resolved to a supported one; without one, the system's language resolved. This is
// the language the next start applies; a running program keeps the one it started with.
QString EffectiveAppLanguage();
QString EffectiveAppLanguageFrom(const QString& stored, const QString& osCode);

// The program file whose folder holds the catalogue files and whose time they must not predate.
// Tests point it elsewhere; empty restores the running program's file.
void SetAppProgramFile(const QString& path);
QString AppProgramFile();

// The file exists and parses into at least one entry.
bool PoFileLoadsEntries(const QString& fileName);
// The trimmed text is not empty and parses into at least one entry.
bool PoTextLoadsEntries(const QString& text);
// Whether a catalogue file on disk wins over the compiled-in twin: when none is compiled in, when
// either time cannot be read, or when the file is not older than the program (2 s resolution).
bool DiskPoPreferredOverEmbedded(const QString& poFile);
// Chooses the catalogue of a language: "<dir>/languages/<base>.<code>.po", "<dir>/languages/<code>.po",
// "<dir>/<base>.<code>.po", "<dir>/<code>.po" (first acceptable and preferred file wins), else the
// compiled-in catalogue. False when there is none.
bool ResolveAppPo(const QString& code, TAppPoSource& src);
// The parsed catalogue that ResolveAppPo chooses, or null.
TOvPoRef OpenAppPo(const QString& code);

// The map from every catalogue text (msgids and translations of all languages) to its Spanish
// msgid, built once per process.
void EnsureTransToSourceMap();
// S's msgid when S (or trimmed S) is a catalogue text; else trimmed S when not empty; else S.
QString ResolveToSourceMsgid(const QString& s);
// Drops the map so that the next use builds it again (tests).
void ResetTransToSourceMap();

// Activates a language for the translation functions: its catalogue, the back-mapping hook and the
// translators that route Qt's own texts. False (and nothing changed) when the language has no
// catalogue. Forms are re-translated by ApplyAppLanguage in forms/uilang_forms.h.
// It also makes the language's locale the default one, so that dates, month and day names and
// numbers shown by the program and by Qt's widgets (calendars) follow the interface language.
bool ActivateAppLanguage(const QString& code);
// The language this run speaks: the one last activated, while its catalogue is still the active one;
// empty before any (start-up itself).
QString RunningAppLanguage();
// The locale of an interface language (European Portuguese for "pt").
QLocale AppLanguageLocale(const QString& code);

// Language selector rows: the eight captions in table order, each tagged with its index.
QStringList AppLanguageCaptions();
// The code of the row with this tag; "es" for a tag that is not 0..7.
QString LanguageCodeForTag(const QVariant& tag);

// Restart: the program is started again with the same arguments (no shell); once the new instance
// is started, beforeEnd runs (what the normal shutdown would still have done, such as emptying a
// guarded clipboard) and the current process ends at once with exit code 0. When the program file
// is missing or the new instance cannot be started, nothing ends: false, and the caller says so.
using TAppProcessLauncher = std::function<bool(const QString& program, const QStringList& args)>;
using TAppTerminator = std::function<void(int exitCode)>;
// Installs the launcher (null: QProcess::startDetached) and the terminator (null: quit and end the
// process); tests record instead.
void SetRestartHooks(TAppProcessLauncher launcher, TAppTerminator terminator);
bool RestartZandorManager(const std::function<void()>& beforeEnd = {});
// The same for a given program file and arguments.
bool RestartZandorManagerWith(const QString& programFile, const QStringList& args,
                              const std::function<void()>& beforeEnd = {});
