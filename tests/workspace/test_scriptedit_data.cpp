// Script editor rules: the 2048-byte limit at its exact byte counts, script files (CR LF), the
// names proposed and taken from files.
#include "base/ovvalidar.h"
#include "common/testutil.h"
#include "workspace/uscriptedit_data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const char* const kTooLong = "El script no puede superar 2048 caracteres.";

QStringList errors(const TScriptEditData& d) {
    TOvValidar v;
    d.Validate(v);
    QStringList out;
    for (int i = 0; i < v.Mensajes(); ++i)
        out << v.GetItem(i)->Mensaje();
    return out;
}

TEST(ScriptEditData, LimitAtExactByteCounts) {
    TScriptEditData d;
    d.Descripcion = S("Login");
    const struct {
        QString script;
        bool ok;
    } cases[] = {
        {QString(2048, QLatin1Char('a')), true},
        {QString(2049, QLatin1Char('a')), false},
        {QString(1000, QChar(0xF1)), true},            // 2000 bytes
        {QString(1024, QChar(0xF1)), true},            // 2048 bytes
        {QString(1024, QChar(0xF1)) + S("a"), false},  // 2049 bytes
        {S("🔑").repeated(512), true},                  // 2048 bytes in 1024 UTF-16 units
        {S("🔑").repeated(512) + S(" "), false},        // blanks count too (untrimmed)
        {QString(682, QChar(0x20AC)) + S("ab"), true}, // 2046 + 2
    };
    for (const auto& c : cases) {
        d.Script = c.script;
        EXPECT_EQ(errors(d).isEmpty(), c.ok) << Utf8Len(c.script);
        if (!c.ok) EXPECT_EQ(errors(d), QStringList{S(kTooLong)});
    }

    // All three messages together.
    TScriptEditData bad;
    bad.Descripcion = S("   ");
    bad.Script = S(" \r\n ");
    EXPECT_EQ(errors(bad), (QStringList{S("Indique una descripción para el script."),
                                        S("Indique el contenido del script.")}));
    bad.Script = QString(2049, QLatin1Char(' '));
    EXPECT_EQ(errors(bad), (QStringList{S("Indique una descripción para el script."),
                                        S("Indique el contenido del script."), S(kTooLong)}));
}

TEST(ScriptEditData, StoreLeavesIdentityAlone) {
    TScriptRec rec = NewScriptRec();
    rec.Id = 9;
    rec.ClaveId = 4;
    rec.Orden = 1;
    rec.CreatedAt = 1700000000000LL;
    rec.Descripcion = S(" Old ");
    TScriptEditData d;
    d.Load(rec);
    EXPECT_EQ(d.Descripcion, S(" Old "));
    d.Descripcion = S("  New  ");
    d.Notas = S(" n ");
    d.Script = S("user{TAB}pass\r\n");
    d.PasoAPaso = true;
    d.Store(rec);
    EXPECT_EQ(rec.Descripcion, S("New"));
    EXPECT_EQ(rec.Notas, S(" n "));
    EXPECT_EQ(rec.Script, S("user{TAB}pass\r\n"));
    EXPECT_TRUE(rec.PasoAPaso);
    EXPECT_EQ(rec.Id, 9);
    EXPECT_EQ(rec.ClaveId, 4);
    EXPECT_EQ(rec.Orden, 1);
    EXPECT_EQ(rec.CreatedAt, 1700000000000LL);
}

TEST(ScriptEditData, LinesAndMemoText) {
    EXPECT_EQ(ScriptTextLines(S("")), QStringList());
    EXPECT_EQ(ScriptTextLines(S("a")), QStringList{S("a")});
    EXPECT_EQ(ScriptTextLines(S("a\nb\n")), (QStringList{S("a"), S("b")}));
    EXPECT_EQ(ScriptTextLines(S("a\r\nb\rc\n\n")), (QStringList{S("a"), S("b"), S("c"), S("")}));
    EXPECT_EQ(ScriptLinesToCrLf(S("a\nb")), S("a\r\nb\r\n"));
    EXPECT_EQ(ScriptLinesToCrLf(S("\n")), S("\r\n"));

    // An untouched memo gives back the value it was loaded with; an edited one CR LF breaks.
    EXPECT_EQ(MemoTextForRecord(S("a\nb"), S("a\nb"), S("a\rb")), S("a\rb"));
    EXPECT_EQ(MemoTextForRecord(S("a\nb\nc"), S("a\nb"), S("a\rb")), S("a\r\nb\r\nc"));
}

