#pragma once
// The application icon and which windows have a taskbar entry of their own. The program has no
// main form on the taskbar: the vault start form and the main window each get an entry with the
// application icon (PrepareFormTaskBar); a dialog that must never have one is tied to the window
// that owns it (PrepareOwnedDialog), so the desktop keeps it above that window and off the taskbar.
//
// The icon is compiled in (resources/app/zandormanager-<size>.png, the named resource
// "zandormanager"); files beside the executable come after it, and nothing is ever read from the
// working folder. On Linux desktops the taskbar also finds the icon through the desktop entry
// "zandormanager.desktop", which LoadApplicationIcon names.
#include <QIcon>
#include <QString>

class QDialog;
class QWidget;

inline constexpr const char* C_APP_ICON_RESOURCE = "zandormanager";
inline constexpr const char* C_APP_ICON_FILE = "zandormanager.ico";
inline constexpr const char* C_APP_DESKTOP_FILE = "zandormanager";

// The icon is not null and has a size above zero.
bool IconLooksValid(const QIcon& icon);
// Assigns src to *dest when dest exists and src is valid; whether *dest is then valid.
bool AssignIfValid(QIcon* dest, const QIcon& src);
// Loads an icon file when it exists; whether it gave a valid icon.
bool TryLoadIconFromFile(const QString& path, QIcon& icon);
// The compiled-in icon of that name (every size registered for it).
bool TryLoadIconFromResource(const QString& name, QIcon& icon);
// The executable's main icon resource "MAINICON", when the build registered one.
bool TryLoadIconFromPeMainIcon(QIcon& icon);

// Sets the application's icon from the first source that gives a valid one: the compiled-in
// "zandormanager", then "icono_app", then the file (name part of fileName, "zandormanager.ico"
// when empty) in the executable's folder, in the folder above it, then "MAINICON". Otherwise the
// icon stays as it was. Does nothing without a GUI application.
void LoadApplicationIcon(const QString& fileName = QLatin1String(C_APP_ICON_FILE));
// Gives the form the application icon (loading it first when there is none yet). Null: nothing.
void AssignFormAppIcon(QWidget* form);
// A top-level window with a taskbar entry of its own and the application icon. Call it before the
// window is first shown. Null: nothing.
void PrepareFormTaskBar(QWidget* form);
// A dialog owned by parent's window (the active window when parent is null): no taskbar entry, kept
// above its owner, with the application icon. Null dialog: nothing.
void PrepareOwnedDialog(QDialog* dialog, QWidget* parent);
// Binds the dialog's window to its parent's window again (after it was hidden and shown).
void ReaffirmOwnedDialog(QDialog* dialog);
// Ties the dialog's native window to the parent's one; nothing unless both have one already.
void OvBindOwnedDialog(QWidget* dialog, QWidget* parent);
