// Record rules, conversions, dongle address rules and sequence steps.
#include <gtest/gtest.h>

#include "base/ovlang.h"
#include "base/uconfig.h"
#include "vault/udatabase_records.h"
#include "vault/usqlite.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <ctime>
#include "vault_testutil.h"

using namespace vaulttest;

namespace {

// Builds a new record with a single script whose description is filled in, so only the script text
// decides validation.
TClaveRec withScript(const QString& text) {
    TClaveRec r = NewClaveRec();
    TScriptRec sc = NewScriptRec();
    sc.Descripcion = "d";
    sc.Script = text;
    r.Scripts.push_back(sc);
    return r;
}

// Builds a new record whose attachment list holds one item with the given data and name.
TClaveRec withAdjunto(const QByteArray& datos, const QString& nombre) {
    TClaveRec r = NewClaveRec();
    TAdjuntoRec a = NewAdjuntoRec();
    a.Datos = datos;
    a.Nombre = nombre;
    r.Adjuntos.push_back(a);
    return r;
}

// Builds a new record with a single sequence carrying the given description and steps JSON.
TClaveRec withSecuencia(const QString& desc, const QString& pasos) {
    TClaveRec r = NewClaveRec();
    TSecuenciaRec q = NewSecuenciaRec();
    q.Descripcion = desc;
    q.PasosJson = pasos;
    r.Secuencias.push_back(q);
    return r;
}

} // namespace

// ---- Constructors and list routines ---------------------------------------------------------------

TEST(Records, NewRecordsStartEmpty) {
    // A fresh record has id 0, Send Enter off, and empty text fields and lists.
    const TClaveRec c = NewClaveRec();
    EXPECT_EQ(c.Id, 0);
    EXPECT_FALSE(c.EnviarEnter);
    EXPECT_TRUE(c.Titulo.isEmpty() && c.Icono.isEmpty() && c.Scripts.empty() && c.Adjuntos.empty());
    const TSecuenciaRec q = NewSecuenciaRec();
    EXPECT_EQ(q.PasosJson, "[]");
    // CreatedAt is set from the clock at construction, in milliseconds truncated to whole seconds.
    EXPECT_GT(q.CreatedAt, 0);
    EXPECT_EQ(q.CreatedAt % 1000, 0); // whole seconds
    // The two-second margin covers truncation to the second plus the time the test takes to run.
    EXPECT_LE(std::llabs(q.CreatedAt - QDateTime::currentMSecsSinceEpoch()), 2000);
    const TGrupoRec g = NewGrupoRec();
    EXPECT_EQ(g.IdPadre, 0);
    EXPECT_FALSE(g.Desactivado);
}

// ApplyNewClaveDefaults reads the saved setting each time it is called and overwrites the field in
// both directions; the test ends with the setting false.
TEST(Records, NewClaveDefaultsTakeSendEnterFromTheSettings) {
    TClaveRec r = NewClaveRec();
    SaveDefaultEnviarEnter(true);
    ApplyNewClaveDefaults(r);
    EXPECT_TRUE(r.EnviarEnter);
    SaveDefaultEnviarEnter(false);
    ApplyNewClaveDefaults(r);
    EXPECT_FALSE(r.EnviarEnter);
}

TEST(Records, NewStandardUuidIsLowerCase36) {
    // Lower-case hex in the 8-4-4-4-12 layout.
    const QString u = NewStandardUuid();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(u)
                    .hasMatch())
        << s(u);
    // Two calls in a row must differ.
    EXPECT_NE(u, NewStandardUuid());
}

TEST(Records, KeePassAdjuntoUuidTrimsBothParts) {
    // Both parts are trimmed, then joined with a pipe after the "KP:" prefix.
    EXPECT_EQ(KeePassAdjuntoUuid("  AbC== ", "\tfile.txt  "), "KP:AbC==|file.txt");
}

