// Catalogue parsing, the tolerant lookup, the active catalogue, the checked formatter and the
// translated message boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "base/ovlang.h"
#include "common/testutil.h"

namespace {

// The active catalogue, the msgid resolver and the message handler are process-wide. Each test
// therefore starts and ends with all three cleared; otherwise one test's catalogue would translate
// another test's texts.
class OvLangTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        OvLangSetPoContent(QString(), QString());
        OvLangSetResolveMsgid(nullptr);
        OvLangSetMessageHandler(nullptr);
    }
};

// Holds one entry of each kind the parser handles: header, multi-line strings, flags, escapes, CR
// LF inside texts, a context, an obsolete entry, a plural, and an entry glued to the previous one
// without a blank line. It parses into 13 entries: the obsolete one is dropped, the header is
// index 0 and the entry with context is index 9.
const char* kSample = "# Catalogue for tests\n"
                      "msgid \"\"\n"
                      "msgstr \"\"\n"
                      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                      "\"Language: en\\n\"\n"
                      "\n"
                      "#: zandor.1\n"
                      "msgid \"Guardar\"\n"
                      "msgstr \"Save\"\n"
                      "\n"
                      "#: zandor.2\n"
                      "msgid \"\"\n"
                      "\"Línea uno\\n\"\n"
                      "\"Línea dos\"\n"
                      "msgstr \"\"\n"
                      "\"Line one\\n\"\n"
                      "\"Line two\"\n"
                      "\n"
                      "#: zandor.3\n"
                      "#, fuzzy\n"
                      "msgid \"Borroso\"\n"
                      "msgstr \"Fuzzy\"\n"
                      "\n"
                      "#, c-format, badformat\n"
                      "msgid \"Malo %d\"\n"
                      "msgstr \"Bad %s\"\n"
                      "\n"
                      "msgid \"Sin traducir\"\n"
                      "msgstr \"\"\n"
                      "\n"
                      "msgid \"Comillas \\\"a\\\" \\\\ tab\\there\"\n"
                      "msgstr \"Quotes \\\"a\\\" \\\\ tab\\there\"\n"
                      "\n"
                      "msgid \"Fin con salto\\r\\n\"\n"
                      "msgstr \"Ends with break\\r\\n\"\n"
                      "\n"
                      "msgid \"Dos\\r\\nlíneas\"\n"
                      "msgstr \"Two\\r\\nlines\"\n"
                      "\n"
                      "msgctxt \"menu\"\n"
                      "msgid \"Abrir\"\n"
                      "msgstr \"Open (menu)\"\n"
                      "\n"
                      "msgid \"Abrir\"\n"
                      "msgstr \"Open\"\n"
                      "\n"
                      "#~ msgid \"Viejo\"\n"
                      "#~ msgstr \"Old\"\n"
                      "\n"
                      "msgid \"Uno\"\n"
                      "msgid_plural \"Varios\"\n"
                      "msgstr[0] \"One\"\n"
                      "msgstr[1] \"Several\"\n"
                      "msgid \"Pegado\"\n"
                      "msgstr \"Glued\"\n";

