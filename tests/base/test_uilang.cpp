// Interface languages: codes, the stored choice, the catalogue choice with its file-override rule,
// back-mapping, activation and restart.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/ovlang.h"
#include "base/ovpersistencia.h"
#include "base/uilang.h"
#include "base/ulanguagesres.h"
#include "common/testutil.h"

namespace {

// The language code keeps global state: the program file, the text-to-source map, the active
// catalogue, the msgid resolver, the restart hooks and the default QLocale. Resetting all of it
// before and after each test stops one test's activation from leaking into the next.
void resetLanguage() {
    SetAppProgramFile(QString());
    ResetTransToSourceMap();
    OvLangSetPoContent(QString(), QString());
    OvLangSetResolveMsgid(nullptr);
    SetRestartHooks(nullptr, nullptr);
    QLocale::setDefault(QLocale::system());
}

class UILangTest : public ::testing::Test {
protected:
    void SetUp() override { resetLanguage(); }
    void TearDown() override { resetLanguage(); }
};

TEST_F(UILangTest, CodesAreNormalisedAndResolved) {
    struct Case {
        const char* in;
        const char* norm;
        const char* resolved;
    } cases[] = {
        {"pt-PT", "pt", "pt"}, {"es_ES", "es", "es"}, {" EN ", "en", "en"},  {"de", "de", "de"},
        {"xx", "xx", "es"},    {"", "", "es"},        {"-x", "-x", "es"},    {"_de", "", "es"},
        {"fra", "fr", "fr"},   {"pt_BR", "pt", "pt"}, {"EU-es", "eu", "eu"}, {"ja_JP", "ja", "es"},
    };
    // Normalising trims, lowercases and shortens codes such as "pt_BR" or "fra" to two letters.
    // Resolving then maps anything outside the supported set to "es", so "ja_JP" normalises to
    // "ja" but resolves to "es". "-x" and "_de" record how odd inputs are treated.
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeLangCode(QString::fromUtf8(c.in)), QString::fromUtf8(c.norm)) << c.in;
        EXPECT_EQ(ResolveSupported(QString::fromUtf8(c.in)), QString::fromUtf8(c.resolved)) << c.in;
    }
    EXPECT_TRUE(IsSupportedAppLanguage(QStringLiteral("GL")));
    EXPECT_FALSE(IsSupportedAppLanguage(QStringLiteral("it")));
    // Whatever the system reports is already in normalised form.
    EXPECT_EQ(NormalizeLangCode(DetectOSLanguageCode()), DetectOSLanguageCode());
}

TEST_F(UILangTest, EffectiveLanguageFromStoredChoiceOrSystem) {
    // A non-empty stored choice is resolved and used even when the system language is supported,
    // so "xx" gives "es" with "de" as the system. An empty choice falls back to the system
    // language.
    EXPECT_EQ(EffectiveAppLanguageFrom(QStringLiteral("xx"), QStringLiteral("de")), QStringLiteral("es"));
    EXPECT_EQ(EffectiveAppLanguageFrom(QStringLiteral("pt_BR"), QStringLiteral("de")), QStringLiteral("pt"));
    EXPECT_EQ(EffectiveAppLanguageFrom(QString(), QStringLiteral("de")), QStringLiteral("de"));
    EXPECT_EQ(EffectiveAppLanguageFrom(QStringLiteral("  "), QStringLiteral("ja")), QStringLiteral("es"));

    // The value is normalised before it is stored, so " FR-be " is kept as "fr" under Language in
    // the "App" persistence store.
    SavePersistedAppLanguage(QStringLiteral(" FR-be "));
    EXPECT_EQ(LoadPersistedAppLanguage(), QStringLiteral("fr"));
    EXPECT_EQ(EffectiveAppLanguage(), QStringLiteral("fr"));
    // Stored in the application-wide per-form store.
    EXPECT_EQ(TOvPersistencia(QStringLiteral("App")).ReadDataString(QStringLiteral("Language")),
              QStringLiteral("fr"));
    // A stored unsupported code makes the effective language "es".
    SavePersistedAppLanguage(QStringLiteral("xx"));
    EXPECT_EQ(EffectiveAppLanguage(), QStringLiteral("es"));
    // Writing an empty string through the store clears the choice.
    TOvPersistencia(QStringLiteral("App")).SaveDataString(QStringLiteral("Language"), QString());
    EXPECT_EQ(LoadPersistedAppLanguage(), QString());
}

