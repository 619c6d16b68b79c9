// Settings files: read as QSettings reads what it wrote, and as written what an administrator wrote
// by hand; written in QSettings' own form (QSettings is the reference: the same keys and values give
// the same bytes, for a new file and for one written by hand), whole or not at all.
#include "base/ovpersistencia.h"
#include "base/uconfig.h"
#include "base/usettingsfile.h"
#include "common/failing_writes.h"
#include "common/testutil.h"
#include "forms/forms_testlang.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

const QString kOrg = QStringLiteral("Ovelta Software");
const QString kApp = QStringLiteral("Zandor Manager");

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// The bytes QSettings itself writes for these values, set in this order, over a file holding before.
QByteArray writtenByQSettings(const QByteArray& before, const TSettingsValues& values) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference.conf"));
    if (!before.isNull()) EXPECT_TRUE(zmtest::writeAll(path, before));
    {
        QSettings s(path, QSettings::NativeFormat);
        for (const auto& [key, value] : values)
            s.setValue(key, value);
        s.sync();
        EXPECT_NE(s.status(), QSettings::AccessError);
    }
    return zmtest::readAll(path);
}

// Every key QSettings reads from a file, with its value.
QVariantMap readByQSettings(const QString& path) {
    const QSettings s(path, QSettings::NativeFormat);
    QVariantMap out;
    for (const QString& key : s.allKeys())
        out.insert(key, s.value(key));
    return out;
}

// Every key QSettings reads from these bytes, in a file it has not seen before (it keeps what it wrote
// or read of a file in memory).
QVariantMap readByQSettings(const QByteArray& text) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fresh.conf"));
    EXPECT_TRUE(zmtest::writeAll(path, text));
    return readByQSettings(path);
}

// Every key of a file as the program reads it.
QVariantMap readAsWritten(const QString& path) {
    return ParseSettingsIni(zmtest::readAll(path));
}

// What an organisation's administrator may have written into "Zandor Manager.conf" by hand, beside
// what earlier versions wrote: a comment, a section given twice, a quoted value with ";" and ",",
// commas QSettings reads as a list, a value continued on the next lines, a key of a section written
// under [General], and a line QSettings does not understand (a "#" note).
const char kHandWritten[] =
    "; Ajustes de la organización\n"
    "[Empresa]\n"
    "Marca=Ovelta\n"
    "Empresa=\"Ovelta, S.L.\"\n"
    "Mail = info@example.org\n"
    "\n"
    "[General]\n"
    "Form_Main_Left=120\n"
    "LastVaultPath=/srv/claves/empresa Ñ.zandordb\n"
    "Grid_Main_grid_Col0=30\n"
    "Actualizacion\\UrlFaq=https://www.example.org/faq\n"
    "\n"
    "[Actualizacion]\n"
    "Servidor=updates.example.org:8443\n"
    "ClavePublica=\"-----BEGIN OVRSA PUBLIC KEY-----\\nMIIB\\n-----END OVRSA PUBLIC KEY-----\"\n"
    "# la contraseña la pone soporte\n"
    "Usuario=zandor\n"
    "\n"
    "[Empresa]\n"
    "UrlWeb=\"https://www.example.org/a;b\"\n"
    "Telefono=+34 900 000 000\n"
    "Lista=uno, dos, tres\n"
    "\n"
    "[Soporte]\n"
    "ClavePublica=-----BEGIN OVRSA PUBLIC KEY-----\\\n"
    "MIIB\\\n"
    "-----END OVRSA PUBLIC KEY-----\n";