TEST_F(OvLangTest, ParserReadsEntriesCommentsAndEscapes) {
    const TOvPoRef po = TOvPoFile::Parse(QByteArray(kSample));
    ASSERT_TRUE(po);
    ASSERT_EQ(po->Count(), 13);

    // The header is the entry with an empty msgid. Its continuation strings are joined, with the
    // \n escapes decoded.
    const TOvPoEntry& header = po->Entries().at(0);
    EXPECT_TRUE(header.msgid.isEmpty());
    EXPECT_EQ(header.msgstr, QStringLiteral("Content-Type: text/plain; charset=UTF-8\nLanguage: en\n"));

    // The "#:" comment fills reference.
    const TOvPoEntry* e = po->Find(QStringLiteral("Guardar"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->reference, QStringLiteral("zandor.1"));
    EXPECT_EQ(e->msgstr, QStringLiteral("Save"));

    // Continuation strings are concatenated before lookup, so the key is the joined text with a
    // real line break.
    e = po->Find(QStringLiteral("Línea uno\nLínea dos"));
    ASSERT_TRUE(e) << "multi-line msgid";
    EXPECT_EQ(e->msgstr, QStringLiteral("Line one\nLine two"));

    // flags keeps the text after "#," as written, comma and space included.
    EXPECT_EQ(po->Find(QStringLiteral("Borroso"))->flags, QStringLiteral("fuzzy"));
    EXPECT_EQ(po->Find(QStringLiteral("Malo %d"))->flags, QStringLiteral("c-format, badformat"));

    e = po->Find(QStringLiteral("Comillas \"a\" \\ tab\there"));
    ASSERT_TRUE(e) << "escapes";
    EXPECT_EQ(e->msgstr, QStringLiteral("Quotes \"a\" \\ tab\there"));

    // An entry without context wins the plain lookup; the context is kept.
    EXPECT_EQ(po->Find(QStringLiteral("Abrir"))->msgstr, QStringLiteral("Open"));
    EXPECT_EQ(po->Entries().at(9).msgctxt, QStringLiteral("menu"));

    EXPECT_EQ(po->Find(QStringLiteral("Viejo")), nullptr) << "obsolete entries are dropped";
    // For a plural entry, msgstr holds the first form, msgstr[0].
    EXPECT_EQ(po->Find(QStringLiteral("Uno"))->msgstr, QStringLiteral("One"));
    EXPECT_EQ(po->Find(QStringLiteral("Pegado"))->msgstr, QStringLiteral("Glued"))
        << "an entry that follows without a blank line";
}

TEST_F(OvLangTest, ParserToleratesCrLfBomOctalHexAndGarbage) {
    // UTF-8 byte order mark, CR LF lines, octal escapes in the msgid and \x41 (giving A) in the
    // msgstr, then a garbage line, a msgstr without msgid and a msgid whose quote never closes.
    // The usable entries must still parse.
    QByteArray text = "\xEF\xBB\xBFmsgid \"a\\303\\261o\"\r\nmsgstr \"year \\x41\"\r\n\r\n"
                      "garbage line\r\nmsgstr \"orphan\"\r\n\r\nmsgid \"sin cierre\r\nmsgstr \"x\"\r\n";
    const TOvPoRef po = TOvPoFile::Parse(text);
    const TOvPoEntry* e = po->Find(QStringLiteral("año"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->msgstr, QStringLiteral("year A"));
    EXPECT_TRUE(po->Find(QStringLiteral("sin cierre")));

    // Empty input, and input of only stray continuation strings and a dangling backslash, both
    // give zero entries rather than an error.
    EXPECT_EQ(TOvPoFile::Parse(QByteArray())->Count(), 0);
    EXPECT_EQ(TOvPoFile::Parse(QByteArray("\"\"\n\"\\"))->Count(), 0);
}

// Translate returns the source for a fuzzy or badformat entry, an empty translation or an unknown
// msgid, so an untranslated text always shows in the original.
TEST_F(OvLangTest, ExactLookupHonoursFlagsAndEmptyTranslations) {
    const TOvPoRef po = TOvPoFile::Parse(QByteArray(kSample));
    EXPECT_EQ(po->Translate(QStringLiteral("Guardar")), QStringLiteral("Save"));
    EXPECT_EQ(po->Translate(QStringLiteral("Borroso")), QStringLiteral("Borroso"));
    EXPECT_EQ(po->Translate(QStringLiteral("Malo %d")), QStringLiteral("Malo %d"));
    EXPECT_EQ(po->Translate(QStringLiteral("Sin traducir")), QStringLiteral("Sin traducir"));
    EXPECT_EQ(po->Translate(QStringLiteral("Nada")), QStringLiteral("Nada"));
}

TEST_F(OvLangTest, TolerantLookupMatchesLineBreaks) {
    // Line breaks in every position: LF inside, CR LF inside, a final LF, a final CR LF, and none.
    const char* po = "msgid \"Uno\\nDos\"\nmsgstr \"One\\nTwo\"\n\n"
                     "msgid \"Tres\\r\\nCuatro\"\nmsgstr \"Three\\r\\nFour\"\n\n"
                     "msgid \"Con final\\n\"\nmsgstr \"With end\\n\"\n\n"
                     "msgid \"Con final CRLF\\r\\n\"\nmsgstr \"With end CRLF\\r\\n\"\n\n"
                     "msgid \"Sin final\"\nmsgstr \"No end\"\n\n"
                     "msgid \"Solo borroso\"\nmsgstr \"Only fuzzy\"\n\n";
    const TOvPoRef cat = TOvPoFile::Parse(QByteArray(po));
    struct Case {
        QString source;
        QString expected;
    } cases[] = {
        {QStringLiteral("Uno\nDos"), QStringLiteral("One\nTwo")},          // LF msgid, LF source
        {QStringLiteral("Uno\r\nDos"), QStringLiteral("One\nTwo")},        // LF msgid, CR LF source
        {QStringLiteral("Uno\rDos"), QStringLiteral("One\nTwo")},          // lone CR
        {QStringLiteral("Tres\nCuatro"), QStringLiteral("Three\r\nFour")}, // CR LF msgid, LF source
        {QStringLiteral("Tres\r\nCuatro"), QStringLiteral("Three\r\nFour")},
        {QStringLiteral("Con final"), QStringLiteral("With end\n")},             // msgid with final break
        {QStringLiteral("Con final CRLF"), QStringLiteral("With end CRLF\r\n")}, // step 3
        {QStringLiteral("Sin final\n"), QStringLiteral("No end")},               // source with final break
        {QStringLiteral("Sin final\r\n\r\n"), QStringLiteral("No end")},
        {QStringLiteral("Ausente"), QStringLiteral("Ausente")},
        {QString(), QString()},
    };
    // LF, CR LF or a lone CR in the source matches any of them in the msgid, and final breaks on
    // either side are ignored. The answer keeps the msgstr's own breaks, so "Tres\nCuatro" gives
    // "Three\r\nFour". Unknown and empty texts come back unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(OvTraducirOriginalEnPo(cat.get(), c.source), c.expected) << c.source.toStdString();
    // A null catalogue is accepted and returns the source.
    EXPECT_EQ(OvTraducirOriginalEnPo(nullptr, QStringLiteral("Uno")), QStringLiteral("Uno"));
}

TEST_F(OvLangTest, UnusableEntriesNeverTranslateEvenByTheLinearWalk) {
    const char* po = "#, fuzzy\nmsgid \"Borroso\\n\"\nmsgstr \"Fuzzy\\n\"\n\n"
                     "#, badformat\nmsgid \"Malo\"\nmsgstr \"Bad\"\n\n"
                     "msgid \"Vacío\"\nmsgstr \"\"\n\n";
    const TOvPoRef cat = TOvPoFile::Parse(QByteArray(po));
    // The loose match keeps the usability rules of the exact one: fuzzy, badformat and empty
    // entries are skipped even when only a line-break variant would match.
    for (const char* s : {"Borroso", "Borroso\n", "Malo", "Malo\r\n", "Vacío", "Vacío\n"})
        EXPECT_EQ(OvTraducirOriginalEnPo(cat.get(), QString::fromUtf8(s)), QString::fromUtf8(s)) << s;
}

TEST_F(OvLangTest, LineBreakHelpers) {
    // All three break styles become CR LF; the next helper turns them into LF. OvSinSaltosFinales
    // strips any mix of trailing CR and LF, and a text of breaks only becomes empty.
    EXPECT_EQ(OvMsgidParaLookupPo(QStringLiteral("a\nb\r\nc\rd")), QStringLiteral("a\r\nb\r\nc\r\nd"));
    EXPECT_EQ(OvNormalizarSaltosLF(QStringLiteral("a\nb\r\nc\rd")), QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(OvSinSaltosFinales(QStringLiteral("a\n\r\n\r")), QStringLiteral("a"));
    EXPECT_EQ(OvSinSaltosFinales(QStringLiteral("\n")), QString());
}

TEST_F(OvLangTest, ActiveCatalogueFromText) {
    // With no catalogue, text passes through and OvLangGetPo gives null.
    EXPECT_EQ(TranslateTR(QStringLiteral("Guardar")), QStringLiteral("Guardar")) << "nothing active";
    EXPECT_FALSE(OvLangGetPo());

    // A blank label is stored as "embedded"; a padded label is trimmed, as at the second call
    // below.
    OvLangSetPoContent(QString::fromUtf8(kSample), QStringLiteral("  "));
    EXPECT_EQ(OvLangGetPoFile(), QStringLiteral("embedded"));
    EXPECT_EQ(TranslateTR(QStringLiteral("Guardar")), QStringLiteral("Save"));
    // An empty text stays empty, and surrounding spaces are kept because the lookup does not trim.
    EXPECT_EQ(TranslateTR(QString()), QString());
    EXPECT_EQ(TranslateTR(QStringLiteral("  sin entrada  ")), QStringLiteral("  sin entrada  "))
        << "not trimmed";

    const TOvPoRef first = OvLangGetPo();
    EXPECT_EQ(OvLangGetPo(), first) << "parsed once and kept";
    // After the cache is freed, the same object still comes back, and Parse of the same bytes
    // returns it too, so parsed catalogues are shared by content. A different text gets its own
    // object, and translations do not cross between the two.
    OvLangFreePoCache();
    // The same text is not parsed again (start-up asks for each catalogue several times); another
    // text is.
    EXPECT_EQ(OvLangGetPo(), first);
    EXPECT_EQ(TOvPoFile::Parse(QByteArray(kSample)), first);
    const QByteArray other = QByteArray(kSample) + "\nmsgid \"Otra\"\nmsgstr \"Other\"\n";
    const TOvPoRef otherPo = TOvPoFile::Parse(other);
    ASSERT_NE(otherPo, first);
    EXPECT_EQ(otherPo->Translate(QStringLiteral("Otra")), QStringLiteral("Other"));
    EXPECT_EQ(first->Translate(QStringLiteral("Otra")), QStringLiteral("Otra"));

    OvLangSetPoContent(QString::fromUtf8(kSample), QStringLiteral(" embedded:po_en "));
    EXPECT_EQ(OvLangGetPoFile(), QStringLiteral("embedded:po_en"));

    // Content of whitespace only clears both the catalogue and the label, whatever label is given.
    OvLangSetPoContent(QStringLiteral(" \n\t "), QStringLiteral("x"));
    EXPECT_EQ(OvLangGetPoFile(), QString());
    EXPECT_FALSE(OvLangGetPo());
    EXPECT_EQ(TranslateTR(QStringLiteral("Guardar")), QStringLiteral("Guardar"));
}

TEST_F(OvLangTest, TextsOfLineBreaksOnlyComeBackUnchanged) {
    // Their normalised form is empty, as is the header's msgid: the header must never answer.
    OvLangSetPoContent(QString::fromUtf8(kSample), QStringLiteral("embedded"));
    const TOvPoRef po = OvLangGetPo();
    // Each of these texts normalises to empty, which the header's empty msgid would match;
    // TranslateTR and the loose lookup must both return them as given.
    for (const char* s : {"\n", "\r\n", "\r", "\n\n\r\n"}) {
        EXPECT_EQ(TranslateTR(QString::fromLatin1(s)), QString::fromLatin1(s))
            << QByteArray(s).toHex().constData();
        EXPECT_EQ(OvTraducirOriginalEnPo(po.get(), QString::fromLatin1(s)), QString::fromLatin1(s));
    }
    // A msgid of line breaks only is not reached through the normalised fallback either.
    const TOvPoRef breaks = TOvPoFile::Parse(QByteArray("msgid \"\\n\"\nmsgstr \"salto\"\n"));
    EXPECT_EQ(OvTraducirOriginalEnPo(breaks.get(), QStringLiteral("\n")), QStringLiteral("salto"));
    EXPECT_EQ(OvTraducirOriginalEnPo(breaks.get(), QStringLiteral("\r\n\r\n")), QStringLiteral("\r\n\r\n"));
}

TEST_F(OvLangTest, ActiveCatalogueFromFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("en.po"));
    ASSERT_TRUE(zmtest::writeAll(path, QByteArray(kSample)));

    // The path is trimmed before use.
    OvLangSetPoFile(QStringLiteral("  ") + path + QStringLiteral(" "));
    EXPECT_EQ(OvLangGetPoFile(), path);
    EXPECT_EQ(TranslateTR(QStringLiteral("Guardar")), QStringLiteral("Save"));

    // A missing file leaves no active catalogue, and texts pass through.
    OvLangSetPoFile(dir.filePath(QStringLiteral("missing.po")));
    EXPECT_EQ(TranslateTR(QStringLiteral("Guardar")), QStringLiteral("Guardar"));
    EXPECT_FALSE(OvLangGetPo());

    OvLangSetPoFile(dir.path()); // a folder is no catalogue
    EXPECT_EQ(TranslateTR(QStringLiteral("Guardar")), QStringLiteral("Guardar"));

    // An empty path clears both the label and the catalogue.
    OvLangSetPoFile(QString());
    EXPECT_EQ(OvLangGetPoFile(), QString());
    EXPECT_FALSE(OvLangGetPo());
}

// Back-mapping hook of the kind the language layer installs: any catalogue text to its msgid.
QString backMap(const QString& s) {
    // Maps a translation or a variant back to its msgid. Any other text is trimmed, and a blank
    // text comes back as it was, so it never becomes an empty key.
    if (s == QStringLiteral("Save")) return QStringLiteral("Guardar");
    if (s == QStringLiteral("Guardado")) return QStringLiteral("Guardar");
    const QString t = s.trimmed();
    return t.isEmpty() ? s : t;
}

// TranslateTR passes its text through the hook before lookup, so translating an already translated
// "Save" gives "Save" again.
TEST_F(OvLangTest, TranslationIsIdempotentWithBackMapping) {
    OvLangSetPoContent(QString::fromUtf8(kSample), QString());
    OvLangSetResolveMsgid(&backMap);
    const QString once = TranslateTR(QStringLiteral("Guardar"));
    EXPECT_EQ(once, QStringLiteral("Save"));
    EXPECT_EQ(TranslateTR(once), QStringLiteral("Save"));
    EXPECT_EQ(TranslateTR(QStringLiteral("Guardado")), QStringLiteral("Save"));
    // Without entry the text comes back as it was given, not as the hook trimmed it.
    EXPECT_EQ(TranslateTR(QStringLiteral(" Nada ")), QStringLiteral(" Nada "));
    // The trimmed msgid is what the hook hands on, so padding does not hide an entry.
    EXPECT_EQ(TranslateTR(QStringLiteral(" Guardar ")), QStringLiteral("Save"));
}

// "Clave" is a key entry and a password: the context says which, and a text with a context is never
// what a plain lookup finds.
TEST_F(OvLangTest, ContextSaysWhichMeaningIsTranslated) {
    // "Clave" has both a plain and a context entry, "Solo aquí" only a context entry, and
    // "Borrosa" a fuzzy context entry.
    const char* po = "msgid \"Clave\"\nmsgstr \"Entry\"\n\n"
                     "msgctxt \"contraseña\"\nmsgid \"Clave\"\nmsgstr \"Password\"\n\n"
                     "msgctxt \"contraseña\"\nmsgid \"Solo aquí\"\nmsgstr \"Only here\"\n\n"
                     "msgctxt \"contraseña\"\n#, fuzzy\nmsgid \"Borrosa\"\nmsgstr \"Fuzzy\"\n";
    const TOvPoRef parsed = TOvPoFile::Parse(QByteArray(po));
    const QString ctx = QStringLiteral("contraseña");
    // An empty context looks up plain entries; an unknown context gives null rather than the plain
    // entry.
    EXPECT_EQ(parsed->FindCtx(ctx, QStringLiteral("Clave"))->msgstr, QStringLiteral("Password"));
    EXPECT_EQ(parsed->FindCtx(QString(), QStringLiteral("Clave"))->msgstr, QStringLiteral("Entry"));
    EXPECT_EQ(parsed->FindCtx(QStringLiteral("otro"), QStringLiteral("Clave")), nullptr);
    // Find ignores entries that carry a context.
    EXPECT_EQ(parsed->Find(QStringLiteral("Solo aquí")), nullptr);

    OvLangSetPoContent(QString::fromUtf8(po), QString());
    OvLangSetResolveMsgid(&backMap);
    const struct {
        const char* context; // null: TranslateTR
        const char* text;
        const char* shown;
    } cases[] = {
        {"contraseña", "Clave", "Password"},
        {nullptr, "Clave", "Entry"},
        {"otro", "Clave", "Entry"},              // no entry with that context: the plain one
        {nullptr, "Solo aquí", "Solo aquí"},     // a context entry is not a plain one
        {nullptr, "Solo aquí\n", "Solo aquí\n"}, // not even by the line-break tolerant walk
        {"contraseña", "Solo aquí", "Only here"},
        {"contraseña", "Borrosa", "Borrosa"}, // unusable entries never translate
        {"contraseña", "", ""},
    };
    // Unlike FindCtx, TranslateTRCtx falls back to the plain entry when its context has none.
    // TranslateTR never reaches a context entry, even through the line-break tolerant walk.
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString shown = c.context ? TranslateTRCtx(c.context, text) : TranslateTR(text);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << (c.context ? c.context : "-") << " " << c.text;
    }
}

TEST_F(OvLangTest, WorkersReadWhileTheCatalogueChanges) {
    // Workers translate while the GUI thread switches catalogues: each result must come from one
    // complete catalogue or none.
    const QString en = QString::fromUtf8(kSample);
    // fr differs from en only in the Guardar translation, so each result shows which whole
    // catalogue answered.
    QString fr = en;
    fr.replace(QStringLiteral("\"Save\""), QStringLiteral("\"Enregistrer\""));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    // Four workers translate and format without pause until stop is set. Any result other than the
    // two translations or the untranslated source counts as bad.
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                const QString t = TranslateTR(QStringLiteral("Guardar"));
                if (t != QStringLiteral("Save") && t != QStringLiteral("Enregistrer") &&
                    t != QStringLiteral("Guardar"))
                    ++bad;
                (void)FormatTR(QStringLiteral("%s: %d"), QStringLiteral("x"), 3);
            }
        });
    }
    // The 300 switches cycle through en, fr and an empty text that clears the catalogue. Every 7th
    // step also frees the cache, so readers race with both replacement and release.
    for (int i = 0; i < 300; ++i) {
        OvLangSetPoContent(i % 3 == 0 ? en : (i % 3 == 1 ? fr : QString()), QStringLiteral("t"));
        if (i % 7 == 0) OvLangFreePoCache();
        QThread::usleep(50);
    }
    stop = true;
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

