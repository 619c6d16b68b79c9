// Interface language: choice, catalogue resolution, back-mapping and restart.
#include "base/uilang.h"

#include "base/ovpersistencia.h"
#include "base/ulanguagesres.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

// The table order fixes the selector tags used by LanguageCodeForTag. It also fixes the order in
// which EnsureTransToSourceMap reads the catalogues, after Spanish, so when two languages share a
// translated text the earlier one keeps it.
const TAppLangItem C_APP_LANGS[C_APP_LANG_COUNT] = {
    {"es", "Español"}, {"en", "English"},  {"ca", "Català"},  {"eu", "Euskera"},
    {"gl", "Galego"},  {"fr", "Français"}, {"de", "Deutsch"}, {"pt", "Português"},
};

// ---------------------------------------------------------------------------------------------
// Codes

QString NormalizeLangCode(const QString& code) {
    // A "_" cuts the code only when it is not the first character; a leading one empties the code,
    // so "_es" becomes "" and resolves to "es".
    QString c = code.trimmed().toLower();
    qsizetype p = c.indexOf(QLatin1Char('_'));
    if (p > 0)
        c.truncate(p);
    else if (p == 0)
        c.clear();
    // A leading "-" is kept, so "-es" ends as "-e", which no table entry matches.
    p = c.indexOf(QLatin1Char('-'));
    if (p > 0) c.truncate(p);
    // Longer codes keep two characters: "eng" becomes "en".
    return c.left(2);
}

bool IsSupportedAppLanguage(const QString& code) {
    const QString c = NormalizeLangCode(code);
    for (const TAppLangItem& l : C_APP_LANGS)
        if (c == QLatin1String(l.Code)) return true;
    return false;
}

QString ResolveSupported(const QString& code) {
    // Any unsupported or empty code falls back to Spanish: "it_IT" normalises to "it", which is
    // not in the table, so the result is "es".
    return IsSupportedAppLanguage(code) ? NormalizeLangCode(code) : QStringLiteral("es");
}

QString DetectOSLanguageCode() {
    const QLocale loc = QLocale::system();
    // The locale's name (such as "de_DE") is used only when the language code normalises to
    // nothing.
    QString c = NormalizeLangCode(QLocale::languageToCode(loc.language()));
    if (c.isEmpty()) c = NormalizeLangCode(loc.name());
    return c;
}

QString LoadPersistedAppLanguage() {
    const TOvPersistencia store(QString::fromLatin1(C_FORM_APP));
    return store.ReadDataString(QString::fromLatin1(C_TAG_APP_LANGUAGE), QString()).trimmed();
}

bool SavePersistedAppLanguage(const QString& code, QString* err) {
    TOvPersistencia store(QString::fromLatin1(C_FORM_APP));
    // The code is normalised but not checked: "it" is stored as it is and only resolves to "es"
    // when read back.
    const bool ok = store.SaveDataString(QString::fromLatin1(C_TAG_APP_LANGUAGE), NormalizeLangCode(code));
    if (err) *err = ok ? QString() : store.LastError();
    return ok;
}

QString EffectiveAppLanguageFrom(const QString& stored, const QString& osCode) {
    // A stored but unsupported choice does not fall through to the system language: stored "it"
    // with system "fr" gives "es".
    if (!stored.trimmed().isEmpty()) return ResolveSupported(stored);
    return ResolveSupported(osCode);
}

QString EffectiveAppLanguage() {
    return EffectiveAppLanguageFrom(LoadPersistedAppLanguage(), DetectOSLanguageCode());
}

// ---------------------------------------------------------------------------------------------
// Catalogue resolution

namespace {
std::mutex gProgramFileMutex;
// Guarded by gProgramFileMutex because AppProgramFile may be asked from any thread.
QString gProgramFileOverride;
} // namespace

void SetAppProgramFile(const QString& path) {
    std::lock_guard<std::mutex> lock(gProgramFileMutex);
    gProgramFileOverride = path;
}

