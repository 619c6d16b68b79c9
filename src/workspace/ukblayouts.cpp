/*
 * Keyboard layouts the program offers, and their detection: C_KB_LAYOUTS lists the layouts by
 * index, with entry 0 as the automatic choice and an empty code. The Windows path asks the probe
 * for the active layout id and maps its first eight characters through KlidToCatalog. The X11 side
 * extracts a layout and variant from a rules-names property or a shell-style defaults file;
 * XkbLayoutToKlid turns that pair into a Windows id, which then goes through the same catalogue
 * map. SetKeyboardLayoutProbe swaps the system probe for another one and returns the previous one
 * so it can be restored.
 */
#include "workspace/ukblayouts.h"

#include "base/ovlang.h"
#include "forms/fforminfomemo.h"

#include <QList>

// Index 0 must keep the empty code, since KbLayoutIndexOfCode and KbLayoutCodeAt both treat it as
// the automatic choice.
const TKbLayoutDef C_KB_LAYOUTS[C_KB_LAYOUT_COUNT] = {
    {"", QT_TR_NOOP("Automático")}, {"en_US", "English (US)"},   {"es_ES", "Español"},
    {"fr_FR", "Français"},          {"de_DE", "Deutsch"},        {"it_IT", "Italiano"},
    {"pt_PT", "Português (PT)"},    {"pt_BR", "Português (BR)"}, {"fr_CH", "Français (CH)"},
    {"sv_SE", "Svenska"},           {"da_DK", "Dansk"},          {"hu_HU", "Magyar"},
};

// Empty and unknown codes both give 0; the search starts at 1 because entry 0's code is empty, and
// the compare is case-sensitive.
int KbLayoutIndexOfCode(const QString& code) {
    if (code.isEmpty()) return 0;
    for (int i = 1; i < C_KB_LAYOUT_COUNT; ++i)
        if (code == QLatin1String(C_KB_LAYOUTS[i].Code)) return i;
    return 0;
}

QString KbLayoutCodeAt(int index) {
    // An index out of range gives the same empty code as index 0.
    if (index < 0 || index >= C_KB_LAYOUT_COUNT) return {};
    return QString::fromLatin1(C_KB_LAYOUTS[index].Code);
}

QString KlidToCatalog(const QString& klid) {
    static const struct {
        const char* Klid;
        const char* Code;
    } kMap[] = {
        {"00000409", "en_US"}, {"00000809", "en_US"}, {"0000040A", "es_ES"}, {"00000C0A", "es_ES"},
        {"0000040C", "fr_FR"}, {"00000807", "fr_CH"}, {"0000100C", "fr_CH"}, {"00000407", "de_DE"},
        {"00000410", "it_IT"}, {"00000816", "pt_PT"}, {"00000416", "pt_BR"}, {"0000041D", "sv_SE"},
        {"00000406", "da_DK"}, {"0000040E", "hu_HU"},
    };
    // Upper-casing lets "0000040a" match; ids missing from this table, such as "00020409" from
    // XkbLayoutToKlid, give an empty code.
    const QString k = klid.trimmed().toUpper();
    for (const auto& m : kMap)
        if (k == QLatin1String(m.Klid)) return QString::fromLatin1(m.Code);
    return {};
}

QString XkbLayoutToKlid(const QString& layout, const QString& variant) {
    // Windows counterparts of the XKB layouts; a variant listed here has a Windows layout of its
    // own, which may well be outside the catalogue (US Dvorak, US International), or adds
    // characters on AltGr but types the letters of its Windows layout (fr(oss), fr(latin9),
    // es(cat), gb(extd)). Layouts with no Windows counterpart (fr(bepo), fr(dvorak)) are not listed.
    static const struct {
        const char* Layout;
        const char* Variant;
        const char* Klid;
    } kMap[] = {
        {"us", "", "00000409"},       {"us", "intl", "00020409"}, {"us", "dvorak", "00010409"},
        {"gb", "", "00000809"},       {"es", "", "0000040A"},     {"latam", "", "0000080A"},
        {"fr", "", "0000040C"},       {"be", "", "0000080C"},     {"ch", "", "00000807"},
        {"ch", "de", "00000807"},     {"ch", "fr", "0000100C"},   {"de", "", "00000407"},
        {"at", "", "00000407"},       {"it", "", "00000410"},     {"pt", "", "00000816"},
        {"br", "", "00000416"},       {"se", "", "0000041D"},     {"dk", "", "00000406"},
        {"hu", "", "0000040E"},       {"fr", "oss", "0000040C"},  {"fr", "oss_latin9", "0000040C"},
        {"fr", "latin9", "0000040C"}, {"es", "cat", "0000040A"},  {"gb", "extd", "00000809"},
    };
    const QString l = layout.trimmed().toLower();
    // The variant is normalised before lookup: "ch" with "fr_nodeadkeys" loses its suffix, becomes
    // "fr", maps to "0000100C" and then to "fr_CH" in KlidToCatalog.
    QString v = variant.trimmed().toLower();
    // Variants that change only dead keys or the Windows-style extras type the same letters.
    for (const char* suffix : {"_nodeadkeys", "_sundeadkeys"})
        if (v.endsWith(QLatin1String(suffix))) v.chop(int(qstrlen(suffix)));
    // A cleared variant matches the layout's row with an empty variant, so "de" with "nodeadkeys"
    // gives "00000407".
    for (const char* same : {"basic", "nodeadkeys", "sundeadkeys", "deadtilde", "winkeys"})
        if (v == QLatin1String(same)) v.clear();
    // Pairs not listed, including unknown variants of listed layouts, give an empty id.
    for (const auto& m : kMap)
        if (l == QLatin1String(m.Layout) && v == QLatin1String(m.Variant)) return QString::fromLatin1(m.Klid);
    return {};
}