// ---------------------------------------------------------------------------------------------

TEST_F(OvLangTest, FormatterProducesTheCatalogueStyles) {
    struct Case {
        const char* fmt;
        QVariantList args;
        const char* expected;
    } cases[] = {
        {"Hola %s", {QStringLiteral("Ana")}, "Hola Ana"},
        {"%d elementos", {42}, "42 elementos"},
        {"%d", {qint64(-9000000000LL)}, "-9000000000"},
        {"%d", {quint64(18000000000000000000ULL)}, "18000000000000000000"},
        {"%u", {-1}, "4294967295"},
        {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},
        {"%.3d", {7}, "007"},
        {"%.3d", {-7}, "-007"},
        {"%5d|%-5d|", {12, 12}, "   12|12   |"},
        {"%05d", {-42}, "-0042"},
        {"%.1f KB", {1.26}, "1.3 KB"},
        {"%.1f", {3}, "3.0"},
        {"%f", {2.5}, "2.50"},
        {"%.0f", {2.6}, "3"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%e", {1500.0}, "1.50000000000000E+003"},
        {"%g", {0.5}, "0.5"},
        {"100%% listo", {}, "100% listo"},
        {"%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b")}, "b a b"},
        {"%*d", {4, 7}, "   7"},
        {"%.3s", {QStringLiteral("abcdef")}, "abc"},
        {"%s", {QByteArray("bytes")}, "bytes"},
        {"%s", {QChar(u'ñ')}, "ñ"},
        {"%p", {qint64(0x1234)}, "0000000000001234"},
        {"sin nada", {1, 2}, "sin nada"},
    };
    // %x is upper case, %f has two decimals by default, and %e gives 15 significant digits with a
    // signed three-digit exponent. %n groups thousands, and %p gives 16 hex digits. "%1:s %0:s %s"
    // gives "b a b" because a plain %s continues after the last indexed one. %u of -1 gives
    // 4294967295. %05d of -42 pads to width 5 counting the sign. Extra arguments are ignored.
    for (const Case& c : cases)
        EXPECT_EQ(OvFormat(QString::fromUtf8(c.fmt), c.args), QString::fromUtf8(c.expected)) << c.fmt;
}