QString AppProgramFile() {
    {
        std::lock_guard<std::mutex> lock(gProgramFileMutex);
        if (!gProgramFileOverride.isEmpty()) return gProgramFileOverride;
    }
    // The lock is already released here; without an application object the result is empty, and
    // ResolveAppPo then skips every disk catalogue.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

namespace {
TOvPoRef parseFile(const QString& fileName) {
    const QFileInfo fi(fileName);
    // A missing path or anything that is not a regular file gives null, which hasEntries treats
    // like an empty catalogue.
    if (fileName.isEmpty() || !fi.isFile()) return nullptr;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return TOvPoFile::Parse(f.readAll());
}

bool hasEntries(const TOvPoRef& po) {
    if (!po) return false;
    // The header alone (empty msgid) does not make a catalogue.
    for (const TOvPoEntry& e : po->Entries())
        if (!e.msgid.isEmpty()) return true;
    return false;
}

// The compiled-in catalogues never change: each is parsed once per process.
std::mutex gEmbeddedMutex;
QHash<QString, TOvPoRef> gEmbeddedParsed;

// The cache is keyed by language only: text is parsed just on the first call for that language,
// and later calls return the cached result whatever text they pass.
TOvPoRef parseEmbedded(const QString& lang, const QString& text) {
    {
        std::lock_guard<std::mutex> lock(gEmbeddedMutex);
        const auto it = gEmbeddedParsed.constFind(lang);
        if (it != gEmbeddedParsed.constEnd()) return it.value();
    }
    // Parsing happens outside the lock, so two threads may parse the same language at once; the
    // later insert replaces the earlier. A blank text caches null, so it is not parsed again.
    TOvPoRef po = text.trimmed().isEmpty() ? nullptr : TOvPoFile::Parse(text.toUtf8());
    std::lock_guard<std::mutex> lock(gEmbeddedMutex);
    gEmbeddedParsed.insert(lang, po);
    return po;
}
} // namespace

bool PoFileLoadsEntries(const QString& fileName) {
    return hasEntries(parseFile(fileName));
}

bool PoTextLoadsEntries(const QString& text) {
    if (text.trimmed().isEmpty()) return false;
    return hasEntries(TOvPoFile::Parse(text.toUtf8()));
}

// Each unknown counts in favour of the disk file: nothing compiled in, no file, no program file,
// or an unreadable time.
bool DiskPoPreferredOverEmbedded(const QString& poFile) {
    if (!HasEmbeddedLanguages()) return true;
    if (poFile.isEmpty() || !QFileInfo::exists(poFile)) return true;
    const QString exe = AppProgramFile();
    if (exe.isEmpty() || !QFileInfo::exists(exe)) return true;
    // Example: a file modified 2001 ms after the epoch and a program modified at 3999 ms both fall
    // in step 1, so the file is kept although it is almost two seconds older.
    const QDateTime poTime = QFileInfo(poFile).lastModified();
    const QDateTime exeTime = QFileInfo(exe).lastModified();
    if (!poTime.isValid() || !exeTime.isValid()) return true;
    // Two-second steps, as FAT and zip archives keep file times.
    return poTime.toMSecsSinceEpoch() / 2000 >= exeTime.toMSecsSinceEpoch() / 2000;
}

// src is reset first so that a failed call leaves no fields from an earlier one.
bool ResolveAppPo(const QString& code, TAppPoSource& src) {
    src = TAppPoSource();
    const QString lang = ResolveSupported(code);
    const QString exe = AppProgramFile();
    if (!exe.isEmpty()) {
        const QFileInfo exeInfo(exe);
        const QDir dir = exeInfo.absoluteDir();
        const QString base = exeInfo.completeBaseName();
        // completeBaseName drops only the last suffix, so "app.exe" gives "app".
        const QString candidates[] = {
            dir.filePath(QStringLiteral("languages/") + base + QLatin1Char('.') + lang +
                         QStringLiteral(".po")),
            dir.filePath(QStringLiteral("languages/") + lang + QStringLiteral(".po")),
            dir.filePath(base + QLatin1Char('.') + lang + QStringLiteral(".po")),
            dir.filePath(lang + QStringLiteral(".po")),
        };
        for (const QString& c : candidates) {
            // A candidate without entries, or older than the program, is skipped and the next one
            // is tried; the compiled-in catalogue is consulted only after all four fail.
            if (!QFileInfo(c).isFile()) continue;
            TOvPoRef po = parseFile(c);
            if (hasEntries(po) && DiskPoPreferredOverEmbedded(c)) {
                src.FromFile = true;
                src.FileName = c;
                src.SourceId = c;
                src.Parsed = std::move(po);
                return true;
            }
        }
    }
    QString text;
    // This is reached also when the program file is unknown, so the compiled-in catalogue is then
    // the only source.
    if (TryLoadEmbeddedPo(lang, text)) {
        TOvPoRef po = parseEmbedded(lang, text);
        if (hasEntries(po)) {
            src.Content = text;
            src.SourceId = EmbeddedPoSourceId(lang);
            src.Parsed = std::move(po);
            return true;
        }
    }
    return false;
}

// A disk catalogue is parsed afresh on each call, while a compiled-in one comes from the
// per-process cache.
TOvPoRef OpenAppPo(const QString& code) {
    TAppPoSource src;
    if (!ResolveAppPo(code, src)) return nullptr;
    return src.Parsed;
}

// ---------------------------------------------------------------------------------------------
// Back-mapping

namespace {
using TransMap = QHash<QString, QString>;
// Readers take only this lock, so they never wait while another thread builds the map under
// gTransBuildMutex.
std::mutex gTransMutex; // guards the pointer only; the map itself never changes once published
std::shared_ptr<const TransMap> gTransToSource;
// Serialises building, so only one thread parses every catalogue.
std::mutex gTransBuildMutex;

std::shared_ptr<const TransMap> loadTransMap() {
    std::lock_guard<std::mutex> lock(gTransMutex);
    return gTransToSource;
}

void storeTransMap(std::shared_ptr<const TransMap> m) {
    std::lock_guard<std::mutex> lock(gTransMutex);
    gTransToSource = std::move(m);
}
} // namespace

// Checked twice: once without the build lock for the common case, and again after taking it in
// case another thread finished building in between.
void EnsureTransToSourceMap() {
    if (loadTransMap()) return;
    std::lock_guard<std::mutex> lock(gTransBuildMutex);
    if (loadTransMap()) return;

    auto map = std::make_shared<TransMap>();
    // Spanish goes first so that its msgids map to themselves before any translation can claim the
    // same text.
    if (const TOvPoRef es = OpenAppPo(QStringLiteral("es"))) {
        for (const TOvPoEntry& e : es->Entries())
            if (!e.msgid.isEmpty() && !map->contains(e.msgid)) map->insert(e.msgid, e.msgid);
    }
    for (const TAppLangItem& l : C_APP_LANGS) {
        const QString code = QString::fromLatin1(l.Code);
        if (code == QLatin1String("es")) continue;
        const TOvPoRef po = OpenAppPo(code);
        if (!po) continue;
        for (const TOvPoEntry& e : po->Entries()) {
            if (e.msgid.isEmpty()) continue;
            if (!map->contains(e.msgid)) map->insert(e.msgid, e.msgid);
            // The first insert wins. A translation equal to its own msgid adds nothing, and a
            // translation that matches a text already mapped keeps the earlier mapping.
            if (!e.msgstr.isEmpty() && e.msgstr != e.msgid && !map->contains(e.msgstr))
                map->insert(e.msgstr, e.msgid);
        }
    }
    // The map is published only once complete, so a reader never sees a partial map.
    storeTransMap(std::shared_ptr<const TransMap>(std::move(map)));
}

QString ResolveToSourceMsgid(const QString& s) {
    // A source text of the active catalogue is its own msgid. Only other texts need the back-map,
    // whose first use parses every catalogue; start-up translates source texts only.
    if (!s.isEmpty()) {
        // This fast path avoids building the map, which would parse every catalogue.
        if (const TOvPoRef po = OvLangGetPo(); po && po->Find(s)) return s;
    }
    EnsureTransToSourceMap();
    const std::shared_ptr<const TransMap> map = loadTransMap();
    if (map) {
        // The exact text is tried first, then the trimmed one: " Guardar " finds the entry of
        // "Guardar".
        auto it = map->constFind(s);
        if (it != map->constEnd()) return it.value();
        const QString t = s.trimmed();
        it = map->constFind(t);
        if (it != map->constEnd()) return it.value();
    }
    // Without an entry the trimmed text comes back, but an all-blank string is returned unchanged:
    // "  " stays "  ".
    const QString t = s.trimmed();
    return t.isEmpty() ? s : t;
}

void ResetTransToSourceMap() {
    storeTransMap(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Activation

namespace {

// Routes every translated text of Qt (tr(), QCoreApplication::translate, Qt's own dialogs) through
// the active catalogue; a text without entry falls through to the next translator.
class TZandorPoTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // An empty result means "no translation", so Qt asks the next translator; a lookup that
    // returns its input unchanged is reported the same way.
    QString translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (!sourceText || !*sourceText) return {};
        // Qt asks for its own texts too (many, at start-up): they are looked up in the active
        // catalogue as they are, never mapped back from another language.
        const TOvPoRef po = OvLangGetPo();
        if (!po) return {};
        const QString s = QString::fromUtf8(sourceText);
        const QString t = OvTraducirOriginalEnPo(po.get(), s);
        return t != s ? t : QString();
    }
    bool isEmpty() const override { return false; }
};

// Qt consults the most recently installed translator first, which is why this one is installed
// before gPoTranslator.
std::unique_ptr<QTranslator> gQtTranslator;         // Qt's own texts in the language
std::unique_ptr<TZandorPoTranslator> gPoTranslator; // our catalogue, consulted first
// The language activated last and the catalogue it made active (GUI thread).
QString gRunningLanguage;
// Compared by RunningAppLanguage to tell whether another catalogue has since been made active.
QString gRunningCatalogue;

void installTranslators(const QString& lang) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    try {
        // The old pair is removed before new ones go in, so a switch of language never leaves two
        // catalogue translators stacked.
        if (gPoTranslator) QCoreApplication::removeTranslator(gPoTranslator.get());
        if (gQtTranslator) QCoreApplication::removeTranslator(gQtTranslator.get());
        gPoTranslator.reset();
        gQtTranslator.reset();

        // Basque and Galician users get Qt's Spanish texts, Qt having none of their own.
        const QString qtLang =
            (lang == QLatin1String("eu") || lang == QLatin1String("gl")) ? QStringLiteral("es") : lang;
        auto qt = std::make_unique<QTranslator>();
        // When Qt's catalogue for the language cannot be loaded, gQtTranslator stays null and Qt's
        // texts stay untranslated.
        if (qt->load(QLocale(qtLang), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            gQtTranslator = std::move(qt);
        }
        auto po = std::make_unique<TZandorPoTranslator>();
        QCoreApplication::installTranslator(po.get());
        gPoTranslator = std::move(po);
    } catch (...) {
        // Qt's texts staying untranslated is no reason to fail.
    }
}

} // namespace

bool ActivateAppLanguage(const QString& code) {
    const QString lang = ResolveSupported(code);
    TAppPoSource src;
    // Failing here returns before anything is set, so the active catalogue, hook, translators and
    // locale all stay as they were.
    if (!ResolveAppPo(lang, src)) return false;
    if (src.FromFile)
        OvLangSetPoFile(src.FileName);
    else
        OvLangSetPoContent(src.Content, src.SourceId);
    // The catalogue was parsed while it was chosen: the translation functions use that parse.
    OvLangSeedParsedPo(src.Parsed);
    OvLangSetResolveMsgid(&ResolveToSourceMsgid);
    installTranslators(lang);
    QLocale::setDefault(AppLanguageLocale(lang));
    gRunningLanguage = lang;
    // This records the name the translation layer reports after activation, so that a later change
    // of catalogue made elsewhere makes RunningAppLanguage return empty.
    gRunningCatalogue = OvLangGetPoFile();
    return true;
}

QString RunningAppLanguage() {
    // This is empty also when nothing was ever activated, because gRunningCatalogue is then empty.
    if (gRunningCatalogue.isEmpty() || OvLangGetPoFile() != gRunningCatalogue) return {};
    return gRunningLanguage;
}

QLocale AppLanguageLocale(const QString& code) {
    const QString lang = ResolveSupported(code);
    // The country is given explicitly because the bare code alone would pick the language's
    // default country.
    if (lang == QLatin1String("pt")) return QLocale(QLocale::Portuguese, QLocale::Portugal);
    if (lang == QLatin1String("en")) return QLocale(QLocale::English, QLocale::UnitedKingdom);
    return QLocale(lang);
}

// ---------------------------------------------------------------------------------------------
// Language selector

QStringList AppLanguageCaptions() {
    QStringList out;
    for (const TAppLangItem& l : C_APP_LANGS)
        out.append(QString::fromUtf8(l.Caption));
    return out;
}

QString LanguageCodeForTag(const QVariant& tag) {
    bool ok = false;
    // An invalid or non-numeric tag gives -1 or ok false, and so does a tag of 8 or more; all of
    // these yield "es".
    const int i = tag.isValid() ? tag.toInt(&ok) : -1;
    if (!ok || i < 0 || i >= C_APP_LANG_COUNT) return QStringLiteral("es");
    return QString::fromLatin1(C_APP_LANGS[i].Code);
}

// ---------------------------------------------------------------------------------------------
// Restart

namespace {
// The hooks are copied under this lock and called outside it, so a hook may itself call
// SetRestartHooks without deadlocking.
std::mutex gRestartMutex;
TAppProcessLauncher gLauncher;
TAppTerminator gTerminator;

// The new instance starts in the program's own folder, not in the caller's working directory.
bool defaultLaunch(const QString& program, const QStringList& args) {
    // An argument list, never a shell: arguments reach the new instance exactly as they were.
    return QProcess::startDetached(program, args, QFileInfo(program).absolutePath());
}

void defaultTerminate(int code) {
    // exit only asks the event loop to stop. _Exit then ends at once, without atexit handlers or
    // static destructors, so buffered output is flushed by hand first.
    if (QCoreApplication::instance()) QCoreApplication::exit(code);
    std::fflush(nullptr);
    // At once: the old instance must not go on running its windows beside the new one.
    std::_Exit(code);
}
} // namespace

void SetRestartHooks(TAppProcessLauncher launcher, TAppTerminator terminator) {
    std::lock_guard<std::mutex> lock(gRestartMutex);
    gLauncher = std::move(launcher);
    gTerminator = std::move(terminator);
}

bool RestartZandorManagerWith(const QString& programFile, const QStringList& args,
                              const std::function<void()>& beforeEnd) {
    TAppProcessLauncher launch;
    TAppTerminator terminate;
    {
        std::lock_guard<std::mutex> lock(gRestartMutex);
        launch = gLauncher ? gLauncher : TAppProcessLauncher(&defaultLaunch);
        terminate = gTerminator ? gTerminator : TAppTerminator(&defaultTerminate);
    }
    // Without a new instance this one stays: ending it would leave the user with no program at all.
    if (programFile.isEmpty() || !QFileInfo(programFile).isFile()) return false;
    if (!launch(programFile, args)) return false;
    // The process ends without its normal shutdown: what that would still do happens here.
    if (beforeEnd) beforeEnd();
    // The true below is reached only when the terminator returns, as a recording test hook does.
    terminate(0);
    return true;
}

bool RestartZandorManager(const std::function<void()>& beforeEnd) {
    // mid(1) drops the first argument, the program's own name, and passes the rest on.
    const QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    return RestartZandorManagerWith(AppProgramFile(), args.mid(1), beforeEnd);
}