TEST_F(UILangTest, CompiledInCatalogues) {
    EXPECT_TRUE(HasEmbeddedLanguages());
    // Resource names and source ids come from the normalised code: "EN-gb" gives "po_en", and the
    // id adds the "embedded:" prefix.
    EXPECT_EQ(EmbeddedPoResourceName(QStringLiteral("EN-gb")), QStringLiteral("po_en"));
    EXPECT_EQ(EmbeddedPoSourceId(QStringLiteral("pt")), QStringLiteral("embedded:po_pt"));
    // Every compiled-in catalogue must load and parse to more than the header. Its header entry at
    // index 0 must declare its language and UTF-8, with Portuguese declared as "pt-pt". Its entry
    // 1 must carry a source reference with the expected prefix.
    for (const TAppLangItem& l : C_APP_LANGS) {
        QString text;
        ASSERT_TRUE(TryLoadEmbeddedPo(QString::fromLatin1(l.Code), text)) << l.Code;
        EXPECT_TRUE(PoTextLoadsEntries(text)) << l.Code;
        const TOvPoRef po = TOvPoFile::Parse(text);
        ASSERT_GT(po->Count(), 1);
        const QString lang = QString::fromLatin1(l.Code) == QLatin1String("pt") ? QStringLiteral("pt-pt")
                                                                                : QString::fromLatin1(l.Code);
        EXPECT_TRUE(po->Entries().at(0).msgstr.contains(QStringLiteral("Language: ") + lang)) << l.Code;
        EXPECT_TRUE(po->Entries().at(0).msgstr.contains(QStringLiteral("charset=UTF-8")));
        EXPECT_TRUE(po->Entries().at(1).reference.startsWith(QStringLiteral("zandor."))) << l.Code;
    }
    // A failed load empties the output text instead of leaving the old value.
    QString text = QStringLiteral("x");
    EXPECT_FALSE(TryLoadEmbeddedPo(QStringLiteral("xx"), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(TryLoadEmbeddedPo(QStringLiteral("-x"), text));
    EXPECT_FALSE(TryLoadEmbeddedPo(QString(), text));
}

// A fake program folder: the program file and catalogue files with chosen modification times.
class ProgramDir {
public:
    // The program file is dated base, a day back, so offsets of a few seconds either way still
    // give times in the past. SetAppProgramFile makes it the reference for the not-older rule and
    // the place catalogue files are searched from.
    ProgramDir() {
        exe = dir.filePath(QStringLiteral("zandormanager"));
        zmtest::writeAll(exe, "program");
        setTime(exe, base);
        QDir(dir.path()).mkdir(QStringLiteral("languages"));
        SetAppProgramFile(exe);
    }
    QString put(const QString& rel, const QByteArray& content, int secondsAfterProgram) {
        const QString p = dir.filePath(rel);
        zmtest::writeAll(p, content);
        setTime(p, base.addSecs(secondsAfterProgram));
        return p;
    }
    static void setTime(const QString& path, const QDateTime& t) {
        QFile f(path);
        // Opened first because QFileDevice::setFileTime only works on an open file.
        f.open(QIODevice::ReadWrite);
        f.setFileTime(t, QFileDevice::FileModificationTime);
    }
    QTemporaryDir dir;
    QString exe;
    // Members are initialised before the constructor body runs, so base is set when the body reads
    // it.
    QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
};

// A minimal French catalogue: a header declaring the language and one entry translating "Cancelar"
// to word.
QByteArray frPo(const char* word) {
    return QByteArray("msgid \"\"\nmsgstr \"Language: fr\\n\"\n\nmsgid \"Cancelar\"\nmsgstr \"") + word +
           "\"\n";
}

TEST_F(UILangTest, DiskCataloguesOverrideTheCompiledInOnesWhenNotOlder) {
    ProgramDir p;
    TAppPoSource src;

    // With no file on disk, French comes from the compiled-in catalogue.
    ASSERT_TRUE(ResolveAppPo(QStringLiteral("fr"), src));
    EXPECT_FALSE(src.FromFile) << "no file yet";
    EXPECT_EQ(src.SourceId, QStringLiteral("embedded:po_fr"));
    EXPECT_FALSE(src.Content.isEmpty());

    // Older than the program: ignored. Same time or newer: used.
    const QString older = p.put(QStringLiteral("languages/fr.po"), frPo("Old"), -10);
    ASSERT_TRUE(ResolveAppPo(QStringLiteral("fr"), src));
    EXPECT_FALSE(src.FromFile);
    EXPECT_FALSE(DiskPoPreferredOverEmbedded(older));
    ProgramDir::setTime(older, p.base);
    ASSERT_TRUE(ResolveAppPo(QStringLiteral("fr"), src));
    EXPECT_TRUE(src.FromFile);
    EXPECT_EQ(src.FileName, older);
    EXPECT_EQ(src.SourceId, older);

    // Empty or unparsable files are skipped.
    p.put(QStringLiteral("languages/zandormanager.fr.po"), QByteArray("   \n"), 100);
    ASSERT_TRUE(ResolveAppPo(QStringLiteral("fr"), src));
    EXPECT_EQ(src.FileName, older);
    p.put(QStringLiteral("languages/zandormanager.fr.po"), QByteArray("\x01\x02 not a catalogue"), 100);
    ASSERT_TRUE(ResolveAppPo(QStringLiteral("fr"), src));
    EXPECT_EQ(src.FileName, older);
    EXPECT_FALSE(PoFileLoadsEntries(p.dir.filePath(QStringLiteral("languages/zandormanager.fr.po"))));
    EXPECT_FALSE(PoFileLoadsEntries(p.dir.filePath(QStringLiteral("nothing.po"))));

    // <base>.<code>.po wins over <code>.po; the languages folder wins over the program's folder.
    const QString named = p.put(QStringLiteral("languages/zandormanager.fr.po"), frPo("Named"), 100);
    p.put(QStringLiteral("fr.po"), frPo("Beside"), 100);
    ASSERT_TRUE(ResolveAppPo(QStringLiteral("fr"), src));
    EXPECT_EQ(src.FileName, named);
    QFile::remove(named);
    QFile::remove(older);
    ASSERT_TRUE(ResolveAppPo(QStringLiteral("fr"), src));
    EXPECT_EQ(src.FileName, p.dir.filePath(QStringLiteral("fr.po")));

    // An unsupported code resolves to Spanish.
    ASSERT_TRUE(ResolveAppPo(QStringLiteral("xx"), src));
    EXPECT_EQ(src.SourceId, QStringLiteral("embedded:po_es"));

    // OpenAppPo parses what the resolution picks, so "Cancelar" comes out as the file beside the
    // program says.
    const TOvPoRef po = OpenAppPo(QStringLiteral("fr"));
    ASSERT_TRUE(po);
    EXPECT_EQ(po->Translate(QStringLiteral("Cancelar")), QStringLiteral("Beside"));

    // The comparison needs the program file; without it the disk file wins.
    SetAppProgramFile(p.dir.filePath(QStringLiteral("missing-program")));
    EXPECT_TRUE(DiskPoPreferredOverEmbedded(p.dir.filePath(QStringLiteral("fr.po"))));
}

TEST_F(UILangTest, BackMappingFindsTheSpanishMsgidOfAnyCatalogueText) {
    // Catalogue files put here take part in the text-to-source map alongside the compiled-in
    // catalogues.
    ProgramDir p;
    // Two catalogues that both translate into "Uno mismo"; English comes first in table order.
    p.put(QStringLiteral("languages/en.po"), QByteArray("msgid \"Primero\"\nmsgstr \"Uno mismo\"\n"), 10);
    p.put(QStringLiteral("languages/ca.po"), QByteArray("msgid \"Segundo\"\nmsgstr \"Uno mismo\"\n"), 10);
    // The tie goes to the language earlier in table order, and a msgid maps to itself.
    EXPECT_EQ(ResolveToSourceMsgid(QStringLiteral("Uno mismo")), QStringLiteral("Primero"));
    EXPECT_EQ(ResolveToSourceMsgid(QStringLiteral("Primero")), QStringLiteral("Primero"));
    // The compiled-in catalogues are part of the map too (French is not overridden here).
    EXPECT_EQ(ResolveToSourceMsgid(QStringLiteral("Annuler")), QStringLiteral("Cancelar"));
    // Input is trimmed before lookup. Unknown text comes back trimmed, and whitespace-only text
    // comes back unchanged.
    EXPECT_EQ(ResolveToSourceMsgid(QStringLiteral("  Annuler ")), QStringLiteral("Cancelar"));
    EXPECT_EQ(ResolveToSourceMsgid(QStringLiteral("  nada ")), QStringLiteral("nada"));
    EXPECT_EQ(ResolveToSourceMsgid(QStringLiteral("   ")), QStringLiteral("   "));
}

TEST_F(UILangTest, ActivatingEnglishTranslatesIdempotently) {
    // Activation records the catalogue's source id, here the compiled-in English one.
    ASSERT_TRUE(ActivateAppLanguage(QStringLiteral("en")));
    EXPECT_EQ(OvLangGetPoFile(), QStringLiteral("embedded:po_en"));
    // Text is mapped back to its Spanish msgid before it is translated. An English text therefore
    // translates to itself, and translating a result again changes nothing.
    EXPECT_EQ(TranslateTR(QStringLiteral("Cancelar")), QStringLiteral("Cancel"));
    EXPECT_EQ(TranslateTR(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    EXPECT_EQ(TranslateTR(TranslateTR(QStringLiteral("Error desconocido."))),
              QStringLiteral("Unknown error."));
    // A text in another catalogue language comes out in the active one.
    EXPECT_EQ(TranslateTR(QStringLiteral("Annuler")), QStringLiteral("Cancel"));
    // The format is translated before %d is filled, so the number lands in the English sentence.
    EXPECT_EQ(FormatTR(QStringLiteral("El portapapeles se vaciará en %d segundos."), 15),
              QStringLiteral("The clipboard will be cleared in 15 seconds."));
    // Qt's translation calls go through the catalogue too.
    EXPECT_EQ(QCoreApplication::translate("TFormMain", "Cancelar"), QStringLiteral("Cancel"));
    // A text with no entry comes back as given.
    EXPECT_EQ(QCoreApplication::translate("TFormMain", "Sin entrada"), QStringLiteral("Sin entrada"));

    // An unsupported code activates Spanish. Spanish leaves "Cancel" as it is instead of mapping
    // it back to "Cancelar".
    ASSERT_TRUE(ActivateAppLanguage(QStringLiteral("xx")));
    EXPECT_EQ(OvLangGetPoFile(), QStringLiteral("embedded:po_es"));
    EXPECT_EQ(TranslateTR(QStringLiteral("Cancel")), QStringLiteral("Cancel"))
        << "Spanish keeps what it is given";
    EXPECT_EQ(TranslateTR(QStringLiteral("Cancelar")), QStringLiteral("Cancelar"));

    // A disk catalogue is activated as a file.
    ProgramDir p;
    // An offset of 0 dates the file exactly like the program, which still counts as not older.
    const QString de = p.put(QStringLiteral("languages/de.po"),
                             QByteArray("msgid \"Cancelar\"\nmsgstr \"Abbrechen!\"\n"), 0);
    // Drops the map already built in this test so its next use is built with de.po present.
    ResetTransToSourceMap();
    ASSERT_TRUE(ActivateAppLanguage(QStringLiteral("de")));
    // A file catalogue's source id is its path.
    EXPECT_EQ(OvLangGetPoFile(), de);
    EXPECT_EQ(TranslateTR(QStringLiteral("Cancelar")), QStringLiteral("Abbrechen!"));
}

// Calendars and dates follow the interface language, not the system's locale.
TEST_F(UILangTest, ActivatingALanguageMakesItsLocaleTheDefault) {
    // A Japanese default comes first, so each check below passes only if activation replaced the
    // default locale.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const struct {
        const char* lang;
        const char* january;
        const char* monday;
    } cases[] = {{"es", "enero", "lunes"},          {"en", "January", "Monday"},
                 {"de", "Januar", "Montag"},        {"fr", "janvier", "lundi"},
                 {"ca", "gener", "dilluns"},        {"gl", "xaneiro", "luns"},
                 {"eu", "urtarrila", "astelehena"}, {"pt", "janeiro", "segunda-feira"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ActivateAppLanguage(QString::fromLatin1(c.lang))) << c.lang;
        // Lowercased because locale data differ in capitalising month and day names. Month 1 and
        // day 1 are January and Monday in QLocale's numbering.
        EXPECT_EQ(QLocale().standaloneMonthName(1, QLocale::LongFormat).toLower(),
                  QString::fromUtf8(c.january).toLower())
            << c.lang;
        EXPECT_EQ(QLocale().dayName(1, QLocale::LongFormat).toLower(), QString::fromUtf8(c.monday).toLower())
            << c.lang;
    }
    // Portuguese maps to the Portugal locale, in line with the "pt-pt" header; an unsupported code
    // falls back to Spanish.
    EXPECT_EQ(AppLanguageLocale(QStringLiteral("pt")).territory(), QLocale::Portugal);
    EXPECT_EQ(AppLanguageLocale(QStringLiteral("xx")).language(), QLocale::Spanish);
}

TEST_F(UILangTest, LanguageRowsAndTags) {
    // Eight rows, Spanish first and Portuguese last. A tag is a row index, and any tag that is not
    // a valid index gives "es": 8 (one past the end), -1, an empty QVariant or text.
    const QStringList captions = AppLanguageCaptions();
    ASSERT_EQ(captions.size(), 8);
    EXPECT_EQ(captions.at(0), QStringLiteral("Español"));
    EXPECT_EQ(captions.at(7), QStringLiteral("Português"));
    EXPECT_EQ(LanguageCodeForTag(7), QStringLiteral("pt"));
    EXPECT_EQ(LanguageCodeForTag(1), QStringLiteral("en"));
    EXPECT_EQ(LanguageCodeForTag(8), QStringLiteral("es"));
    EXPECT_EQ(LanguageCodeForTag(-1), QStringLiteral("es"));
    EXPECT_EQ(LanguageCodeForTag(QVariant()), QStringLiteral("es"));
    EXPECT_EQ(LanguageCodeForTag(QStringLiteral("abc")), QStringLiteral("es"));
}

TEST_F(UILangTest, RestartPassesEveryArgumentUnchanged) {
    QString program;
    QStringList args;
    int launched = 0;
    int exitCode = -1;
    bool launchOk = true;
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("zandormanager"));
    ASSERT_TRUE(zmtest::writeAll(exe, "x"));
    // Blanks, "=", ";", "|" and "$( )" must all reach the launch hook unchanged, as one list.
    const QStringList given = {QStringLiteral("/home/ana/mi bóveda.zandordb"), QStringLiteral("DIR=/opt/z m"),
                               QStringLiteral("-x"), QStringLiteral("a;b|c $(d)")};
    // Started: the last steps run, then this instance ends.
    QStringList steps;
    // The hooks replace starting a process and ending this one, so the test sees both without
    // either happening. The launch hook's return value says whether the launch worked.
    SetRestartHooks(
        [&](const QString& p, const QStringList& a) {
            ++launched;
            program = p;
            args = a;
            steps << QStringLiteral("launch");
            return launchOk;
        },
        [&](int code) {
            exitCode = code;
            steps << QStringLiteral("end");
        });
    const auto beforeEnd = [&] { steps << QStringLiteral("before end"); };
    EXPECT_TRUE(RestartZandorManagerWith(exe, given, beforeEnd));
    EXPECT_EQ(launched, 1);
    EXPECT_EQ(program, exe);
    EXPECT_EQ(args, given);
    EXPECT_EQ(exitCode, 0);
    // The new instance is launched first, the caller's step runs only after a successful launch,
    // and the exit with code 0 comes last.
    EXPECT_EQ(steps,
              (QStringList{QStringLiteral("launch"), QStringLiteral("before end"), QStringLiteral("end")}));

    // No new instance: this one stays, untouched (the caller says so).
    const struct {
        QString program;
        bool launchOk;
        int launches;
    } failing[] = {{dir.filePath(QStringLiteral("missing")), true, 0}, {QString(), true, 0}, {exe, false, 1}};
    for (const auto& c : failing) {
        exitCode = -1;
        steps.clear();
        launched = 0;
        launchOk = c.launchOk;
        EXPECT_FALSE(RestartZandorManagerWith(c.program, given, beforeEnd)) << c.program.toStdString();
        EXPECT_EQ(launched, c.launches);
        EXPECT_EQ(exitCode, -1) << "the program must not vanish";
        EXPECT_FALSE(steps.contains(QStringLiteral("before end")));
    }

    // The running program restarts itself with its own arguments.
    launchOk = true;
    // With no arguments the restart relaunches applicationFilePath with the current arguments
    // minus the program name.
    EXPECT_TRUE(RestartZandorManager());
    EXPECT_EQ(program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(args, QCoreApplication::arguments().mid(1));
    EXPECT_EQ(exitCode, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The catalogues against the sources

namespace {

// Strings hold their decoded text; identifiers and single punctuation characters hold their
// spelling.
struct Token {
    enum Kind { Ident, String, Punct } kind;
    QString text;
};

// Just enough of a C++ lexer to find the string literals handed to the translating functions:
// comments, character literals and raw strings are skipped or read correctly.
QList<Token> lex(const QByteArray& src) {
    QList<Token> out;
    const qsizetype n = src.size();
    qsizetype i = 0;
    auto readEscaped = [&](char quote) {
        QByteArray bytes;
        ++i;
        while (i < n && src.at(i) != quote) {
            char c = src.at(i);
            if (c == '\\' && i + 1 < n) {
                const char e = src.at(i + 1);
                i += 2;
                switch (e) {
                case 'n':
                    bytes.append('\n');
                    break;
                case 'r':
                    bytes.append('\r');
                    break;
                case 't':
                    bytes.append('\t');
                    break;
                case '0':
                    bytes.append('\0');
                    break;
                default:
                    bytes.append(e);
                }
                continue;
            }
            bytes.append(c);
            ++i;
        }
        // For an unterminated literal this takes i past n, which still ends the outer loop.
        ++i;
        return QString::fromUtf8(bytes);
    };
    while (i < n) {
        const char c = src.at(i);
        if (c == '/' && i + 1 < n && src.at(i + 1) == '/') {
            while (i < n && src.at(i) != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && src.at(i + 1) == '*') {
            // An unterminated block comment runs to the end of the text.
            const qsizetype e = src.indexOf("*/", i + 2);
            i = e < 0 ? n : e + 2;
        } else if (c == 'R' && i + 1 < n && src.at(i + 1) == '"') {
            // A raw string ends only at ")" plus its delimiter plus a quote: for R"x(a)x" the
            // closing sequence is )x" and the text is "a", with no escapes decoded. This branch
            // comes before the identifier one, so an R that starts a token is not read as a name.
            const qsizetype open = src.indexOf('(', i);
            const QByteArray delim = ")" + src.mid(i + 2, open - i - 2) + "\"";
            const qsizetype close = src.indexOf(delim, open);
            out.append({Token::String, QString::fromUtf8(src.mid(open + 1, close - open - 1))});
            i = close < 0 ? n : close + delim.size();
        } else if (c == '"') {
            const QString s = readEscaped('"');
            // Adjacent literals such as "ab" "cd" become one token "abcd", as the compiler joins
            // them; any token between them keeps them apart.
            if (!out.isEmpty() && out.last().kind == Token::String)
                out.last().text += s; // adjacent literals
            else
                out.append({Token::String, s});
        } else if (c == '\'') {
            // Character literals are read and dropped, so '"' does not open a string.
            readEscaped('\'');
        } else if (std::isalpha(uchar(c)) || c == '_') {
            qsizetype j = i;
            while (j < n && (std::isalnum(uchar(src.at(j))) || src.at(j) == '_'))
                ++j;
            out.append({Token::Ident, QString::fromLatin1(src.mid(i, j - i))});
            i = j;
        } else if (std::isspace(uchar(c))) {
            ++i;
        } else {
            // Everything else, digits included, becomes a one-character token, so "::" arrives as
            // two ":" tokens.
            out.append({Token::Punct, QString(QLatin1Char(c))});
            ++i;
        }
    }
    return out;
}

// The literal at tokens[k] (optionally wrapped in QStringLiteral(...) and the like); k moves past it.
bool literalArgument(const QList<Token>& t, qsizetype& k, QString& text) {
    static const QStringList wrappers = {QStringLiteral("QStringLiteral"), QStringLiteral("QLatin1String"),
                                         QStringLiteral("fromUtf8"), QStringLiteral("u8")};
    // Takes an optional QString:: prefix and then one listed wrapper call around a single literal,
    // as in QString::fromUtf8("x"). A "," or ")" must follow, so "a" + b is refused. k moves only
    // on success.
    qsizetype j = k;
    if (j + 3 < t.size() && t[j].kind == Token::Ident && t[j].text == QLatin1String("QString") &&
        t[j + 1].text == QLatin1String(":") && t[j + 2].text == QLatin1String(":"))
        j += 3;
    bool wrapped = false;
    if (j + 1 < t.size() && t[j].kind == Token::Ident && wrappers.contains(t[j].text) &&
        t[j + 1].text == QLatin1String("(")) {
        j += 2;
        wrapped = true;
    }
    if (j >= t.size() || t[j].kind != Token::String) return false;
    text = t[j].text;
    ++j;
    if (wrapped) {
        if (j >= t.size() || t[j].text != QLatin1String(")")) return false;
        ++j;
    }
    // The literal must be the whole argument.
    if (j >= t.size() || (t[j].text != QLatin1String(",") && t[j].text != QLatin1String(")"))) return false;
    k = j;
    return true;
}

// Texts passed as literals to the translating functions anywhere under src/.
QStringList sourceTexts() {
    QStringList texts;
    // ZM_SOURCE_DIR comes from the build and names the source tree; every .cpp and .h below src/
    // is scanned.
    const QString root = QStringLiteral(ZM_SOURCE_DIR) + QStringLiteral("/src");
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QList<Token> t = lex(zmtest::readAll(it.next()));
        // k moves one token at a time rather than past the call, so a translating call inside
        // another call's arguments is found too.
        for (qsizetype k = 0; k + 1 < t.size(); ++k) {
            if (t[k].kind != Token::Ident || t[k + 1].text != QLatin1String("(")) continue;
            const QString& f = t[k].text;
            int args = 0;
            // The first argument is a text for TranslateTR, FormatTR and ShowMessageTR, and the
            // first two for the MessageDlg pair. Any identifier followed by "(" is matched by
            // name, so member calls count as well.
            if (f == QLatin1String("TranslateTR") || f == QLatin1String("FormatTR") ||
                f == QLatin1String("ShowMessageTR"))
                args = 1;
            else if (f == QLatin1String("MessageDlgTR") || f == QLatin1String("MessageDlgYesNoTR"))
                args = 2;
            if (!args) continue;
            qsizetype j = k + 2;
            for (int a = 0; a < args && j < t.size(); ++a) {
                QString text;
                // Empty literals and arguments that are not plain literals add nothing.
                if (literalArgument(t, j, text) && !text.isEmpty()) texts.append(text);
                // Skip to the end of this argument.
                int depth = 0;
                while (j < t.size()) {
                    const QString& p = t[j].text;
                    if (t[j].kind == Token::Punct && (p == QLatin1String("(") || p == QLatin1String("{")))
                        ++depth;
                    else if (t[j].kind == Token::Punct &&
                             (p == QLatin1String(")") || p == QLatin1String("}"))) {
                        if (depth == 0) break;
                        --depth;
                    } else if (t[j].kind == Token::Punct && p == QLatin1String(",") && depth == 0) {
                        ++j;
                        break;
                    }
                    ++j;
                }
            }
        }
    }
    texts.removeDuplicates();
    return texts;
}

// The placeholders of a format text, in order ("%s", "%d", "%.1f", "%1", "%%" ...).
std::string placeholders(const QString& s) {
    // The alternatives are "%%", an index-colon form such as "%0:s", printf forms like "%s", "%d"
    // or "%.1f", and Qt's "%1". "%d de %s (%1)" gives "%d %s %1", joined into a std::string so
    // gtest can print it.
    static const QRegularExpression re(
        QStringLiteral("%(?:%|\\d+:[-\\d.*]*[a-zA-Z]|[-\\d.*]*[a-zA-Z]|\\d+)"));
    QStringList out;
    auto m = re.globalMatch(s);
    while (m.hasNext())
        out.append(m.next().captured(0));
    return out.join(QLatin1Char(' ')).toStdString();
}

} // namespace

TEST(Catalogues, EveryTranslatedTextOfTheSourcesHasAnEntryInEveryCatalogue) {
    const QStringList texts = sourceTexts();
    // Stops a scan that found nothing, for example from a wrong source path, from letting the loop
    // below pass without checking anything.
    ASSERT_GT(texts.size(), 5) << "the source scan found nothing";
    for (const TAppLangItem& l : C_APP_LANGS) {
        QString content;
        ASSERT_TRUE(TryLoadEmbeddedPo(QString::fromLatin1(l.Code), content)) << l.Code;
        const TOvPoRef po = TOvPoFile::Parse(content);
        // Only the compiled-in catalogues are checked here; disk files play no part.
        for (const QString& s : texts)
            EXPECT_TRUE(po->Find(s) != nullptr) << l.Code << ".po has no entry for \"" << s.toStdString()
                                                << "\" (run scripts/update-catalogues.sh and translate it)";
    }
}

TEST(Catalogues, TemplateAndCataloguesAgreeAndKeepPlaceholders) {
    // Maps misspelt source msgids to the Spanish text the es catalogue shows for them; every other
    // Spanish msgstr must equal its msgid.
    const QHash<QString, QString> kSpanishCorrections = {
        {QStringLiteral("Elminar icono"), QStringLiteral("Eliminar icono")},
        {QStringLiteral("Titulo"), QStringLiteral("Título")},
        {QStringLiteral("&Titulo"), QStringLiteral("&Título")},
        {QStringLiteral("Telefono"), QStringLiteral("Teléfono")},
        {QStringLiteral("Dispositivo Zandor permitidos (lista blanca)"),
         QStringLiteral("Dispositivos Zandor permitidos (lista blanca)")},
    };
    // Every template entry must be in every catalogue, matched by msgctxt and msgid together and
    // with the same source reference. The header entry, whose msgid is empty, is skipped.
    const TOvPoRef pot = TOvPoFile::Parse(
        zmtest::readAll(QStringLiteral(ZM_SOURCE_DIR) + QStringLiteral("/resources/languages/zandor.pot")));
    ASSERT_GT(pot->Count(), 1);
    for (const TAppLangItem& l : C_APP_LANGS) {
        QString content;
        ASSERT_TRUE(TryLoadEmbeddedPo(QString::fromLatin1(l.Code), content));
        const TOvPoRef po = TOvPoFile::Parse(content);
        for (const TOvPoEntry& e : pot->Entries()) {
            if (e.msgid.isEmpty()) continue;
            const TOvPoEntry* c = po->FindCtx(e.msgctxt, e.msgid);
            ASSERT_TRUE(c) << l.Code << ".po lacks \"" << e.msgid.toStdString() << "\"";
            EXPECT_EQ(c->reference, e.reference) << l.Code << ": " << e.msgid.toStdString();
        }
        for (const TOvPoEntry& e : po->Entries()) {
            // Untranslated entries are skipped. Translated ones must keep the msgid's placeholders
            // in the same order and the same number of line breaks.
            if (e.msgid.isEmpty() || e.msgstr.isEmpty()) continue;
            // FormatTR and QString::arg see the translation: its placeholders must be the msgid's.
            EXPECT_EQ(placeholders(e.msgstr), placeholders(e.msgid))
                << l.Code << ": \"" << e.msgid.toStdString() << "\" -> \"" << e.msgstr.toStdString() << "\"";
            EXPECT_EQ(e.msgid.count(QLatin1Char('\n')), e.msgstr.count(QLatin1Char('\n')))
                << l.Code << ": line breaks of \"" << e.msgid.toStdString() << "\"";
            // Spanish shows its source texts, written correctly where the source is misspelt.
            if (l.Code == std::string("es")) EXPECT_EQ(e.msgstr, kSpanishCorrections.value(e.msgid, e.msgid));
        }
    }
}
