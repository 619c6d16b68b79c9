// Sequence steps: what each step type writes (byte for byte, and accepted by the vault's own
// rules), what the editor refuses, loading stored steps, and the summaries.
#include "base/ovvalidar.h"
#include "vault/udatabase_records.h"
#include "workspace/usecuenciaedit_pasos.h"

#include <gtest/gtest.h>

namespace {

// Builds a QString from UTF-8 literals, so ñ, € and emoji in the cases stay whole.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// These are the editor's refusal texts, compared word for word with the message Add returns.
const char* const kKeyEmpty = "Pulse «Elegir tecla…» o indique una tecla (p. ej. Enter o Tab).";
const char* const kKeyMacro =
    "Las macros de flujo ({PAUSE}, {STOP}, {DELAY:…}, {MSG:…}) no son teclas de secuencia; "
    "use los tipos Espera o Pausa.";
const char* const kTextEmpty = "Indique el texto a introducir.";
const char* const kDelayBad = "Indique la espera en milisegundos.";

TEST(SecuenciaPasos, EachTypeWritesItsObject) {
    const struct {
        // tipo is the step type index (0 to 10). The value is ignored by every type except key
        // (7), text (8) and delay (9).
        int tipo;
        const char* value;
        const char* json;
    } cases[] = {
        {0, "ignored", R"({"type":"send_user"})"},
        {1, "", R"({"type":"send_password"})"},
        {2, "", R"({"type":"send_url"})"},
        {3, "", R"({"type":"send_otp"})"},
        {4, "", R"({"type":"send_texto_libre"})"},
        {5, "", R"({"type":"windows_login"})"},
        {6, "", R"({"type":"windows_login_cad"})"},
        // A key without braces gets them; one beginning with "{" is kept as typed.
        {7, " Enter ", R"({"type":"key","token":"{Enter}"})"},
        {7, "{CTRL+F5}", R"({"type":"key","token":"{CTRL+F5}"})"},
        {7, R"({"\})", R"({"type":"key","token":"{\"\\}"})"},
        // Text: trimmed, escaped by the JSON writer, other UTF-8 copied.
        {8, "  hola \"mundo\"\t ", R"({"type":"text","value":"hola \"mundo\""})"},
        {8, "contraseña€\x01/x", "{\"type\":\"text\",\"value\":\"contraseña€\\u0001/x\"}"},
        // Delay: clamped to 60000, 0 allowed.
        {9, "500", R"({"type":"delay","ms":500})"},
        {9, "90000", R"({"type":"delay","ms":60000})"},
        {9, "99999999999999999999999", R"({"type":"delay","ms":60000})"},
        {9, "0", R"({"type":"delay","ms":0})"},
        {9, "-0", R"({"type":"delay","ms":0})"},
        {9, "+007", R"({"type":"delay","ms":7})"},
        {10, "", R"({"type":"pause"})"},
    };
    // all takes every case in turn, while expectedArray joins the same objects with commas for the
    // final comparison.
    TSecuenciaPasos all;
    QString expectedArray;
    for (const auto& c : cases) {
        TSecuenciaPasos one;
        // msg starts as "stale" to show that a successful Add clears it.
        QString msg = S("stale");
        ASSERT_TRUE(one.Add(c.tipo, S(c.value), msg)) << c.json;
        EXPECT_TRUE(msg.isEmpty());
        ASSERT_EQ(one.Count(), 1);
        EXPECT_EQ(one.Items()[0].toUtf8(), QByteArray(c.json));
        EXPECT_EQ(one.BuildJson().toUtf8(), "[" + QByteArray(c.json) + "]");
        // The vault's grammar accepts every step the editor writes.
        EXPECT_TRUE(SecuenciaPasosJsonOk(one.BuildJson())) << c.json;
        ASSERT_TRUE(all.Add(c.tipo, S(c.value), msg));
        expectedArray += (expectedArray.isEmpty() ? S("") : S(",")) + S(c.json);
    }
    EXPECT_EQ(all.BuildJson(), S("[") + expectedArray + S("]"));

    // The whole list, read back by the vault's sequence rules.
    TClaveRec rec = NewClaveRec();
    // The sequence record wraps the built array, so ValidateClaveSecuencias checks it with the
    // vault's own sequence rules.
    TSecuenciaRec sec = NewSecuenciaRec();
    sec.Descripcion = S("Login");
    sec.PasosJson = all.BuildJson();
    rec.Secuencias.push_back(sec);
    QString err;
    EXPECT_TRUE(ValidateClaveSecuencias(rec, err)) << err.toStdString();
    // And read again by the editor, unchanged.
    TSecuenciaPasos again;
    // Loading the built JSON and building it again must give the same bytes.
    again.LoadFromJson(all.BuildJson());
    EXPECT_EQ(again.BuildJson(), all.BuildJson());
    EXPECT_EQ(TSecuenciaPasos().BuildJson(), S("[]"));
}