TEST(Records, CopyGivesIndependentListsAndSameIgnoresIdsAndTimes) {
    TAdjuntoArray a(2);
    a[0].Nombre = "x";
    a[0].Datos = "123";
    a[1].Nombre = "y";
    TAdjuntoArray b;
    // CopyAdjuntos fills the destination list from the source.
    CopyAdjuntos(a, b);
    EXPECT_TRUE(SameAdjuntos(a, b));
    // Changing a byte in the copy must leave the source untouched, so the copies hold independent
    // data.
    b[0].Datos[0] = '9';
    EXPECT_EQ(a[0].Datos, "123");
    EXPECT_FALSE(SameAdjuntos(a, b));
    b = a;
    // Id, CreatedAt and ClaveId are ignored by the comparison; Orden, names and data are compared.
    b[0].Id = 77;
    b[1].CreatedAt = 5;
    b[1].ClaveId = 3;
    EXPECT_TRUE(SameAdjuntos(a, b));
    b[1].Orden = 1;
    EXPECT_FALSE(SameAdjuntos(a, b));
    b = a;
    // Lists of different length never compare equal.
    b.pop_back();
    EXPECT_FALSE(SameAdjuntos(a, b));

    TScriptArray s1(1), s2;
    s1[0].Script = "{TAB}";
    CopyScripts(s1, s2);
    EXPECT_TRUE(SameScripts(s1, s2));
    // PasoAPaso takes part in the script comparison.
    s2[0].PasoAPaso = true;
    EXPECT_FALSE(SameScripts(s1, s2));

    TSecuenciaArray q1(1), q2;
    q1[0].PasosJson = "[]";
    CopySecuencias(q1, q2);
    EXPECT_TRUE(SameSecuencias(q1, q2));
    // Notas takes part in the sequence comparison.
    q2[0].Notas = "n";
    EXPECT_FALSE(SameSecuencias(q1, q2));
}

TEST(Records, LegacyFieldsFollowTheFirstItem) {
    TClaveRec r = withAdjunto("abc", "a.txt");
    // A second attachment is added and renamed, so only the first item may feed the legacy fields.
    r.Adjuntos.push_back(r.Adjuntos[0]);
    r.Adjuntos[1].Nombre = "b.txt";
    SyncLegacyAdjuntoFromList(r);
    EXPECT_EQ(r.Adjunto, "abc");
    EXPECT_EQ(r.AdjuntoNombre, "a.txt");
    // An empty list clears the legacy data and name.
    r.Adjuntos.clear();
    SyncLegacyAdjuntoFromList(r);
    EXPECT_TRUE(r.Adjunto.isEmpty() && r.AdjuntoNombre.isEmpty());

    TClaveRec k = withScript("hola");
    k.Scripts[0].PasoAPaso = true;
    SyncLegacyScriptFromList(k);
    EXPECT_EQ(k.Script, "hola");
    EXPECT_TRUE(k.ScriptPasoAPaso);
    // ClearScripts empties the list, after which the legacy text and step flag are reset.
    ClearScripts(k.Scripts);
    SyncLegacyScriptFromList(k);
    EXPECT_TRUE(k.Script.isEmpty());
    EXPECT_FALSE(k.ScriptPasoAPaso);
}

TEST(Records, FreeRoutinesEmptyTheListAndIgnoreNull) {
    TClaveList l(3);
    // The pointer form empties the list; a null pointer is accepted without effect.
    FreeClaveList(&l);
    EXPECT_TRUE(l.empty());
    FreeClaveList(static_cast<TClaveList*>(nullptr));
    TGrupoList g(2);
    // The group list is freed through a reference instead of a pointer.
    FreeGrupoList(g);
    EXPECT_TRUE(g.empty());
    THistorialList h(1);
    FreeHistorialList(&h);
    EXPECT_TRUE(h.empty());
}

// ---- Conversions ----------------------------------------------------------------------------------

TEST(Conversions, StoredTimesTable) {
    // Negative values store 0; values below 100000000000 are already seconds and are kept; larger
    // ones are milliseconds and are divided by 1000 with truncation, so 1700000000999 stores
    // 1700000000.
    struct Case {
        qint64 in, toDb;
    } msToDb[] = {{-5, 0},
                  {0, 0},
                  {1, 1},
                  {1700000000, 1700000000},
                  {99999999999LL, 99999999999LL},
                  {100000000000LL, 100000000},
                  {1700000000000LL, 1700000000},
                  {1700000000999LL, 1700000000}};
    for (const auto& c : msToDb)
        EXPECT_EQ(TimestampMsToDb(c.in), c.toDb) << c.in;

    // Stored seconds below 946684800 read back as 0; seconds from there on are multiplied by 1000;
    // values from 100000000000 on are already milliseconds and are kept.
    struct Case2 {
        qint64 in, toMs;
    } dbToMs[] = {{-1, 0},
                  {0, 0},
                  {1, 0},
                  {946684799, 0},
                  {946684800, 946684800000LL},
                  {1700000000, 1700000000000LL},
                  {100000000000LL, 100000000000LL},
                  {1700000000000LL, 1700000000000LL}};
    for (const auto& c : dbToMs)
        EXPECT_EQ(TimestampDbToMs(c.in), c.toMs) << c.in;
}

