// Application icon chain and taskbar rules of top-level windows and owned dialogs.
#include "appsvc/uapptaskbar.h"

#include "common/testutil.h"
#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Checks the icon helpers and the taskbar rules for windows. LoadApplicationIcon falls back to the
// compiled-in icon when the named file is missing, and the loaders reject empty, missing or
// unreadable sources. PrepareFormTaskBar turns a widget into a parentless top-level window, while
// PrepareOwnedDialog keeps a dialog parented and transient to its owner window.
TEST(AppTaskbar, CompiledInIconComesFirstInEverySize) {
    QGuiApplication::setWindowIcon(QIcon());
    LoadApplicationIcon(QStringLiteral("does-not-exist.ico"));
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_TRUE(IconLooksValid(icon));
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(s, s))) << s;
    // The desktop file name must match the Icon entry of the shipped .desktop file.
    EXPECT_EQ(QGuiApplication::desktopFileName(), "zandormanager");
    // The desktop entry that names it is valid and points at the same icon name.
    const QByteArray entry =
        zmtest::readAll(QStringLiteral(ZM_SOURCE_DIR) + "/resources/app/zandormanager.desktop");
    EXPECT_TRUE(entry.contains("\nIcon=zandormanager\n"));
    EXPECT_TRUE(entry.contains("\nExec=zandormanager %f\n"));
}

TEST(AppTaskbar, IconHelpers) {
    EXPECT_FALSE(IconLooksValid(QIcon()));
    QIcon dest;
    EXPECT_FALSE(AssignIfValid(&dest, QIcon()));
    EXPECT_FALSE(AssignIfValid(nullptr, QGuiApplication::windowIcon()));
    QIcon res;
    ASSERT_TRUE(TryLoadIconFromResource("zandormanager", res));
    EXPECT_TRUE(AssignIfValid(&dest, res));
    EXPECT_TRUE(AssignIfValid(&dest, QIcon())); // an invalid source leaves a valid destination
    // An unknown resource name fails.
    EXPECT_FALSE(TryLoadIconFromResource("icono_app", res));

    QTemporaryDir dir;
    QIcon f;
    EXPECT_FALSE(TryLoadIconFromFile(dir.filePath("none.ico"), f));
    ASSERT_TRUE(zmtest::writeAll(dir.filePath("bad.ico"), "not an icon"));
    EXPECT_FALSE(TryLoadIconFromFile(dir.filePath("bad.ico"), f));
    ASSERT_TRUE(QFile::copy(":/resources/app/zandormanager-32.png", dir.filePath("ok.png")));
    EXPECT_TRUE(TryLoadIconFromFile(dir.filePath("ok.png"), f));
}

TEST(AppTaskbar, TopLevelWindowsAndOwnedDialogs) {
    // Null arguments must simply return.
    PrepareFormTaskBar(nullptr);
    PrepareOwnedDialog(nullptr, nullptr);
    ReaffirmOwnedDialog(nullptr);

    QWidget holder;
    auto* main = new QDialog(&holder); // made with a parent, still gets its own entry
    PrepareFormTaskBar(main);
    // Detached from holder, so it gets its own taskbar entry.
    EXPECT_EQ(main->parentWidget(), nullptr);
    EXPECT_EQ(main->windowType(), Qt::Window);
    EXPECT_EQ(main->windowIcon().cacheKey(), QGuiApplication::windowIcon().cacheKey());
    main->show();

    auto* dlg = new QDialog; // owned by main from here on
    PrepareOwnedDialog(dlg, main);
    EXPECT_EQ(dlg->parentWidget(), main);
    EXPECT_EQ(dlg->windowType(), Qt::Dialog);
    EXPECT_FALSE(dlg->windowIcon().isNull());
    ASSERT_NE(dlg->windowHandle(), nullptr);
    // Transient to main, so the window system keeps it above its owner.
    EXPECT_EQ(dlg->windowHandle()->transientParent(), main->windowHandle());
    dlg->show();
    dlg->hide();
    dlg->show();
    // The owner still holds after a hide and show cycle.
    ReaffirmOwnedDialog(dlg);
    EXPECT_EQ(dlg->windowHandle()->transientParent(), main->windowHandle());
    dlg->hide();
    // Deleting main also deletes dlg, its child.
    delete main;
}

} // namespace