TEST(ScriptEditData, LoadingFiles) {
    QTemporaryDir dir;
    const auto file = [&](const char* name, const QByteArray& bytes) {
        const QString p = dir.filePath(S(name));
        EXPECT_TRUE(zmtest::writeAll(p, bytes));
        return p;
    };
    QString text, err;

    // Lines come back each ended by CR LF, whatever ended them in the file.
    ASSERT_TRUE(LoadScriptFile(file("mixed.txt", "uno\ndos\r\ntres\rcuatro"), text, err));
    EXPECT_EQ(text, S("uno\r\ndos\r\ntres\r\ncuatro\r\n"));
    EXPECT_TRUE(err.isEmpty());
    ASSERT_TRUE(LoadScriptFile(file("bom.ovscript", "\xEF\xBB\xBF"
                                                    "contraseña\n"),
                               text, err));
    EXPECT_EQ(text, S("contraseña\r\n"));
    ASSERT_TRUE(LoadScriptFile(file("empty.txt", ""), text, err));
    EXPECT_EQ(text, QString());

    // 2000 characters in 30 lines: the added line ends pass the limit.
    QByteArray thirty;
    for (int i = 0; i < 30; ++i)
        thirty += QByteArray(i < 20 ? 67 : 66, 'x') + "\n";
    thirty.chop(1);
    ASSERT_EQ(thirty.size(), 2000 + 29);
    EXPECT_FALSE(LoadScriptFile(file("thirty.txt", thirty), text, err));
    EXPECT_EQ(err, S(kTooLong));
    EXPECT_TRUE(text.isEmpty());

    // Exactly 2048 bytes after the line ends are added is accepted; one more is not.
    ASSERT_TRUE(LoadScriptFile(file("exact.txt", QByteArray(2046, 'a') + "\n"), text, err));
    EXPECT_EQ(Utf8Len(text), 2048);
    ASSERT_TRUE(LoadScriptFile(file("exact-crlf.txt", QByteArray(2046, 'a') + "\r\n"), text, err));
    EXPECT_FALSE(LoadScriptFile(file("over.txt", QByteArray(2047, 'a')), text, err));
    EXPECT_EQ(err, S(kTooLong));
    // A byte-order mark does not count.
    EXPECT_TRUE(
        LoadScriptFile(file("bom-exact.txt", "\xEF\xBB\xBF" + QByteArray(2046, 'b') + "\r\n"), text, err));

    // A large file is refused from its size, without being read.
    {
        const QString big = dir.filePath(S("big.txt"));
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(512LL * 1024 * 1024)); // sparse
        f.close();
        EXPECT_FALSE(LoadScriptFile(big, text, err));
        EXPECT_EQ(err, S(kTooLong));
    }

    // A file that cannot be read.
    const QString missing = dir.filePath(S("missing.txt"));
    EXPECT_FALSE(LoadScriptFile(missing, text, err));
    EXPECT_EQ(err, S("No se pudo abrir el fichero: ") + missing);
    EXPECT_FALSE(LoadScriptFile(dir.path(), text, err));
}