// Values of every kind QSettings can hold, under keys that need escaping.
TSettingsValues everyKindOfValue() {
    return {
        {S("Form_Main_Left"), 100},
        {S("LastVaultPath"), S("/home/ana/Documentos/claves de la empresa.zandordb")},
        {S("DefaultEnviarEnter"), 1},
        {S("Actualizacion/Servidor"), S("updates.example.org:8443")},
        {S("Actualizacion/ClavePublica"),
         S("-----BEGIN OVRSA PUBLIC KEY-----\nMIIB\n-----END OVRSA PUBLIC KEY-----")},
        {S("Empresa/Empresa"), S("Ovelta, S.L.")},
        {S("Empresa/Direccion"), S("  Calle Mayor 1; 2º = A  ")},
        {S("Empresa/Marca"), S("\"Zandor\" \\ ñ € 😀")},
        {S("FORMS/TFormMain/_FormLeft"), S("40")},
        {S("FORMS/App/Language"), S("de")},
        {S("Texto/arroba"), S("@Variant(no)")},
        {S("Texto/nul"), QString(QStringLiteral("a\0b1"))},
        {S("Texto/control"), S("x\x01"
                               "1z\tq\r\n\a\b\f\v")},
        {S("Texto/vacio"), QString()},
        {S("Bytes/b"), QByteArray("\x00\x01\xff(), ab", 9)},
        {S("Listas/vacia"), QStringList{}},
        {S("Listas/una"), QStringList{S("solo")}},
        {S("Listas/varias"), QStringList{S("a"), S("b, c"), S(" d "), S("@e")}},
        {S("Listas/variantes"), QVariantList{1, S("x")}},
        {S("Geometria/r"), QRect(1, 2, 3, 4)},
        {S("Geometria/s"), QSize(5, 6)},
        {S("Geometria/p"), QPoint(-7, 8)},
        {S("Tiempo/t"), QDateTime(QDate(2026, 12, 13), QTime(20, 43, 45), Qt::UTC)},
        {S("Num/d"), 2.5},
        {S("Num/b"), true},
        {S("Num/grande"), qint64(1) << 40},
        {S("Nada/n"), QVariant()},
        {S("General/x"), S("1")},
        {S("general"), S("2")},
        {S("clave con espacios/y ñ"), S("v")},
        {S("Ω/ü%"), S("u")},
        {S("a/b/c/d"), S("hondo")},
    };
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { QDir(folder()).removeRecursively(); }
    void TearDown() override { QDir(folder()).removeRecursively(); }
    static QString orgFile() { return SettingsFilePath(kOrg, kApp); }
    static QString folder() { return QFileInfo(orgFile()).absolutePath(); }
    static QStringList filesInFolder() {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};

} // namespace

// Values of every kind QSettings can hold, under keys that need escaping: the bytes are QSettings'
// own.
TEST_F(SettingsFileTest, ANewFileIsWhatQSettingsWrites) {
    const TSettingsValues values = everyKindOfValue();
    const QByteArray expected = writtenByQSettings(QByteArray(), values);
    ASSERT_FALSE(expected.isEmpty());
    QVariantMap map;
    for (const auto& [key, value] : values)
        map.insert(key, value);
    EXPECT_EQ(SettingsIniText(map), expected);

    // And through the writer, into the organisation's file.
    QString err;
    ASSERT_TRUE(WriteSettings(kOrg, kApp, values, err)) << err.toStdString();
    EXPECT_EQ(zmtest::readAll(orgFile()), expected);
}

// Whatever QSettings wrote reads as QSettings reads it, and so does a file written by hand, but for
// what QSettings misreads (commas, which it takes for a list).
TEST_F(SettingsFileTest, WhatQSettingsWroteReadsAsQSettingsReadsIt) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        QSettings s(orgFile(), QSettings::NativeFormat);
        for (const auto& [key, value] : everyKindOfValue())
            s.setValue(key, value);
    }
    QVariantMap expected = readByQSettings(zmtest::readAll(orgFile()));
    ASSERT_EQ(expected.size(), everyKindOfValue().size());
    const QStringList lists = {S("Listas/varias"), S("Listas/variantes")};
    for (const QString& list : lists) {
        ASSERT_EQ(expected.value(list).typeId(), QMetaType::QStringList) << list.toStdString();
        expected.remove(list);
    }
    QVariantMap read = readAsWritten(orgFile());
    EXPECT_EQ(read.take(S("Listas/varias")), S("a, \"b, c\", \" d \", @@e"));
    EXPECT_EQ(read.take(S("Listas/variantes")), S("1, x"));
    // A value in a QDataStream form is kept as it stands, and written back so.
    const QVariant time = read.take(S("Tiempo/t"));
    ASSERT_EQ(time.metaType(), QMetaType::fromType<TSettingsSerialised>());
    EXPECT_TRUE(time.value<TSettingsSerialised>().Text.startsWith(S("@DateTime(")));
    const QVariant when = expected.take(S("Tiempo/t"));
    EXPECT_EQ(read, expected);

    // A settings write keeps every value, as QSettings reads them too.
    ASSERT_TRUE(SaveDefaultEnviarEnter(false));
    QVariantMap after = readByQSettings(zmtest::readAll(orgFile()));
    for (const QString& list : lists)
        after.remove(list);
    EXPECT_EQ(after.take(S("DefaultEnviarEnter")), S("0"));
    expected.remove(S("DefaultEnviarEnter"));
    expected.insert(S("Tiempo/t"), when);
    EXPECT_EQ(after, expected);

    expected = readByQSettings(QByteArray(kHandWritten));
    ASSERT_EQ(expected.value(S("Empresa/Lista")), QStringList({S("uno"), S("dos"), S("tres")}));
    expected.insert(S("Empresa/Lista"), S("uno, dos, tres"));
    EXPECT_EQ(ParseSettingsIni(kHandWritten), expected);
}