// Macro names are refused in any letter case, with or without braces and with blanks inside them:
// "pause", "delay:5", "Msg:hola", "{ stop }" and even "{}". A delay must be plain digits, so "-5",
// "1.5", "12abc" and "0x10" fail, though "-0" and "+007" pass above.
TEST(SecuenciaPasos, RefusedValues) {
    const struct {
        int tipo;
        const char* value;
        const char* msg;
    } cases[] = {
        {7, "", kKeyEmpty},      {7, "   ", kKeyEmpty},         {7, "{PAUSE}", kKeyMacro},
        {7, "pause", kKeyMacro}, {7, "{DeLaY:100}", kKeyMacro}, {7, "delay:5", kKeyMacro},
        {7, "{}", kKeyMacro},    {7, "Msg:hola", kKeyMacro},    {7, "{ stop }", kKeyMacro},
        {8, "", kTextEmpty},     {8, " \t ", kTextEmpty},       {9, "", kDelayBad},
        {9, "abc", kDelayBad},   {9, "-5", kDelayBad},          {9, "1.5", kDelayBad},
        {9, "12abc", kDelayBad}, {9, "0x10", kDelayBad},
    };
    for (const auto& c : cases) {
        TSecuenciaPasos p;
        QString msg;
        EXPECT_FALSE(p.Add(c.tipo, S(c.value), msg)) << c.value;
        EXPECT_EQ(msg, S(c.msg)) << c.value;
        EXPECT_EQ(p.Count(), 0);
    }
    TSecuenciaPasos p;
    QString msg = S("stale");
    // Type indexes outside 0 to 10 are refused, but with an empty message rather than a text.
    EXPECT_FALSE(p.Add(-1, S("x"), msg));
    EXPECT_FALSE(p.Add(11, S("x"), msg));
    EXPECT_TRUE(msg.isEmpty());
}

// Trace of the list: [user, password, pause]. MoveUp(2) gives [user, pause, password] and
// MoveDown(0) gives [pause, user, password]. Remove(1) then gives [pause, password]. Moves at
// either edge and index 3 are refused.
TEST(SecuenciaPasos, MoveAndRemove) {
    TSecuenciaPasos p;
    QString msg;
    p.Add(0, {}, msg);
    // A single step cannot be moved but can still be removed.
    EXPECT_FALSE(p.CanMove());
    EXPECT_TRUE(p.CanRemove());
    p.Add(1, {}, msg);
    p.Add(10, {}, msg);
    EXPECT_TRUE(p.CanMove());
    EXPECT_FALSE(p.MoveUp(0));
    EXPECT_FALSE(p.MoveDown(2));
    EXPECT_FALSE(p.MoveUp(3));
    EXPECT_TRUE(p.MoveUp(2));
    EXPECT_EQ(p.BuildJson(), S(R"([{"type":"send_user"},{"type":"pause"},{"type":"send_password"}])"));
    EXPECT_TRUE(p.MoveDown(0));
    EXPECT_EQ(p.BuildJson(), S(R"([{"type":"pause"},{"type":"send_user"},{"type":"send_password"}])"));
    EXPECT_FALSE(p.Remove(3));
    EXPECT_TRUE(p.Remove(1));
    EXPECT_EQ(p.BuildJson(), S(R"([{"type":"pause"},{"type":"send_password"}])"));
}