TEST_F(OvLangTest, FormatterMismatchIsAnErrorNotACrash) {
    struct Case {
        const char* fmt;
        QVariantList args;
    } cases[] = {
        {"%s", {}},
        {"%d %d", {1}},
        {"%d", {QStringLiteral("1")}},
        {"%d", {1.5}},
        {"%d", {true}},
        {"%s", {3}},
        {"%s", {2.0}},
        {"%f", {QStringLiteral("x")}},
        {"%x", {1.0}},
        {"%q", {1}},
        {"final %", {}},
        {"%5", {1}},
        {"%9:s", {QStringLiteral("a")}},
        {"%*d", {QStringLiteral("a"), 1}},
        {"%99999999999d", {1}},
        {"%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s", {QStringLiteral("a")}},
        {"%n", {QVariant()}},
    };
    // Each case mismatches a format and its arguments: too few arguments, a type the conversion
    // refuses, an unknown or unfinished conversion, an index past the arguments, a non-number for
    // *, an absurd width, or a null variant. All must throw EOvFormatError instead of producing
    // text.
    for (const Case& c : cases)
        EXPECT_THROW(OvFormat(QString::fromUtf8(c.fmt), c.args), EOvFormatError) << c.fmt;
}

TEST_F(OvLangTest, FormatTRTranslatesTheFormatFirstAndChecksTheTranslation) {
    // "Roto %d" translates to "Broken %s", whose placeholder does not fit an integer argument.
    OvLangSetPoContent(QStringLiteral("msgid \"%d claves\"\nmsgstr \"%d keys\"\n\n"
                                      "msgid \"Hola %s\"\nmsgstr \"Hello %s\"\n\n"
                                      "msgid \"Roto %d\"\nmsgstr \"Broken %s\"\n"),
                       QString());
    EXPECT_EQ(FormatTR(QStringLiteral("%d claves"), 3), QStringLiteral("3 keys"));
    EXPECT_EQ(FormatTR(QStringLiteral("Hola %s"), "Ana"), QStringLiteral("Hello Ana"))
        << "string literal argument";
    EXPECT_EQ(FormatTR(QStringLiteral("Hola %s"), std::string("Eva")), QStringLiteral("Hello Eva"));
    EXPECT_EQ(FormatTR(QStringLiteral("Hola %s"), QStringView(u"Luz")), QStringLiteral("Hello Luz"));
    EXPECT_EQ(FormatTR(QStringLiteral("Hola %s"), QLatin1String("Sol")), QStringLiteral("Hello Sol"));
    enum class Kind { A, B, C };
    // An enum class is passed as its underlying value, so Kind::C gives 2.
    EXPECT_EQ(FormatTR(QStringLiteral("%d claves"), Kind::C), QStringLiteral("2 keys"));
    EXPECT_EQ(FormatTR(QStringLiteral("%d claves"), qint64(1) << 40), QStringLiteral("1099511627776 keys"));
    // A translation whose placeholders do not fit falls back to the Spanish format; a format of
    // the program's own that does not fit its arguments is reported, never run.
    EXPECT_EQ(FormatTR(QStringLiteral("Roto %d"), 5), QStringLiteral("Roto 5"));
    EXPECT_THROW(FormatTR(QStringLiteral("Roto %d"), 1.5), EOvFormatError);
    EXPECT_THROW(FormatTR(QStringLiteral("%d claves")), EOvFormatError);
}

