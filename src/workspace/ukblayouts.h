#pragma once
// The keyboard setting of a key entry: which keyboard language the PC that the dongle types into
// uses (the dongle sends scancodes; that PC turns them into letters by its own layout).
// - C_KB_LAYOUTS: the catalogue the key-entry editor offers; a key entry stores the Code.
// - KlidToCatalog: Windows layout identifiers (eight hexadecimal digits) onto catalogue codes.
// - DetectWindowsKeyboardLayout: the catalogue code of the layout in use on this PC, so that a new
//   key entry starts with the layout the administrator works with. On Windows the active layout's
//   identifier is read; elsewhere the XKB layout and variant in use are mapped onto the identifier
//   of the matching Windows layout. The probe is replaceable, so tests inject the layout.
// - ShowKeyboardCompatHelp: the fixed help text about this setting.
#include <QByteArray>
#include <QString>

struct TKbLayoutDef {
    const char* Code;      // empty: automatic
    const char* LabelText; // Spanish source text of the combo item
};
inline constexpr int C_KB_LAYOUT_COUNT = 12;
extern const TKbLayoutDef C_KB_LAYOUTS[C_KB_LAYOUT_COUNT];

// Row of a catalogue code (exact comparison); 0 ("Automático") for empty or unknown codes.
int KbLayoutIndexOfCode(const QString& code);
// Code of a row; empty outside the catalogue.
QString KbLayoutCodeAt(int index);

// Trimmed and upper-cased, then looked up; every identifier outside the table gives empty text.
QString KlidToCatalog(const QString& klid);

// The Windows identifier of the layout that an XKB layout and variant stand for; empty when
// Windows has no counterpart we know. A variant that only changes dead keys counts as the layout.
QString XkbLayoutToKlid(const QString& layout, const QString& variant);

// Where the active keyboard layout comes from.
class TKeyboardLayoutProbe {
public:
    virtual ~TKeyboardLayoutProbe() = default;
    // The Windows layout identifier in use (eight hexadecimal digits); empty when unknown.
    virtual QString ActiveLayoutId() = 0;
};

// The probe of this platform: the Windows layout name there; elsewhere the XKB layout of the
// X display's active group, else the system keyboard configuration (/etc/default/keyboard).
class TSystemKeyboardLayoutProbe : public TKeyboardLayoutProbe {
public:
    QString ActiveLayoutId() override;
    // The XKB layout and variant in use; false when none can be found.
    virtual bool ActiveXkbLayout(QString& layout, QString& variant);
};

// Installs a probe (not owned; null restores the system one) and returns the previous one.
TKeyboardLayoutProbe* SetKeyboardLayoutProbe(TKeyboardLayoutProbe* probe);
TKeyboardLayoutProbe& KeyboardLayoutProbe();

// Catalogue code of the layout in use, or empty.
QString DetectWindowsKeyboardLayout();

// Pieces of the XKB readers, kept apart so that they can be checked without a display.
// The _XKB_RULES_NAMES property (rules, model, layouts, variants, options, each ended by a NUL):
// the layout and variant of the given group of the comma-separated lists.
bool XkbRulesNamesLayout(const QByteArray& property, int group, QString& layout, QString& variant);
// XKBLAYOUT and XKBVARIANT of a keyboard configuration file (shell assignments): the first of each.
bool XkbDefaultKeyboardLayout(const QByteArray& fileText, QString& layout, QString& variant);

// The help text's caption and text (Spanish source texts) and the viewer that shows them.
QString KeyboardCompatHelpCaption();
QString KeyboardCompatHelpText();
void ShowKeyboardCompatHelp();