// A QDataStream form is never decoded: one that claims a list of four thousand million values (type
// 9, a QVariantList, then its count) is kept as it stands, costs nothing and reads as no text.
TEST_F(SettingsFileTest, AValueInAQDataStreamFormIsNeverDecoded) {
    const QByteArray text = "[Empresa]\nMarca=@Variant(\\0\\0\\0\\t\\0\\xff\\xff\\xff\\xff)\nCif=B1\n";
    const QVariantMap read = ParseSettingsIni(text);
    ASSERT_EQ(read.value(S("Empresa/Marca")).metaType(), QMetaType::fromType<TSettingsSerialised>());
    EXPECT_EQ(SettingText(read, S("Empresa/Marca"), S("por omisión")), S("por omisión"));
    EXPECT_EQ(read.value(S("Empresa/Cif")), S("B1"));
    EXPECT_EQ(ParseSettingsIni(SettingsIniText(read)), read);
}

// Lines written by hand read as written, each in its own key, and keep reading so once a settings
// write has rewritten the file (which QSettings then reads the same way too). The same values from a
// file saved with LF, CRLF (as Windows editors save it) or CR line ends.
TEST_F(SettingsFileTest, HandWrittenValuesReadAsWritten) {
    const struct {
        const char* Line; // in [Empresa], as it stands in the file ("\n": the file's line end)
        const char* Key;
        const char* Reads;
    } cases[] = {
        {"Direccion=Calle Mayor, 1", "Direccion", "Calle Mayor, 1"},
        {"Empresa=Ovelta,S.L.", "Empresa", "Ovelta,S.L."},
        {"Poblacion=  San Sebastián de los Reyes ,  Madrid  ", "Poblacion",
         "San Sebastián de los Reyes ,  Madrid"},
        {"Password=abc,def", "Password", "abc,def"},
        {"Mail=info@example.org,ventas@example.org", "Mail", "info@example.org,ventas@example.org"},
        {"Usuario=zan\"dor", "Usuario", "zan\"dor"},
        {"Usuario=\"zandor", "Usuario", "\"zandor"},
        {"Usuario=zandor\"", "Usuario", "zandor\""},
        {"Marca=Ovelta \"Soft\" S.L.", "Marca", "Ovelta \"Soft\" S.L."},
        {"Marca=\"Zandor\", \"Pro\"", "Marca", "\"Zandor\", \"Pro\""},
        {"Password=a\"b;c\"d", "Password", "a\"b;c\"d"},
        {"Telefono=\"+34; 900\"", "Telefono", "+34; 900"},
        {"Marca=\"  Zandor  \"", "Marca", "  Zandor  "},
        {"Empresa=\"Ovelta, S.L.\" ; la razón social", "Empresa", "Ovelta, S.L."},
        {"Servidor=updates.example.org:8443 ; nuestro servidor", "Servidor", "updates.example.org:8443"},
        {"Password=ab\\\"cd", "Password", "ab\"cd"},
        {"Copyright=Ovelta\\\\Zandor", "Copyright", "Ovelta\\Zandor"},
        {"Marca=\\\"Zandor\\\"", "Marca", "\"Zandor\""},
        {"ClavePublica=\"-----BEGIN-----\\nAAAA\\n-----END-----\"", "ClavePublica",
         "-----BEGIN-----\nAAAA\n-----END-----"},
        {"Cif=B-1234\\\n5678", "Cif", "B-12345678"},
        // A quoted value carried on to the next line: the quotes, a ";" and a "[" in it stay its own.
        {"Empresa=\"Ovelta, \\\nS.L.\"", "Empresa", "Ovelta, S.L."},
        {"Copyright=\"\xc2\xa9 2026 Ovelta; \\\nreservados\"", "Copyright",
         "\xc2\xa9 2026 Ovelta; reservados"},
        {"Nota=\"uno; \\\n[Soporte]\"", "Nota", "uno; [Soporte]"},
        {"Password=@@bc", "Password", "@bc"},
        {"Direccion=Calle Mayor, 1\r", "Direccion", "Calle Mayor, 1"},
        // As QSettings writes them.
        {"AvisoPrivacidad=\"https://www.example.org/privacy?a=1;b=2\"", "AvisoPrivacidad",
         "https://www.example.org/privacy?a=1;b=2"},
        {"Marca=\\\"Zandor\\\" \\\\ \xc3\xb1 \\t", "Marca", "\"Zandor\" \\ ñ \t"},
    };
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const auto& c : cases)
        for (const char* eol : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(c.Line);
            SCOPED_TRACE(eol[1] ? "CRLF" : eol[0] == '\r' ? "CR" : "LF");
            // The lines after it, its own section's and another's, each read as their own.
            QByteArray text = QByteArray("[Empresa]\n") + c.Line +
                              "\nSiguiente=sí\n[Soporte]\nClavePublica=CLAVE\n[General]\nForm_Main_Left=7\n";
            text.replace("\n", eol);
            ASSERT_TRUE(zmtest::writeAll(orgFile(), text));
            const QString key = S("Empresa/") + S(c.Key);
            const auto check = [&](const QVariantMap& read) {
                EXPECT_EQ(read.value(key), S(c.Reads));
                EXPECT_EQ(read.value(S("Empresa/Siguiente")), S("sí"));
                EXPECT_EQ(read.value(S("Soporte/ClavePublica")), S("CLAVE"));
                EXPECT_EQ(read.size(), 3);
            };
            QVariantMap read = ReadSettings(kOrg, kApp);
            EXPECT_EQ(read.take(S("Form_Main_Left")), S("7"));
            check(read);
            // A window's layout saved as it closes rewrites the file.
            ASSERT_TRUE(SaveFormLayout(S("Main"), TAppLayoutConfig{40, 30, 1000, 700, true}));
            read = ReadSettings(kOrg, kApp);
            EXPECT_EQ(read.take(S("Form_Main_Left")), S("40"));
            EXPECT_EQ(read.take(S("Form_Main_Top")), S("30"));
            EXPECT_EQ(read.take(S("Form_Main_Width")), S("1000"));
            EXPECT_EQ(read.take(S("Form_Main_Height")), S("700"));
            check(read);
            const QVariantMap qsettings = readByQSettings(orgFile());
            EXPECT_EQ(qsettings.value(key), S(c.Reads));
            EXPECT_EQ(qsettings.value(S("Soporte/ClavePublica")), S("CLAVE"));
        }
}