// Loaded objects are rewritten with "type" first and every other key sorted, at any depth, so
// "extra" comes before "token" and "a" before "b". 500.0 becomes 500 and \/ becomes /. Elements
// that are not objects are dropped, while objects without a type, such as {"x":1}, are kept.
TEST(SecuenciaPasos, LoadingStoredSteps) {
    const struct {
        const char* stored;
        const char* built;
    } cases[] = {
        // Objects are rewritten compactly with "type" first; other elements are dropped.
        {R"( [ {"token" : "{TAB}", "type":"key"}, 5, "x", null, [], {"ms":500.0,"type":"delay"},
             {"value":"a\/b","type":"text"} ] )",
         R"([{"type":"key","token":"{TAB}"},{"type":"delay","ms":500},{"type":"text","value":"a/b"}])"},
        {R"([{"type":"key","token":"{TAB}","extra":{"b":[1,true,null,-2.5],"a":"\u00e9"}}])",
         R"([{"type":"key","extra":{"a":"é","b":[1,true,null,-2.5]},"token":"{TAB}"}])"},
        {R"([{"x":1}])", R"([{"x":1}])"},
        // Not an array, not JSON, blank: no steps.
        {R"({"type":"pause"})", "[]"},
        {R"([{"type":"pause"})", "[]"},
        {"  ", "[]"},
        {"", "[]"},
        {"7", "[]"},
    };
    for (const auto& c : cases) {
        TSecuenciaPasos p;
        QString msg;
        // Adds a step first to show that LoadFromJson replaces the list instead of appending to
        // it.
        p.Add(0, {}, msg); // loading replaces what was there
        p.LoadFromJson(S(c.stored));
        EXPECT_EQ(p.BuildJson(), S(c.built)) << c.stored;
    }
}

// A non-string "ms" counts as 0 ms and a non-string token shows an empty detail. A type not in the
// caption table, such as "Pause", is shown as written. A non-string type or a non-object gives
// empty cells, and text that is not JSON gives "?" plus the raw text.
TEST(SecuenciaPasos, GridCells) {
    const struct {
        const char* step;
        const char* tipo;
        const char* detail;
    } cases[] = {
        {R"({"type":"key","token":"{TAB}"})", "Tecla / atajo", "{TAB}"},
        {R"({"type":"text","value":"hola"})", "Introducir texto", "hola"},
        {R"({"type":"delay","ms":250})", "Espera (milisegundos)", "250 ms"},
        {R"({"type":"delay"})", "Espera (milisegundos)", "0 ms"},
        {R"({"type":"delay","ms":"9"})", "Espera (milisegundos)", "0 ms"},
        {R"({"type":"key","token":5})", "Tecla / atajo", ""},
        {R"({"type":"send_otp"})", "Enviar OTP", ""},
        {R"({"type":"Pause"})", "Pause", ""},
        {R"({"type":5})", "", ""},
        {"[1]", "", ""},
        {"{broken", "?", "{broken"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasoTipoCell(S(c.step)), S(c.tipo)) << c.step;
        EXPECT_EQ(PasoSummary(S(c.step)), S(c.detail)) << c.step;
    }
    EXPECT_EQ(SecuenciaPasoTipoCaption(S("windows_login_cad")), S("Enviar login Windows + CAD"));
    // Captions match the type name exactly; "SEND_USER" in a different case is returned as it is.
    EXPECT_EQ(SecuenciaPasoTipoCaption(S("SEND_USER")), S("SEND_USER"));
    EXPECT_TRUE(TipoNeedsValue(C_PASO_KEY) && TipoNeedsValue(C_PASO_TEXT) && TipoNeedsValue(C_PASO_DELAY));
    // Only key, text and delay take a value; every other index, valid or not, does not.
    EXPECT_FALSE(TipoNeedsValue(0) || TipoNeedsValue(10) || TipoNeedsValue(-1));
    EXPECT_EQ(PasoValueLabel(C_PASO_KEY), S("Tecla (use «Elegir tecla…»)"));
    EXPECT_EQ(PasoValueLabel(C_PASO_DELAY), S("Milisegundos"));
    // An unknown type index gets the generic "Valor" label.
    EXPECT_EQ(PasoValueLabel(42), S("Valor"));
}