TEST(Conversions, ExpiryTable) {
    // Midnight UTC of the day, in milliseconds.
    const qint64 d20301231 =
        QDateTime(QDate(2030, 12, 31), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    EXPECT_EQ(UtcDayToUnixMs(2030, 12, 31), d20301231);
    // An impossible day gives 0 rather than rolling over into March.
    EXPECT_EQ(UtcDayToUnixMs(2030, 2, 31), 0);

    // A stored expiry is read as YYYYMMDD when it forms a real date from 19000101 on, as seconds
    // from 946684800 up to 4102444800, or as milliseconds when larger; anything else reads as 0.
    struct Case {
        qint64 stored, ms;
    } dbToMs[] = {{0, 0},
                  {-20301231, 0},
                  {20301231, d20301231},
                  {20300231, 0}, // 31 February
                  {20301301, 0}, // month 13
                  {19000100, 0}, // day 0 is not a date
                  {18991231, 0}, // below the YYYYMMDD range
                  {946684800, 946684800000LL},
                  {4102444800LL, 4102444800000LL},
                  {4102444801LL, 0}, // neither seconds nor a date
                  {d20301231, d20301231}};
    for (const auto& c : dbToMs)
        EXPECT_EQ(CaducidadDbToMs(c.stored), c.ms) << c.stored;

    // Any instant within the same UTC day stores the same YYYYMMDD; small values are taken as
    // seconds, and a value that falls before 2000 stores nothing.
    struct Case2 {
        qint64 ms, stored;
    } msToDb[] = {{0, 0},
                  {-1, 0},
                  {d20301231, 20301231},
                  {d20301231 + 86399999, 20301231}, // the same UTC day
                  {1893456000LL, 20300101},         // seconds are accepted too
                  {86400000, 0},                    // 1970-01-02 read as seconds before 2000: none
                  {UtcDayToUnixMs(1999, 12, 31), 19991231}};
    for (const auto& c : msToDb)
        EXPECT_EQ(CaducidadMsToDb(c.ms), c.stored) << c.ms;

    // Shown as DD/MM/YYYY; no expiry shows an empty string.
    EXPECT_EQ(FormatFechaCaducidad(d20301231), "31/12/2030");
    EXPECT_EQ(FormatFechaCaducidad(0), "");
    // Values count as seconds or milliseconds by size, and anything before 946684800 seconds gives
    // an invalid date-time.
    EXPECT_FALSE(UnixMsToDateTime(0).isValid());
    EXPECT_FALSE(UnixMsToDateTime(946684799).isValid());
    EXPECT_EQ(UnixMsToDateTime(946684800).date(), QDate(2000, 1, 1));
    EXPECT_EQ(UnixMsToDateTime(946684800000LL).date(), QDate(2000, 1, 1));
}

// The error text is checked word for word, since it is what the user sees.
TEST(Conversions, ParseFechaCaducidadTable) {
    const QString bad = "Fecha de caducidad no válida (DD/MM/YYYY).";
    struct Case {
        const char* text;
        bool ok;
        qint64 ms;
    } cases[] = {{"", true, 0},
                 {"  / / ", true, 0},
                 {"01/01/2030", true, UtcDayToUnixMs(2030, 1, 1)},
                 {"31-12-2030", true, UtcDayToUnixMs(2030, 12, 31)},
                 {"31122030", true, UtcDayToUnixMs(2030, 12, 31)},
                 {"29/02/2028", true, UtcDayToUnixMs(2028, 2, 29)},
                 {"1/1/2030", false, 0},
                 {"31/02/2030", false, 0},
                 {"01/13/2030", false, 0},
                 {"01/01/20301", false, 0},
                 {"29/02/2030", false, 0}};
    // Empty text, or blanks and separators only, means no expiry and succeeds with 0; otherwise
    // two-digit day and month and a four-digit year are needed, separated by '/', '-' or nothing,
    // and the date must exist (2028 is leap, 2030 is not).
    for (const auto& c : cases) {
        // Presets show that the output is set to 0 on failure too, and that the error is cleared
        // on success.
        qint64 ms = 123;
        QString err = "stale";
        EXPECT_EQ(ParseFechaCaducidad(c.text, ms, err), c.ok) << c.text;
        EXPECT_EQ(ms, c.ms) << c.text;
        EXPECT_EQ(err, c.ok ? QString() : bad) << c.text;
    }
}

// Blanks around the number and a leading sign are accepted, and decimals and exponents are rounded
// half to even (1.5 and 2.5 both give 2); hex, a comma, text after the number and out-of-range
// values are refused.
TEST(Conversions, TryParseInt64FlexibleTable) {
    struct Case {
        const char* text;
        bool ok;
        qint64 v;
    } cases[] = {{"42", true, 42},
                 {"  -7 ", true, -7},
                 {"+5", true, 5},
                 {"9223372036854775807", true, 9223372036854775807LL},
                 {"1.5", true, 2}, // halves to even
                 {"2.5", true, 2},
                 {"-2.5", true, -2},
                 {"2.6", true, 3},
                 {"1e3", true, 1000},
                 {"1E-2", true, 0},
                 {"", false, 0},
                 {"   ", false, 0},
                 {".", false, 0},
                 {"e", false, 0},
                 {"12a", false, 0},
                 {"0x10", false, 0},
                 {"1-2", false, 0},
                 {"1,5", false, 0},
                 {"1e999", false, 0},
                 {"99999999999999999999", false, 0}};
    for (const auto& c : cases) {
        // The preset 99 shows that a refused text leaves 0, not the old value.
        qint64 v = 99;
        EXPECT_EQ(TryParseInt64Flexible(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.v) << c.text;
    }
}

TEST(Conversions, LocalDisplayFollowsTheTimeZoneAndStoredFormsDoNot) {
    // 2030-06-15 22:30:05 UTC: the next day in Tokyo, the same evening in New York.
    const qint64 ms = QDateTime(QDate(2030, 6, 15), QTime(22, 30, 5), QTimeZone::utc()).toMSecsSinceEpoch();
    const qint64 expiry = UtcDayToUnixMs(2030, 6, 15);
    struct Zone {
        const char* tz;
        const char* shown;
    } zones[] = {
        {"JST-9", "16/06/2030 07:30:05"}, {"EST5", "15/06/2030 17:30:05"}, {"UTC0", "15/06/2030 22:30:05"}};
    for (const auto& z : zones) {
        // ScopedTz sets the process time zone for its scope only, so each pass sees a different
        // local time.
        ScopedTz tz(z.tz);
        EXPECT_EQ(FormatFechaHoraMs(ms), z.shown) << z.tz;
        EXPECT_EQ(FormatFechaHoraMs(ms / 1000), z.shown) << z.tz; // seconds read the same
        EXPECT_EQ(FormatFechaHoraMs(0), "(sin fecha)");
        EXPECT_EQ(FormatFechaHoraMs(946684799), "(sin fecha)");
        // Expiry text, stored expiry and stored timestamps stay in UTC and do not move with the
        // zone.
        EXPECT_EQ(FormatFechaCaducidad(expiry), "15/06/2030") << z.tz;
        EXPECT_EQ(CaducidadMsToDb(expiry), 20300615) << z.tz;
        EXPECT_EQ(TimestampMsToDb(ms), ms / 1000) << z.tz;

        // Expiry compares its UTC day with today's local date: today is still valid.
        const QDate today = QDate::currentDate();
        // An expiry of today's date is still valid; yesterday's date is expired.
        EXPECT_FALSE(IsFechaCaducada(UtcDayToUnixMs(today.year(), today.month(), today.day()))) << z.tz;
        const QDate y = today.addDays(-1);
        EXPECT_TRUE(IsFechaCaducada(UtcDayToUnixMs(y.year(), y.month(), y.day()))) << z.tz;
        // No expiry never counts as expired.
        EXPECT_FALSE(IsFechaCaducada(0));
    }
}

TEST(Conversions, EscapeSqlLikeDoesNotDoubleItsOwnEscapes) {
    // Percent, underscore and backslash each gain one backslash; an existing backslash is escaped
    // once, not taken as the escape of the next character, so "\%" becomes "\\\%".
    EXPECT_EQ(EscapeSqlLike(R"(50%_a\b)"), R"(50\%\_a\\b)");
    EXPECT_EQ(EscapeSqlLike(R"(\%)"), R"(\\\%)");
    EXPECT_EQ(EscapeSqlLike("plain"), "plain");
}

// ---- Dongle addresses ------------------------------------------------------------------------------

TEST(DongleAddress, NormalizeAndValidityTable) {
    struct Case {
        const char* in;
        const char* norm;
        bool valid;
    } cases[] = {{"  aa-bb-cc-dd-ee-ff ", "AA:BB:CC:DD:EE:FF", true},
                 {"AA:BB:CC", "AABBCC", false},
                 {"", "", true},
                 {"   ", "", true},
                 {"aabbccddeeff", "AA:BB:CC:DD:EE:FF", true},
                 {"AA.BB.CC.DD.EE.FF", "AA:BB:CC:DD:EE:FF", true},
                 {"GG:BB:CC:DD:EE:FF:00", "BB:CC:DD:EE:FF:00", true}, // non-hex characters are dropped first
                 {"AA:BB:CC:DD:EE:FF:00", "AABBCCDDEEFF00", false},
                 {"zz", "", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeBtMac(c.in), c.norm) << c.in;
        EXPECT_EQ(IsValidBtMac(c.in), c.valid) << c.in;
    }
    // Tab, newline, carriage return, space, comma and semicolon separate list entries; colons and
    // dashes stay inside an address.
    for (char ch : QByteArray("\t\n\r ,;"))
        EXPECT_TRUE(IsMacListSeparator(QChar(ch)));
    EXPECT_FALSE(IsMacListSeparator(':'));
    EXPECT_FALSE(IsMacListSeparator('-'));
}

TEST(DongleAddress, WhitelistTable) {
    const QString list = "aabbccddeeff, 11:22:33:44:55:66;bad";
    // Each entry is normalised and invalid ones are dropped; the rest are joined with CRLF or
    // written as a JSON array.
    EXPECT_EQ(MacListCsvToLines(list), "AA:BB:CC:DD:EE:FF\r\n11:22:33:44:55:66");
    EXPECT_EQ(MacListCsvToJsonArray(list), R"(["AA:BB:CC:DD:EE:FF","11:22:33:44:55:66"])");
    EXPECT_EQ(MacListCsvToJsonArray(""), "[]");
    // Entries that normalise to the same address are both kept.
    EXPECT_EQ(MacListCsvToLines("a\tb\n11-22-33-44-55-66\r\n11:22:33:44:55:66"),
              "11:22:33:44:55:66\r\n11:22:33:44:55:66");
    const QString mismatch =
        FormatTR(QStringLiteral("El dongle preferente de la clave (%s) no está en la lista blanca "
                                "de MACs autorizadas del dispositivo.\r\nAñádalo a la lista o "
                                "elija una MAC autorizada."),
                 QStringLiteral("AA:BB:CC:DD:EE:00"));
    const QString invalid = "MAC Bluetooth no válida (use AA:BB:CC:DD:EE:FF).";
    // Order of the checks: a blank MAC passes, an invalid one is reported before the list is
    // looked at, an empty list or one without any valid entry allows every address, and otherwise
    // the MAC must appear in it.
    struct Case {
        const char* mac;
        const char* whitelist;
        bool inList;
        bool ok;
        QString err;
    } cases[] = {
        {"", "", false, true, ""},
        {"  ", "AA:BB:CC:DD:EE:FF", false, true, ""},
        {"AA:BB:CC", "", false, false, invalid},
        {"AA:BB:CC", "AA:BB:CC", false, false, invalid},
        {"aa:bb:cc:dd:ee:ff", "", false, true, ""},           // empty whitelist allows all
        {"aa:bb:cc:dd:ee:ff", "bad, 12:34", false, true, ""}, // only invalid entries
        {"aa:bb:cc:dd:ee:ff", "x;AABBCCDDEEFF", true, true, ""},
        {"aa-bb-cc-dd-ee-00", "AA:BB:CC:DD:EE:FF", false, false, mismatch},
    };
    for (const auto& c : cases) {
        QString err = "stale";
        // MacIsInWhitelist is false when the list has no valid entry, even though validation then
        // passes.
        EXPECT_EQ(MacIsInWhitelist(c.mac, c.whitelist), c.inList) << c.mac << " / " << c.whitelist;
        EXPECT_EQ(ValidateClaveMacAgainstWhitelist(c.mac, c.whitelist, err), c.ok)
            << c.mac << " / " << c.whitelist;
        // The mismatch message embeds the normalised MAC, colons and upper case included.
        EXPECT_EQ(err, c.err) << c.mac << " / " << c.whitelist;
    }
}

// ---- Validators at their limits (UTF-8 bytes) ------------------------------------------------------

TEST(Validators, AttachmentLimitAndMessagesInOrder) {
    // The size message shows 1024 KB.
    const QString tooBig = FormatTR(QStringLiteral("El fichero adjunto no puede superar %d KB."), 1024);
    struct Case {
        QByteArray datos;
        QString nombre;
        QString err;
    } cases[] = {
        {QByteArray(C_CLAVE_ADJUNTO_MAX, 'x'), "a.bin", ""},
        {QByteArray(C_CLAVE_ADJUNTO_MAX + 1, 'x'), "a.bin", tooBig},
        {QByteArray(C_CLAVE_ADJUNTO_MAX + 1, 'x'), "", tooBig}, // size first
        {QByteArray(), "a.bin", "Indique un fichero adjunto o borre el nombre registrado."},
        {QByteArray("x"), "  ", "Falta el nombre del fichero adjunto."},
        {QByteArray(), "", ""},
    };
    for (const auto& c : cases) {
        TClaveRec r = withAdjunto(c.datos, c.nombre);
        // Validation rewrites the legacy attachment from the first list item, overwriting this
        // "stale" value.
        r.Adjunto = "stale";
        QString err;
        EXPECT_EQ(ValidateClaveAdjunto(r, err), c.err.isEmpty()) << s(c.err);
        EXPECT_EQ(err, c.err);
        // Even a failing validation has already rewritten the legacy field.
        EXPECT_EQ(r.Adjunto, c.datos); // the legacy field mirrors the list
    }
    // The second item is checked too; the legacy pair alone also counts when the list is empty.
    TClaveRec two = withAdjunto("ok", "ok.txt");
    two.Adjuntos.push_back(two.Adjuntos[0]);
    two.Adjuntos[1].Nombre.clear();
    QString err;
    // The second item has data but no name, so validation fails on it even though the first item
    // is complete.
    EXPECT_FALSE(ValidateClaveAdjunto(two, err));
    EXPECT_EQ(err, "Falta el nombre del fichero adjunto.");
}

TEST(Validators, ScriptLimitCountsUtf8Bytes) {
    // The limit is 2048 UTF-8 bytes, though the message says characters.
    const QString tooLong = FormatTR(QStringLiteral("El script no puede superar %d caracteres."), 2048);
    const QString e2 = QString::fromUtf8("\xC3\xA9");     // two bytes
    const QString e3 = QString::fromUtf8("\xE2\x82\xAC"); // three bytes
    struct Case {
        QString text;
        bool ok;
    } cases[] = {
        {QString(2048, 'a'), true},       {QString(2049, 'a'), false},
        {e2.repeated(1024), true},        // 2048 bytes, 1024 characters
        {e2.repeated(1024) + "a", false}, // 2049 bytes
        {QString(2045, 'a') + e3, true},  // the last character ends at the limit
        {QString(2046, 'a') + e3, false}, // 2046 + 3 bytes: 2047 characters but 2049 bytes
    };
    for (const auto& c : cases) {
        TClaveRec r = withScript(c.text);
        QString err;
        EXPECT_EQ(ValidateClaveScripts(r, err), c.ok) << c.text.size();
        EXPECT_EQ(err, c.ok ? QString() : tooLong);
        // The legacy script text mirrors the first script even when validation fails.
        EXPECT_EQ(r.Script, c.text);
    }
    struct Msg {
        const char* desc;
        const char* text;
        const char* err;
    } msgs[] = {{" ", "x", "Indique una descripción para el script."},
                {" ", " ", "Indique una descripción para el script."},
                {"d", " \t", "Indique el contenido del script."}};
    for (const auto& m : msgs) {
        TClaveRec r = withScript(m.text);
        r.Scripts[0].Descripcion = m.desc;
        QString err;
        EXPECT_FALSE(ValidateClaveScripts(r, err));
        EXPECT_EQ(err, m.err);
    }
    // Without scripts the legacy text is cleared by the mirror, so it cannot fail.
    TClaveRec legacy = NewClaveRec();
    legacy.Script = QString(5000, 'a');
    QString err;
    // The over-long legacy text would fail if it were checked; the mirror clears it first.
    EXPECT_TRUE(ValidateClaveScripts(legacy, err));
    EXPECT_TRUE(legacy.Script.isEmpty());
}

TEST(Validators, SequenceStepsLimitCountsUtf8Bytes) {
    const QString tooLong =
        FormatTR(QStringLiteral("Los pasos de la secuencia no pueden superar %d caracteres."), 32768);
    // [{"type":"text","value":"<v>"}] with v made of two-byte characters plus padding to land on the limit.
    const QString head = R"([{"type":"text","value":")";
    const QString tail = R"("}])";
    // The opening and closing JSON around the value take 28 bytes.
    const int frame = int(Utf8Len(head) + Utf8Len(tail));
    const QString e2 = QString::fromUtf8("\xC3\xB1");
    // With the 32768 of the message, 32740 bytes remain: 16370 two-byte ñ and no padding 'a'.
    const int pairs = (C_SECUENCIA_PASOS_MAX - frame) / 2;
    QString v = e2.repeated(pairs) + QString((C_SECUENCIA_PASOS_MAX - frame) % 2, 'a');
    const QString exact = head + v + tail;
    ASSERT_EQ(Utf8Len(exact), C_SECUENCIA_PASOS_MAX);
    EXPECT_TRUE(SecuenciaPasosJsonOk(exact));
    QString err;
    // Blanks around the JSON are trimmed before the byte count.
    TClaveRec ok = withSecuencia("d", "  " + exact + "\n"); // blanks around do not count
    EXPECT_TRUE(ValidateClaveSecuencias(ok, err)) << s(err);

    // One more byte than the limit.
    const QString over = head + v + "a" + tail;
    EXPECT_FALSE(SecuenciaPasosJsonOk(over));
    TClaveRec bad = withSecuencia("d", over);
    EXPECT_FALSE(ValidateClaveSecuencias(bad, err));
    EXPECT_EQ(err, tooLong);
}