// Any text made of the characters that steer the reader (quotes, escapes, comments, sections, keys,
// line ends) reads the same whether its lines end in LF, CRLF or CR.
TEST(SettingsReader, AnyTextReadsTheSameWithAnyLineEnds) {
    static constexpr char kSteering[] = {'a', 'b',  '1', '=', '"', '\\', ';', '[',
                                         ']', '\n', ' ', ',', '@', '%',  'x'};
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> length(0, 40), pick(0, int(sizeof kSteering) - 1);
    for (int round = 0; round < 20000; ++round) {
        QByteArray lf;
        for (int i = length(random); i > 0; --i)
            lf += kSteering[pick(random)];
        const QVariantMap read = ParseSettingsIni(lf);
        for (const char* eol : {"\r\n", "\r"}) {
            const QVariantMap other = ParseSettingsIni(QByteArray(lf).replace("\n", eol));
            ASSERT_EQ(other, read) << lf.toPercentEncoding().toStdString()
                                   << (eol[1] ? " as CRLF" : " as CR");
        }
    }
}

// A file written by hand changes as QSettings would change it: the same bytes, every key it had
// kept with its value; the text QSettings would take for a list is kept as the text it is.
TEST_F(SettingsFileTest, AFileWrittenByHandChangesAsQSettingsWouldChangeIt) {
    const TSettingsValues changes = {
        {S("Form_Main_Left"), 130},
        {S("Form_Main_Top"), 80},
        {S("Grid_Main_grid_Col0"), 30},
        {S("Actualizacion/Servidor"), S("otro.example.org")},
        {S("Empresa/Cif"), S("B12345678")},
        {S("FORMS/App/Language"), S("fr")},
        {S("Actualizacion/UrlFaq"), S("https://www.example.org/faq")},
    };
    const QByteArray before(kHandWritten);
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(zmtest::writeAll(orgFile(), before));
    const QVariantMap old = readAsWritten(orgFile());
    ASSERT_EQ(old.value(S("Soporte/ClavePublica")).toString(),
              S("-----BEGIN OVRSA PUBLIC KEY-----MIIB-----END OVRSA PUBLIC KEY-----"));

    QString err;
    ASSERT_TRUE(WriteSettings(kOrg, kApp, changes, err)) << err.toStdString();
    const QByteArray after = zmtest::readAll(orgFile());
    EXPECT_EQ(after, writtenByQSettings(
                         before, changes + TSettingsValues{{S("Empresa/Lista"), S("uno, dos, tres")}}));

    QVariantMap expected = old;
    for (const auto& [key, value] : changes)
        expected.insert(key, value.toString());
    EXPECT_EQ(readAsWritten(orgFile()), expected);
    EXPECT_EQ(readByQSettings(orgFile()), expected);
    EXPECT_EQ(filesInFolder(), QStringList{QFileInfo(orgFile()).fileName()});
}