TEST(SecuenciaPasos, Summary) {
    // ñ is 2 UTF-8 bytes, so 30 bytes exceed the 24-byte text limit and are cut to 21 bytes. Ten ñ
    // make 20 bytes and an eleventh would make 22, hence 10 ñ plus "…". Each 🔑 is 4 bytes, so 21
    // bytes hold 5 keys.
    const QString ns30 = QString(15, QChar(0xF1)); // "ñ" x 15: 30 bytes
    const QString keys8 = S("🔑").repeated(8);      // 32 bytes
    const struct {
        QString json;
        QString summary;
    } cases[] = {
        {S("[]"), S("")},
        {S("   "), S("")},
        {S(R"({"type":"pause"})"), S("")},
        {S("42"), S("")},
        {S("  no es JSON  "), S("no es JSON")},
        {S(R"([{"type":"send_user"},{"type":"key","token":"{TAB}"},{"type":"send_password"},)"
           R"({"type":"delay","ms":500},{"type":"key","token":"{ENTER}"}])"),
         S("Enviar usuario → {TAB} → Enviar clave → 500 ms → {ENTER}")},
        // Text: 24 bytes whole, 30 bytes cut to 21 + "…", never inside a character.
        {S(R"([{"type":"text","value":"abcdefghijklmnopqrstuvwx"}])"), S("abcdefghijklmnopqrstuvwx")},
        {S(R"([{"type":"text","value":"abcdefghijklmnopqrstuvwxyz1234"}])"), S("abcdefghijklmnopqrstu…")},
        {S(R"([{"type":"text","value":")") + ns30 + S(R"("}])"), QString(10, QChar(0xF1)) + S("…")},
        {S(R"([{"type":"text","value":")") + keys8 + S(R"("}])"), S("🔑🔑🔑🔑🔑…")},
        // Missing or odd members.
        {S(R"([{"type":"text"},{"type":"text","value":""},{"type":"key"},{"type":"key","token":1}])"),
         S("Introducir texto → Introducir texto → Tecla / atajo → Tecla / atajo")},
        {S(R"([{"type":"delay"},{"type":"bogus"},{"type":3},{"x":1},7,{"type":"pause"}])"),
         S("0 ms → bogus → Pausa (esperar confirmación)")},
        {S(R"([{"type":"key","token":""},{"type":"send_url"}])"), S("Enviar URL")},
    };
    // Text that is not JSON is summarised as itself, trimmed; JSON that is not an array gives an
    // empty summary. A key with an empty token adds nothing, while a key with no token or a
    // non-string one shows its caption. A non-string type, an object without a type and
    // non-objects are skipped.
    for (const auto& c : cases)
        EXPECT_EQ(SecuenciaPasosSummary(c.json), c.summary) << c.json.toStdString();

    // Whole results above 80 bytes: the first 77 bytes of whole characters and "…".
    const QString ns100 = QString(50, QChar(0xF1));
    // 100 bytes exceed 80. The 77-byte budget holds 38 ñ (76 bytes), and the added "…" makes 79
    // bytes.
    EXPECT_EQ(SecuenciaPasosSummary(ns100), QString(38, QChar(0xF1)) + S("…"));
    // Six "Enviar usuario" (14 bytes each) joined by " → " (5 bytes each) make 84 + 25 = 109
    // bytes. The cut keeps 77 bytes, and the added "…" brings it to exactly 80.
    QString many = S("[");
    for (int i = 0; i < 6; ++i)
        many += S(i ? "," : "") + S(R"({"type":"send_user"})");
    many += S("]");
    const QString cut = SecuenciaPasosSummary(many);
    EXPECT_TRUE(cut.endsWith(S("…")));
    EXPECT_EQ(Utf8Len(cut), 80);
    EXPECT_TRUE(S("Enviar usuario → Enviar usuario → Enviar usuario → Enviar usuario → Enviar usuario")
                    .startsWith(cut.chopped(1)));
    // Exactly 80 bytes is not over the limit, so it is kept whole with no "…".
    EXPECT_EQ(SecuenciaPasosSummary(QString(80, QLatin1Char('x'))), QString(80, QLatin1Char('x')));

    // Cutting never splits a surrogate pair or a UTF-8 sequence.
    EXPECT_EQ(Utf8Prefix(S("a🔑b"), 4), S("a"));
    // "a🔑" is 1 + 4 = 5 bytes, so a limit of 4 stops before the key; likewise → is 3 bytes, so a
    // limit of 2 gives nothing.
    EXPECT_EQ(Utf8Prefix(S("a🔑b"), 5), S("a🔑"));
    EXPECT_EQ(Utf8Prefix(S("→x"), 2), S(""));
    EXPECT_EQ(Utf8Prefix(S("→x"), 3), S("→"));
    EXPECT_EQ(Utf8Prefix(S("abc"), 0), S(""));
}