TEST(Validators, SequenceMessagesInOrder) {
    struct Case {
        const char* desc;
        const char* pasos;
        const char* err;
    } cases[] = {
        {" ", "[]", "Indique una descripción para la secuencia."},
        {"d", "[]", "Indique al menos un paso en la secuencia."},
        {"d", "  ", "Indique al menos un paso en la secuencia."},
        {"d", " [] ", "Indique al menos un paso en la secuencia."},
        {"d", "[ ]", "El JSON de pasos de la secuencia no es válido."},
        {"d", "[not json]", "El JSON de pasos de la secuencia no es válido."},
        {"d", R"([{"type":"pause"}])", ""},
    };
    for (const auto& c : cases) {
        TClaveRec r = withSecuencia(c.desc, c.pasos);
        QString err;
        EXPECT_EQ(ValidateClaveSecuencias(r, err), QString(c.err).isEmpty()) << c.pasos;
        EXPECT_EQ(err, c.err) << c.pasos;
    }
    QString err = "stale";
    // A record without sequences passes and clears the error text.
    EXPECT_TRUE(ValidateClaveSecuencias(NewClaveRec(), err));
    EXPECT_TRUE(err.isEmpty());
}

// Steps must be a non-empty array of objects, each with a string type from the known set, trimmed
// and compared without case; other members are ignored.
TEST(SequenceSteps, StepsTable) {
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        {"[]", false},
        {"[ ]", false},
        {"[{}]", false},
        {R"([{"type":"jump"}])", false},
        {R"([{"token":"{TAB}"}])", false},             // type missing
        {R"([{"type":1}])", false},                    // type not a string
        {R"([{"type":"key","value":"{TAB}"}])", true}, // value stands in for the token
        {R"([{"type":"key","token":"{TAB}"}])", true},
        {R"([{"type":" KEY ","token":"ENTER"}])", true}, // type trimmed, any case
        {R"([{"type":"key","token":"{DELAY:500}"}])", false},
        {R"([{"type":"key","token":"{msg:hola}"}])", false},
        {R"([{"type":"key","token":"pause"}])", false},
        {R"([{"type":"key","token":"{ stop }"}])", false},
        {R"([{"type":"key","token":"{}"}])", false},
        {R"([{"type":"key","token":"  "}])", false},
        {R"([{"type":"key"}])", false},
        {R"([{"type":"key","token":5,"value":"{TAB}"}])", true}, // a non-string token falls back to value
        {R"([{"type":"text","value":"hola"}])", true},
        {R"([{"type":"text","value":"  "}])", false},
        {R"([{"type":"text"}])", false},
        {R"([{"type":"delay","ms":0}])", true},
        {R"([{"type":"delay","ms":250}])", true},
        {R"([{"type":"delay"}])", false},
        {R"([{"type":"delay","ms":-1}])", false},
        {R"([{"type":"delay","ms":"500"}])", false},
        {R"([{"type":"delay","ms":1.5}])", false},
        {R"([{"type":"pause"},{"type":"send_user"},{"type":"send_password"},{"type":"send_url"},)"
         R"({"type":"send_otp"},{"type":"send_texto_libre"},{"type":"windows_login"},{"type":"windows_login_cad"}])",
         true},
        {R"([{"type":"pause","extra":[1,2]}])", true}, // other members are ignored
        {R"([{"type":"pause"},5])", false},
        {R"([{"type":"pause"}] x)", false},
        {R"([{"type":"pause"},])", false},
        {"[ {\"type\":\"pause\"} ", false}, // does not end with a bracket
        {"{\"type\":\"pause\"}", false},
        {"[1]", false},
        {"[[]]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecuenciaPasosJsonOk(c.json), c.ok) << c.json;

    // Braces and inner blanks are stripped before checking; DELAY, MSG, PAUSE and STOP are refused
    // as the whole token or before a colon, while longer words such as DELAYX pass.
    struct Tok {
        const char* t;
        bool ok;
    } toks[] = {{"{TAB}", true},    {"TAB", true},        {"{", true},       {"}", true},
                {"{CTRL+C}", true}, {"{DELAY:5}", false}, {"delay:", false}, {"{ PAUSE }", false},
                {"STOP", false},    {"MSG:x", false},     {"", false},       {"{ }", false},
                {"{DELAYX}", true}, {"{MSGBOX}", true}};
    for (const auto& t : toks)
        EXPECT_EQ(SecuenciaKeyTokenOk(t.t), t.ok) << t.t;
}

// ---- Field readers and binders ----------------------------------------------------------------------

TEST(FieldReaders, StoredValuesReadBackTable) {
    TSqlConnection c;
    c.openMemory();
    // The value column has no declared type, so each literal keeps its own SQLite storage class.
    c.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v)");
    struct Case {
        const char* insert; // SQL literal stored in v
        qint64 flexible;    // ReadInt64Field
        qint64 raw;         // ReadInt64FieldRaw
    } cases[] = {
        {"NULL", 0, 0}, {"42", 42, 42},      {"' 42 '", 42, 42}, {"'1e3'", 1000, 1000},
        {"2.5", 2, 2},  {"3.5", 4, 4},       {"'2.5'", 2, 2},    {"'abc'", 0, 0},
        {"0", 0, 0},    {"x'3132'", 12, 12}, // a blob holding the text "12"
    };
    int k = 0;
    for (const auto& cs : cases) {
        // Each case gets its own row through the increasing key.
        c.exec(QString("INSERT INTO t (k, v) VALUES (%1, %2)").arg(++k).arg(cs.insert));
        TSqlQuery q(c, "SELECT v FROM t WHERE k=:k");
        BindIdParam(q, ":k", k);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(ReadInt64Field(q.field("v")), cs.flexible) << cs.insert;
        EXPECT_EQ(ReadInt64FieldRaw(q.field("v")), cs.raw) << cs.insert;
        // An unknown column name reads as 0.
        EXPECT_EQ(ReadInt64Field(q.field("missing")), 0);
    }
}