#if defined(Q_OS_UNIX)
// Both settings files, each way a write can be stopped: the older file stays byte for byte, nothing
// is left beside it, the caller hears of it in the interface language with the path and the system's
// reason. With no fault the same save lands and keeps every older key.
TEST_F(SettingsFileTest, AWriteThatCannotCompleteLeavesTheOlderFileAndSaysWhy) {
    TScopedTestLanguage lang(QStringLiteral("en"));
    ASSERT_TRUE(lang.Active);
    const QString storeFile = SettingsFilePath(kOrg, TOvPersistencia::DetectAppName());
    struct TTarget {
        const char* Name;
        QString File;
        QStringList Sets; // the keys the save stores
        std::function<bool(int round, QString& err)> Save;
    };
    const TTarget targets[] = {
        {"window layout",
         orgFile(),
         {S("Form_Main_Left"), S("Form_Main_Top"), S("Form_Main_Width"), S("Form_Main_Height")},
         [](int round, QString& err) {
             return SaveFormLayout(S("Main"), TAppLayoutConfig{round, 20, 1000, 700, true}, &err);
         }},
        {"settings window default",
         orgFile(),
         {S("DefaultEnviarEnter")},
         [](int round, QString& err) { return SaveDefaultEnviarEnter(round % 2 == 0, &err); }},
        {"per-form store, one value",
         storeFile,
         {S("FORMS/App/Language")},
         [](int round, QString& err) {
             TOvPersistencia store(S("App"));
             const bool ok = store.SaveDataString(S("Language"), round % 2 ? S("de") : S("fr"));
             err = store.LastError();
             return ok;
         }},
        {"per-form store, every value",
         storeFile,
         {S("FORMS/TFormAjustes/_FormLeft")},
         [](int round, QString& err) {
             TOvPersistencia store(S("TFormAjustes"));
             store.SetValue(S("_FormLeft"), QString::number(round));
             const bool ok = store.Save();
             err = store.LastError();
             EXPECT_EQ(store.Dirty(), !ok);
             return ok;
         }},
    };
    const std::vector<zmtest::TWriteFault> faults = zmtest::AllWriteFaults();

    int round = 1;
    for (const TTarget& t : targets) {
        // The organisation's own values beside the program's, written by hand.
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(zmtest::writeAll(orgFile(), kHandWritten));
        ASSERT_TRUE(zmtest::writeAll(storeFile, "[FORMS]\nApp\\Language=es\nTFormAjustes\\_FormLeft=40\n"));
        // Over the older file, and where there is none yet (a new file is not left behind either).
        for (const bool older : {true, false})
            for (const zmtest::TWriteFault& fault : faults) {
                SCOPED_TRACE(std::string(t.Name) + ", " + fault.Name + (older ? "" : ", no file yet"));
                const QByteArray kept = zmtest::readAll(t.File);
                if (!older) QFile::remove(t.File);
                const QStringList files = filesInFolder();
                QString err;
                {
                    zmtest::ScopedWriteFault stop(fault);
                    ASSERT_TRUE(stop.ok());
                    EXPECT_FALSE(t.Save(++round, err));
                }
                EXPECT_EQ(err, fault.Message(t.File));
                EXPECT_EQ(QFileInfo::exists(t.File), older);
                EXPECT_EQ(zmtest::readAll(t.File), older ? kept : QByteArray());
                EXPECT_EQ(filesInFolder(), files);
                if (!older) ASSERT_TRUE(zmtest::writeAll(t.File, kept));
            }
        SCOPED_TRACE(t.Name);
        const QVariantMap older = readAsWritten(t.File);
        QString err;
        ASSERT_TRUE(t.Save(++round, err)) << err.toStdString();
        const QVariantMap now = readAsWritten(t.File);
        QStringList expectedKeys = older.keys() + t.Sets;
        expectedKeys.removeDuplicates();
        expectedKeys.sort();
        EXPECT_EQ(now.keys(), expectedKeys);
        for (auto it = older.cbegin(); it != older.cend(); ++it)
            if (!t.Sets.contains(it.key()))
                EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(filesInFolder().size(), 2);
    }
}

