// The busy-command guard: one command per window, no input meanwhile, the pulse, the wait, and a
// window that goes away during the work.
#include "forms/ubusy.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Stands in for the vault: the two members AttachPulse uses.
struct FakeVault {
    std::function<void()> pulse;
    const std::function<void()>& OnBusyPulse() const { return pulse; }
    void SetOnBusyPulse(std::function<void()> p) { pulse = std::move(p); }
};

struct Window {
    QWidget w;
    QPushButton* button;
    QLineEdit* edit;
    int clicks = 0, shortcuts = 0;
    Window() {
        auto* lay = new QVBoxLayout(&w);
        button = new QPushButton(QStringLiteral("Eliminar"), &w);
        edit = new QLineEdit(&w);
        lay->addWidget(button);
        lay->addWidget(edit);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        auto* sc = new QShortcut(QKeySequence(QStringLiteral("Ctrl+D")), &w);
        QObject::connect(sc, &QShortcut::activated, [this] { ++shortcuts; });
        w.show();
        QApplication::setActiveWindow(&w);
        edit->setFocus();
    }
    void use() {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(edit, QStringLiteral("x"));
        QTest::keyClick(edit, Qt::Key_D, Qt::ControlModifier);
        w.close();
    }
};

TEST(BusyCommand, OneCommandPerWindowAndNoInputMeanwhile) {
    Window win;
    {
        TOvBusyCommand busy(win.button); // any widget of the window stands for it
        ASSERT_TRUE(busy.Started());
        EXPECT_TRUE(TOvBusyCommand::IsBusy(&win.w));
        TOvBusyCommand second(&win.w);
        EXPECT_FALSE(second.Started());
        EXPECT_FALSE(second.RunWait(
            "", "", [] {}, false));
        second.End(); // ending a guard that did not start leaves the running one alone
        EXPECT_TRUE(TOvBusyCommand::IsBusy(&win.w));

        win.use();
        EXPECT_EQ(win.clicks, 0);
        EXPECT_EQ(win.shortcuts, 0);
        EXPECT_TRUE(win.edit->text().isEmpty());
        EXPECT_TRUE(win.w.isVisible());

        // Another window keeps working.
        Window other;
        other.use();
        EXPECT_EQ(other.clicks, 1);
        EXPECT_EQ(other.shortcuts, 1);
        EXPECT_FALSE(other.w.isVisible());
    }
    EXPECT_FALSE(TOvBusyCommand::IsBusy(&win.w));
    QApplication::setActiveWindow(&win.w);
    win.edit->setFocus();
    win.use();
    EXPECT_EQ(win.clicks, 1);
    EXPECT_EQ(win.shortcuts, 1);
    EXPECT_EQ(win.edit->text(), QStringLiteral("x"));
    EXPECT_FALSE(win.w.isVisible());
    TOvBusyCommand again(&win.w);
    EXPECT_TRUE(again.Started());
}

TEST(BusyCommand, BusyWindowAndVaultPulse) {
    Window win;
    FakeVault vault;
    int previousPulses = 0;
    vault.SetOnBusyPulse([&] { ++previousPulses; });
    QPointer<TFormProgressIndeterminado> shown;
    {
        TOvBusyCommand busy(&win.w);
        busy.ShowBusy(QStringLiteral("Eliminar grupo"), QStringLiteral("Eliminando…"));
        shown = busy.BusyWindow();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->parentWidget(), &win.w);
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("Eliminar grupo"));
        EXPECT_FALSE(shown->btnCancel->isVisible());
        busy.AttachPulse(vault);

        // The pulse processes events at most once every 40 ms, however often the vault calls it.
        int ran = 0;
        auto post = [&] {
            QMetaObject::invokeMethod(
                qApp, [&] { ++ran; }, Qt::QueuedConnection);
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
        post();
        vault.pulse();
        EXPECT_EQ(ran, 1);
        post();
        vault.pulse();
        EXPECT_EQ(ran, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
        vault.pulse();
        EXPECT_EQ(ran, 2);
        EXPECT_EQ(previousPulses, 0);
    }
    // The end closes the busy window and gives the vault its previous pulse back.
    EXPECT_TRUE(shown.isNull());
    ASSERT_TRUE(vault.pulse);
    vault.pulse();
    EXPECT_EQ(previousPulses, 1);
}

TEST(BusyCommand, TheWindowGoingDuringTheWorkIsNoticed) {
    FakeVault vault;
    auto* win = new Window;
    TOvBusyCommand busy(&win->w);
    busy.ShowBusy(QStringLiteral("Eliminar"), QStringLiteral("Eliminando…"));
    busy.AttachPulse(vault);
    QTimer::singleShot(0, [win] { delete win; });
    std::this_thread::sleep_for(std::chrono::milliseconds(45));
    vault.pulse(); // the vault's work pulses; the window is freed meanwhile
    EXPECT_FALSE(busy.OwnerAlive());
    EXPECT_EQ(busy.BusyWindow(), nullptr);
    busy.End();
    EXPECT_FALSE(vault.pulse);

    // The same during work on a worker thread: a wait that lost its window reports false.
    auto* win2 = new Window;
    TOvBusyCommand busy2(&win2->w);
    std::atomic<bool> gone{false};
    QTimer::singleShot(10, [&] {
        delete win2;
        gone = true;
    });
    const bool ok = busy2.RunWait(
        QString(), QStringLiteral("Sondeando"),
        [&] {
            while (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        true);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(busy2.OwnerAlive());
}

} // namespace