TEST(FieldReaders, BindersWriteTheStoredForms) {
    TSqlConnection c;
    c.openMemory();
    c.exec("CREATE TABLE t (ts INTEGER, fc INTEGER, b BLOB)");
    const qint64 expiry = UtcDayToUnixMs(2030, 12, 31);
    {
        TSqlQuery q(c, "INSERT INTO t (ts, fc, b) VALUES (:ts, :fc, :b)");
        // The timestamp is stored as seconds and the expiry as YYYYMMDD.
        BindTimestampParam(q, ":ts", 1700000000000LL);
        BindCaducidadParam(q, ":fc", expiry);
        SetBlobParam(q, ":b", QByteArray("\x00\x01", 2));
        q.exec();
        // The same prepared query is rebound and run again for the empty case.
        BindTimestampParam(q, ":ts", 0);
        SetFechaCaducidadParam(q, ":fc", 0);
        SetBlobParam(q, ":b", QByteArray());
        q.exec();
    }
    TSqlQuery q(c, "SELECT ts, fc, b, typeof(fc) AS tfc, typeof(b) AS tb FROM t ORDER BY rowid");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.int64(0), 1700000000);
    EXPECT_EQ(q.int64(1), 20301231);
    EXPECT_EQ(q.blob(2), QByteArray("\x00\x01", 2));
    // Both read back as milliseconds.
    EXPECT_EQ(ReadTimestampField(q.field("ts")), 1700000000000LL);
    EXPECT_EQ(ReadCaducidadField(q.field("fc")), expiry);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.int64(0), 0);
    // SQLite's typeof reports NULL as "null": zero expiry stores NULL.
    EXPECT_EQ(q.text(3), "null");
    EXPECT_EQ(q.text(4), "null"); // an empty byte array is stored as NULL
    EXPECT_EQ(ReadTimestampField(q.field("ts")), 0);
    EXPECT_EQ(ReadCaducidadField(q.field("fc")), 0);
}