// A value that is already stored is not written again: saving it on a full disk is no failure.
TEST_F(SettingsFileTest, AnUnchangedValueIsNotWrittenAgain) {
    const TAppLayoutConfig layout{100, 80, 1000, 700, true};
    ASSERT_TRUE(SaveFormLayout(S("Main"), layout));
    const QDateTime written = QFileInfo(orgFile()).lastModified();
    zmtest::ScopedWriteFault stop(zmtest::kWriteFaults[1]);
    QString err;
    EXPECT_TRUE(SaveFormLayout(S("Main"), layout, &err)) << err.toStdString();
    EXPECT_TRUE(stop.Targets.isEmpty());
    EXPECT_EQ(QFileInfo(orgFile()).lastModified(), written);
}

// A file that cannot be read is never replaced by one without its keys.
TEST_F(SettingsFileTest, AFileThatCannotBeReadIsLeftAlone) {
    TScopedTestLanguage lang(QStringLiteral("en"));
    ASSERT_TRUE(QDir().mkpath(orgFile())); // a folder where the file goes
    QString err;
    EXPECT_FALSE(SaveDefaultEnviarEnter(true, &err));
    EXPECT_EQ(err, S("Cannot read file %1: %2").arg(orgFile(), qt_error_string(EISDIR)));
    EXPECT_TRUE(QFileInfo(orgFile()).isDir());
}
#endif

// Every save is seen by the next read, even a rewrite of the same size within one millisecond.
TEST_F(SettingsFileTest, EachSaveIsReadBack) {
    for (int i = 0; i < 200; ++i) {
        const int left = i % 2 ? 111 : 222;
        ASSERT_TRUE(SaveFormLayout(S("Main"), TAppLayoutConfig{left, 80, 1000, 700, true}));
        ASSERT_EQ(LoadFormLayout(S("Main")).Left, left) << "save " << i;
    }
}