namespace {
// Null means the system probe is used.
TKeyboardLayoutProbe* gProbe = nullptr;

QString listItem(const QString& csv, int index) {
    const QStringList items = csv.split(QLatin1Char(','));
    // Items are trimmed, and an index past the list gives an empty string.
    return index >= 0 && index < items.size() ? items.at(index).trimmed() : QString();
}

// The value of a shell assignment NAME=value / NAME="value" on its own line.
QString shellValue(const QByteArray& text, const char* name) {
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        // An "export " prefix is dropped so exported assignments are found too.
        if (line.startsWith("export ")) line = line.mid(7).trimmed();
        // The name must be followed directly by '=', and the first matching line wins.
        if (!line.startsWith(QByteArray(name) + '=')) continue;
        QByteArray v = line.mid(qstrlen(name) + 1).trimmed();
        // Quotes are removed only when the same quote opens and closes the value.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        return QString::fromUtf8(v);
    }
    return {};
}
} // namespace

bool XkbRulesNamesLayout(const QByteArray& property, int group, QString& layout, QString& variant) {
    // Fields are NUL-separated, with the layouts in field 2 and the variants in field 3; "evdev",
    // "pc105", "us,de" and ",nodeadkeys" with group 1 give "de" and "nodeadkeys".
    const QList<QByteArray> parts = property.split('\0');
    if (parts.size() < 3) return false;
    layout = listItem(QString::fromUtf8(parts.at(2)), group);
    variant = parts.size() > 3 ? listItem(QString::fromUtf8(parts.at(3)), group) : QString();
    return !layout.isEmpty();
}

bool XkbDefaultKeyboardLayout(const QByteArray& fileText, QString& layout, QString& variant) {
    // Only the first layout of a comma-separated list is taken.
    layout = listItem(shellValue(fileText, "XKBLAYOUT"), 0);
    variant = listItem(shellValue(fileText, "XKBVARIANT"), 0);
    return !layout.isEmpty();
}

TKeyboardLayoutProbe* SetKeyboardLayoutProbe(TKeyboardLayoutProbe* probe) {
    TKeyboardLayoutProbe* prev = gProbe;
    gProbe = probe;
    return prev;
}

TKeyboardLayoutProbe& KeyboardLayoutProbe() {
    // Built on the first call even when a probe is set, and used whenever gProbe is null.
    static TSystemKeyboardLayoutProbe system;
    return gProbe ? *gProbe : system;
}

QString DetectWindowsKeyboardLayout() {
    const QString klid = KeyboardLayoutProbe().ActiveLayoutId();
    if (klid.isEmpty()) return {};
    // Only the first eight characters are mapped, and an empty id gives an empty code.
    return KlidToCatalog(klid.left(8));
}

QString KeyboardCompatHelpCaption() {
    return QStringLiteral("Zandor Manager — Compatibilidad de teclado HID");
}

QString KeyboardCompatHelpText() {
    return QStringLiteral(QT_TR_NOOP(
        "Qué es el «teclado» de la ficha\n"
        "\n"
        "El dongle envía códigos de tecla (scancodes) por USB. El PC donde está enchufado los "
        "convierte en letras según su idioma de teclado.\n"
        "\n"
        "El valor de la ficha debe coincidir con el teclado del PC anfitrión, no con el idioma del "
        "teléfono.\n"
        "\n"
        "Si solo usa Zandor (sin Zandor Manager)\n"
        "\n"
        "La app del móvil no puede saber qué teclado tiene el PC del dongle. Debe seleccionar el "
        "layout a mano, o configurar un Layout por defecto en Ajustes.\n"
        "\n"
        "Qué funciona bien\n"
        "- Letras, números y símbolos ASCII si el layout coincide con el PC.\n"
        "- Enter, Tab, Esc, Backspace (script y saltos de línea).\n"
        "- ñ/Ñ con layout Español; äöüß en Alemán; éèàç en Français.\n"
        "- Otros Latin (á, ¿, ¡, €…) en Windows vía Alt+numpad (firmware ≥ 1.11).\n"
        "- Host USB: Windows, Linux, macOS.\n"
        "\n"
        "Limitaciones\n"
        "- Alt+numpad solo en Windows; fuera de él, sin tecla en el layout = no tipa.\n"
        "- Dead keys complejas no se emulan aún por completo.\n"
        "- Idiomas fuera del catálogo no están soportados.\n"
        "\n"
        "Consejos\n"
        "1. Elija en la ficha el mismo idioma de teclado que el PC destino.\n"
        "2. Pruebe en un bloc de notas antes de usar en login.\n"
        "3. En Linux/macOS prefiera ASCII o letras con tecla dedicada."));
}

void ShowKeyboardCompatHelp() {
    ShowFormInfoMemoTR(nullptr, KeyboardCompatHelpCaption(), KeyboardCompatHelpText());
}