TEST(FieldReaders, ExpiryBindersAtTheirEdges) {
    // What each binder stores (typeof and value) for: none, a real date, and a positive value too
    // early to be a date (1970-01-02 read as seconds before 2000).
    TSqlConnection c;
    c.openMemory();
    c.exec("CREATE TABLE t (k INTEGER, fc INTEGER)");
    const qint64 expiry = UtcDayToUnixMs(2030, 12, 31);
    struct Case {
        qint64 ms;
        const char* bind;     // BindCaducidadParam
        const char* setFecha; // SetFechaCaducidadParam (the key-entry writers)
    } cases[] = {
        {0, "null", "null"}, {-5, "null", "null"}, {expiry, "20301231", "20301231"}, {86400000, "0", "null"}};
    int k = 0;
    for (const auto& cs : cases) {
        for (int which = 0; which < 2; ++which) {
            TSqlQuery ins(c, "INSERT INTO t (k, fc) VALUES (:k, :fc)");
            BindIdParam(ins, ":k", ++k);
            if (which == 0)
                BindCaducidadParam(ins, ":fc", cs.ms);
            else
                SetFechaCaducidadParam(ins, ":fc", cs.ms);
            ins.exec();
            // coalesce turns NULL into the text "null" so both binders compare as text.
            TSqlQuery q(c, "SELECT coalesce(fc, 'null') FROM t WHERE k=:k");
            BindIdParam(q, ":k", k);
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.text(0), which == 0 ? cs.bind : cs.setFecha) << cs.ms << " binder " << which;
            // Only the real date survives the round trip; every other case reads back as 0.
            EXPECT_EQ(ReadCaducidadField(q.field(0)), cs.ms == expiry ? expiry : 0) << cs.ms;
        }
    }
    // Such a value is no date to show and counts as long past.
    EXPECT_EQ(FormatFechaCaducidad(86400000), "");
    EXPECT_TRUE(IsFechaCaducada(86400000));
}
