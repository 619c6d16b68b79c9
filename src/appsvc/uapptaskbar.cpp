/*
 * Finds a usable application icon and sets windows up for the taskbar. LoadApplicationIcon tries
 * compiled-in resources, then files beside the executable, and makes the first valid icon the
 * application's icon; AssignFormAppIcon copies that icon to a form, loading it first when it is
 * not valid. PrepareFormTaskBar turns a form into a parentless normal window, while
 * PrepareOwnedDialog reparents a dialog to its owner's window, creates its native window and binds
 * the two through OvBindOwnedDialog. ReaffirmOwnedDialog repeats that binding later. The
 * application's window icon is the only shared state.
 */
#include "appsvc/uapptaskbar.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QWindow>

namespace {
const QString C_RES_FOLDER = QStringLiteral(":/resources/app");

Qt::WindowFlags withType(Qt::WindowFlags flags, Qt::WindowType type) {
    // Replaces only the window-type bits and keeps every hint: a Qt::Dialog with a close hint
    // becomes a Qt::Window with that hint.
    return (flags & ~Qt::WindowType_Mask) | type;
}
} // namespace

bool IconLooksValid(const QIcon& icon) {
    if (icon.isNull()) return false;
    const QList<QSize> sizes = icon.availableSizes();
    // An icon that reports no sizes, such as a scalable one, counts as valid when it renders at
    // 32×32.
    if (sizes.isEmpty()) return !icon.pixmap(32, 32).isNull();
    for (const QSize& s : sizes)
        if (s.width() > 0 && s.height() > 0) return true;
    return false;
}

bool AssignIfValid(QIcon* dest, const QIcon& src) {
    if (!dest) return false;
    // An invalid src leaves *dest untouched, so the result says whether the earlier icon is
    // usable.
    if (IconLooksValid(src)) *dest = src;
    return IconLooksValid(*dest);
}

bool TryLoadIconFromFile(const QString& path, QIcon& icon) {
    // When the file exists, icon is overwritten even if the result is false.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    icon = QIcon(path);
    return IconLooksValid(icon);
}

bool TryLoadIconFromResource(const QString& name, QIcon& icon) {
    QIcon found;
    const QDir dir(C_RES_FOLDER);
    // Matches "name-*.png", "name.png" and "name.ico"; every match goes into one icon so Qt can
    // pick a size. icon changes only on success.
    const QStringList files = dir.entryList(
        {name + QStringLiteral("-*.png"), name + QStringLiteral(".png"), name + QStringLiteral(".ico")},
        QDir::Files);
    for (const QString& f : files)
        found.addFile(dir.filePath(f));
    if (!IconLooksValid(found)) return false;
    icon = found;
    return true;
}

bool TryLoadIconFromPeMainIcon(QIcon& icon) {
    return TryLoadIconFromResource(QStringLiteral("MAINICON"), icon);
}

void LoadApplicationIcon(const QString& fileName) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    // Desktops find the taskbar icon of our windows through the desktop entry of this name.
    QGuiApplication::setDesktopFileName(QLatin1String(C_APP_DESKTOP_FILE));
    // Only the name part of fileName is used, so any folder in it is ignored.
    QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty()) name = QLatin1String(C_APP_ICON_FILE);
    const QString exeDir = QCoreApplication::applicationDirPath();
    QIcon icon;
    const bool found = TryLoadIconFromResource(QLatin1String(C_APP_ICON_RESOURCE), icon) ||
                       TryLoadIconFromResource(QStringLiteral("icono_app"), icon) ||
                       TryLoadIconFromFile(QDir(exeDir).filePath(name), icon) ||
                       TryLoadIconFromFile(QDir::cleanPath(exeDir + QStringLiteral("/../") + name), icon) ||
                       TryLoadIconFromPeMainIcon(icon);
    if (found) QGuiApplication::setWindowIcon(icon);
}

void AssignFormAppIcon(QWidget* form) {
    if (!form) return;
    // When no source gives an icon, each call tries loading again.
    if (!IconLooksValid(QGuiApplication::windowIcon())) LoadApplicationIcon(QLatin1String(C_APP_ICON_FILE));
    const QIcon icon = QGuiApplication::windowIcon();
    if (IconLooksValid(icon)) form->setWindowIcon(icon);
}

void PrepareFormTaskBar(QWidget* form) {
    if (!form) return;
    // A parentless window of the normal kind: dialogs and owned windows are kept off the taskbar
    // by the window manager.
    Qt::WindowFlags flags = withType(form->windowFlags(), Qt::Window);
    // A customized frame gets a minimize button so the window can be minimised to its taskbar
    // entry.
    if (flags & Qt::CustomizeWindowHint) flags |= Qt::WindowMinimizeButtonHint;
    // Reparenting hides the widget, so it is done only when the parent or flags actually change.
    if (form->parentWidget() || flags != form->windowFlags()) form->setParent(nullptr, flags);
    AssignFormAppIcon(form);
}

void OvBindOwnedDialog(QWidget* dialog, QWidget* parent) {
    if (!dialog || !parent) return;
    QWindow* own = dialog->windowHandle();
    QWindow* owner = parent->window()->windowHandle();
    if (!own || !owner) return;
    own->setTransientParent(owner);
}

void PrepareOwnedDialog(QDialog* dialog, QWidget* parent) {
    if (!dialog) return;
    // Without a parent, the active window becomes the owner; the dialog never owns itself.
    QWidget* owner = parent ? parent->window() : QApplication::activeWindow();
    if (owner == dialog) owner = nullptr;
    const Qt::WindowFlags flags = withType(dialog->windowFlags(), Qt::Dialog);
    if (dialog->parentWidget() != owner || flags != dialog->windowFlags()) dialog->setParent(owner, flags);
    AssignFormAppIcon(dialog);
    dialog->winId(); // the native window now, so that it can be bound at once
    OvBindOwnedDialog(dialog, owner);
}

void ReaffirmOwnedDialog(QDialog* dialog) {
    if (!dialog) return;
    QWidget* owner = dialog->parentWidget();
    // Nothing when there is no parent or the parent's window is the dialog itself.
    if (!owner || owner->window() == dialog) return;
    OvBindOwnedDialog(dialog, owner);
}