// ---------------------------------------------------------------------------------------------

struct Shown {
    // Records the arguments of the last handler call; the defaults differ from every value the
    // tests expect.
    QString caption, msg;
    TMsgDlgType type = TMsgDlgType::mtCustom;
    TMsgDlgButtons buttons = 0;
    int help = -1;
};

TEST_F(OvLangTest, MessageBoxesGetTranslatedTextsAndReturnTheAnswer) {
    Shown last;
    TModalResult answer = mrYes;
    // Records each call and answers with answer, which the loop below changes.
    OvLangSetMessageHandler([&](const QString& c, const QString& m, TMsgDlgType t, TMsgDlgButtons b, int h) {
        last = {c, m, t, b, h};
        return answer;
    });

    // No catalogue: texts unchanged.
    EXPECT_EQ(MessageDlgTR(QStringLiteral("Guardar"), QStringLiteral("Abrir"), TMsgDlgType::mtWarning,
                           mbOK | mbCancel, 7),
              mrYes);
    EXPECT_EQ(last.caption, QStringLiteral("Guardar"));
    EXPECT_EQ(last.msg, QStringLiteral("Abrir"));
    EXPECT_EQ(last.type, TMsgDlgType::mtWarning);
    EXPECT_EQ(last.buttons, mbOK | mbCancel);
    EXPECT_EQ(last.help, 7);

    OvLangSetPoContent(QString::fromUtf8(kSample), QString());
    ShowMessageTR(QStringLiteral("Guardar"));
    EXPECT_EQ(last.msg, QStringLiteral("Save"));
    // ShowMessageTR shows the translated text with only an OK button.
    EXPECT_EQ(last.buttons, TMsgDlgButtons(mbOK));

    // MessageDlgYesNoTR translates both texts and offers Yes and No with help 0. It is true only
    // for mrYes; every other result in the loop gives false.
    EXPECT_TRUE(
        MessageDlgYesNoTR(QStringLiteral("Guardar"), QStringLiteral("Abrir"), TMsgDlgType::mtConfirmation));
    EXPECT_EQ(last.caption, QStringLiteral("Save"));
    EXPECT_EQ(last.msg, QStringLiteral("Open"));
    EXPECT_EQ(last.buttons, mbYes | mbNo);
    EXPECT_EQ(last.help, 0);
    for (TModalResult r : {mrNo, mrNone, mrCancel, mrOk, mrYesToAll}) {
        answer = r;
        EXPECT_FALSE(MessageDlgYesNoTR(QStringLiteral("a"), QStringLiteral("b"), TMsgDlgType::mtConfirmation))
            << r;
    }

    // With no handler installed nothing is shown: MessageDlgTR gives mrNone and the yes/no form
    // gives false.
    OvLangSetMessageHandler(nullptr);
    EXPECT_EQ(MessageDlgTR(QStringLiteral("a"), QStringLiteral("b"), TMsgDlgType::mtError, mbOK), mrNone);
    EXPECT_FALSE(MessageDlgYesNoTR(QStringLiteral("a"), QStringLiteral("b"), TMsgDlgType::mtConfirmation));
}

} // namespace