// Load drops the non-object 5 from the stored steps. Store trims only the description, writes the
// rebuilt steps and leaves Id, ClaveId, Orden and CreatedAt untouched. Values returns description,
// notes and steps in that order.
TEST(SecuenciaPasos, EditDataRules) {
    TSecuenciaRec rec = NewSecuenciaRec();
    rec.Id = 7;
    rec.ClaveId = 3;
    rec.Orden = 2;
    rec.CreatedAt = 1700000000000LL;
    rec.Descripcion = S("  Portal  ");
    rec.Notas = S(" a\r\nb ");
    rec.PasosJson = S(R"([{"type":"send_user"},5])");
    TSecuenciaEditData d;
    d.Load(rec);
    EXPECT_EQ(d.Pasos.Count(), 1);
    TOvValidar v;
    d.Validate(v);
    EXPECT_EQ(v.Mensajes(), 0);
    d.Store(rec);
    EXPECT_EQ(rec.Descripcion, S("Portal"));
    EXPECT_EQ(rec.Notas, S(" a\r\nb "));
    EXPECT_EQ(rec.PasosJson, S(R"([{"type":"send_user"}])"));
    EXPECT_EQ(rec.Id, 7);
    EXPECT_EQ(rec.ClaveId, 3);
    EXPECT_EQ(rec.Orden, 2);
    EXPECT_EQ(rec.CreatedAt, 1700000000000LL);
    EXPECT_EQ(d.Values(), QVariantList({S("Portal"), S(" a\r\nb "), S(R"([{"type":"send_user"}])")}));

    // No description and no steps: two errors, no step check.
    TSecuenciaEditData empty;
    // Errors come in a fixed order, description first and then steps, and the step check is
    // skipped when there are none.
    empty.Descripcion = S("  ");
    v.Clear();
    empty.Validate(v);
    ASSERT_EQ(v.Mensajes(), 2);
    EXPECT_EQ(v.GetItem(0)->Mensaje(), S("Indique una descripción para la secuencia."));
    EXPECT_EQ(v.GetItem(1)->Mensaje(), S("Indique al menos un paso en la secuencia."));

    // Too long: only the size error.
    TSecuenciaEditData big;
    // Each step {"type":"text","value":"y…"} is 26 + 2000 = 2026 bytes. Seventeen of them with 16
    // commas and 2 brackets make 34460 bytes, over 32768, while sixteen would make 32433.
    big.Descripcion = S("x");
    QString msg;
    for (int i = 0; i < 17; ++i)
        big.Pasos.Add(C_PASO_TEXT, QString(2000, QLatin1Char('y')), msg);
    v.Clear();
    big.Validate(v);
    ASSERT_EQ(v.Mensajes(), 1);
    EXPECT_EQ(v.GetItem(0)->Mensaje(), S("Los pasos de la secuencia no pueden superar 32768 caracteres."));

    // A stored step the vault refuses blocks saving until it is removed.
    TSecuenciaEditData bad;
    bad.Descripcion = S("x");
    // LoadFromJson takes a {PAUSE} key that Add would refuse, so Validate's check against the
    // vault grammar is what reports it.
    bad.Pasos.LoadFromJson(S(R"([{"type":"send_user"},{"type":"key","token":"{PAUSE}"}])"));
    v.Clear();
    bad.Validate(v);
    ASSERT_EQ(v.Mensajes(), 1);
    EXPECT_EQ(v.GetItem(0)->Mensaje(), S("El JSON de pasos de la secuencia no es válido."));
    bad.Pasos.Remove(1);
    v.Clear();
    bad.Validate(v);
    EXPECT_EQ(v.Mensajes(), 0);
}

} // namespace