// A file that is not valid UTF-8 is read as Windows-1252 (what Windows editors write); a byte that
// code page leaves undefined refuses the file instead of becoming a replacement character.
TEST(ScriptEditData, FilesNotInUtf8AreReadAsWindows1252) {
    QTemporaryDir dir;
    // Every defined byte from 0x80 up, and its UTF-8 as python3's cp1252 codec gives it:
    // bytes(x for x in range(0x80, 0x100) if x not in (0x81, 0x8D, 0x8F, 0x90, 0x9D)).decode("cp1252")
    QByteArray high;
    for (int b = 0x80; b < 0x100; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) high += char(b);
    const char* const highUtf8 =
        "\xE2\x82\xAC\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1\xCB\x86\xE2\x80"
        "\xB0\xC5\xA0\xE2\x80\xB9\xC5\x92\xC5\xBD\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80"
        "\xA2\xE2\x80\x93\xE2\x80\x94\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC5\xBE\xC5\xB8\xC2"
        "\xA0\xC2\xA1\xC2\xA2\xC2\xA3\xC2\xA4\xC2\xA5\xC2\xA6\xC2\xA7\xC2\xA8\xC2\xA9\xC2\xAA\xC2\xAB\xC2"
        "\xAC\xC2\xAD\xC2\xAE\xC2\xAF\xC2\xB0\xC2\xB1\xC2\xB2\xC2\xB3\xC2\xB4\xC2\xB5\xC2\xB6\xC2\xB7\xC2"
        "\xB8\xC2\xB9\xC2\xBA\xC2\xBB\xC2\xBC\xC2\xBD\xC2\xBE\xC2\xBF\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3"
        "\x84\xC3\x85\xC3\x86\xC3\x87\xC3\x88\xC3\x89\xC3\x8A\xC3\x8B\xC3\x8C\xC3\x8D\xC3\x8E\xC3\x8F\xC3"
        "\x90\xC3\x91\xC3\x92\xC3\x93\xC3\x94\xC3\x95\xC3\x96\xC3\x97\xC3\x98\xC3\x99\xC3\x9A\xC3\x9B\xC3"
        "\x9C\xC3\x9D\xC3\x9E\xC3\x9F\xC3\xA0\xC3\xA1\xC3\xA2\xC3\xA3\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xA7\xC3"
        "\xA8\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAC\xC3\xAD\xC3\xAE\xC3\xAF\xC3\xB0\xC3\xB1\xC3\xB2\xC3\xB3\xC3"
        "\xB4\xC3\xB5\xC3\xB6\xC3\xB7\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB\xC3\xBC\xC3\xBD\xC3\xBE\xC3\xBF";
    const char* const kNotText = "El fichero no es texto UTF-8 ni Windows-1252.";
    const struct {
        const char* name;
        QByteArray bytes;
        QString text; // empty: refused with kNotText
    } cases[] = {
        {"ansi.txt",
         "usuario{TAB}\r\ncontrase\xF1"
         "a{ENTER}\r\n",
         S("usuario{TAB}\r\ncontraseña{ENTER}\r\n")},
        {"quotes.txt",
         "\x93"
         "a\x94 \x80"
         "5 \x85",
         S("“a” €5 …\r\n")},
        {"high.txt", high, S(highUtf8) + S("\r\n")},
        {"bom.txt",
         "\xEF\xBB\xBF"
         "se\xF1or",
         S("señor\r\n")}, // a mark, then no UTF-8
        {"undefined.txt",
         "a\x81"
         "b",
         {}},
        {"undefined-9d.txt", "se\xF1or\x9D", {}},
        {"utf8.txt", "se\xC3\xB1or", S("señor\r\n")}, // valid UTF-8 stays UTF-8
    };
    for (const auto& c : cases) {
        const QString p = dir.filePath(S(c.name));
        ASSERT_TRUE(zmtest::writeAll(p, c.bytes));
        QString text = S("antes"), err;
        const bool ok = LoadScriptFile(p, text, err);
        EXPECT_EQ(ok, !c.text.isEmpty()) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_FALSE(text.contains(QChar(0xFFFD))) << c.name;
        EXPECT_EQ(err, c.text.isEmpty() ? S(kNotText) : QString()) << c.name;
    }
}

TEST(ScriptEditData, SavingFiles) {
    QTemporaryDir dir;
    QString err;
    const QString p = dir.filePath(S("out.txt"));
    ASSERT_TRUE(SaveScriptFile(p, S("user{TAB}\npass{ENTER}\n"), err));
    EXPECT_EQ(zmtest::readAll(p), QByteArray("user{TAB}\r\npass{ENTER}\r\n"));
    ASSERT_TRUE(SaveScriptFile(p, S("ñ\r\nb"), err));
    EXPECT_EQ(zmtest::readAll(p), QByteArray("\xC3\xB1\r\nb\r\n"));
    // Saved and loaded again gives the same text.
    QString text;
    ASSERT_TRUE(LoadScriptFile(p, text, err));
    EXPECT_EQ(text, S("ñ\r\nb\r\n"));

    const QString bad = dir.filePath(S("no/such/folder/x.txt"));
    EXPECT_FALSE(SaveScriptFile(bad, S("x"), err));
    EXPECT_EQ(err, S("No se puede crear el fichero %1: %2").arg(bad, qt_error_string(ENOENT)));
}

TEST(ScriptEditData, FileNames) {
    EXPECT_EQ(ScriptDescFromFileName(S("/tmp/scripts/login.ovscript")), S("login"));
    EXPECT_EQ(ScriptDescFromFileName(S("/tmp/a.b.txt")), S("a.b"));
    EXPECT_EQ(ScriptDescFromFileName(S("/tmp/noext")), S("noext"));
    EXPECT_EQ(ProposedScriptFileName(S("   ")), S("script.txt"));
    EXPECT_EQ(ProposedScriptFileName(S(" Portal VPN ")), S("Portal VPN.txt"));
    EXPECT_EQ(ProposedScriptFileName(S("a/b\\c")), S("a_b_c.txt"));
}

} // namespace
