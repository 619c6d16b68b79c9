// Progress windows: the bar's arithmetic, cancelling, and the worker wait.
#include "forms/ovdpiscale.h"
#include "forms/uerrorreport.h"
#include "forms/uerrorreport_form.h"
#include "forms/uprogress.h"
#include "forms/uprompt_script.h"
#include "forms_testlang.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

// Percentages truncate toward zero: 1 of 200 is 0.5 % and reads 0, while 1 of 10 reads 10. Done
// above max caps at 100, a negative done reads 0, and a max of 0 gives 0 rather than a division by
// zero.
TEST(ProgressBar, PercentOfItems) {
    const struct {
        qint64 done, max;
        int percent;
    } cases[] = {{0, 10, 0},    {1, 200, 0},   {1, 10, 10}, {5, 10, 50},
                 {10, 10, 100}, {11, 10, 100}, {-3, 10, 0}, {3, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(OvProgressPercentForItems(c.done, c.max), c.percent) << c.done << "/" << c.max;
}

// Pixel widths truncate: 50 % of 425 is 212.5 and gives 212, and 99 % is 420.75 and gives 420. Any
// nonzero percent still shows at least 2 pixels (1 % of 100 or of 50 gives 2), but never more than
// the track, so a 1-pixel track gives 1.
TEST(ProgressBar, FillWidth) {
    const struct {
        int percent, track, width;
    } cases[] = {{0, 425, 0},    {1, 425, 4},    {1, 100, 2},     {1, 50, 2},
                 {50, 425, 212}, {99, 425, 420}, {100, 425, 425}, {1, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(OvProgressFillWidth(c.percent, c.track), c.width) << c.percent << " " << c.track;
}

TEST(ProgressBar, DownloadedBytes) {
    // One byte of ten million is far below 1 %, yet reads 1, so the bar moves as soon as data
    // arrives.
    EXPECT_EQ(OvProgressBytesPercent(1, 10000000), 1);
    // The kilobyte figures truncate: 10,000,000 / 1024 is 9765.6 and shows 9765, and 1 byte shows
    // 0.
    EXPECT_EQ(OvProgressBytesText(1, 10000000), QStringLiteral("Descargando… 1 % (0 / 9765 KB)"));
    EXPECT_EQ(OvProgressBytesPercent(5000000, 10000000), 50);
    EXPECT_EQ(OvProgressBytesPercent(10000000, 10000000), 100);
    EXPECT_EQ(OvProgressBytesPercent(0, 10000000), 0);
    // Unknown total: one percent per 64 KiB, at least 1 once a byte came, never 100.
    EXPECT_EQ(OvProgressBytesPercent(200 * 1024, 0), 3);
    // With no known total the text gives only the bytes received so far (204,800 / 1024 = 200 KB)
    // and no total.
    EXPECT_EQ(OvProgressBytesText(200 * 1024, 0), QStringLiteral("Descargando… 3 % (200 KB)"));
    EXPECT_EQ(OvProgressBytesPercent(1, 0), 1);
    EXPECT_EQ(OvProgressBytesPercent(0, 0), 0);
    // 2^40 bytes at one percent per 65,536 bytes would be 16,777,216 %, so the cap at 99 keeps an
    // unknown-size download from ever looking finished.
    EXPECT_EQ(OvProgressBytesPercent(qint64(1) << 40, 0), 99);
    EXPECT_EQ(OvProgressBytesPercent(-5, 100), 0);
}

TEST(ProgressWindow, BarFollowsTheItemsAndTheCancelRules) {
    // Ten items with a cancel button. While shown, the form is the one OvActiveProgress reports.
    TFormProgress form(nullptr, "Exportando", "Preparando", true, 10);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.windowTitle(), "Exportando");
    EXPECT_EQ(form.lblStatus->text(), "Preparando");
    EXPECT_TRUE(form.btnCancel->isVisible());
    EXPECT_EQ(OvActiveProgress(), &form);
    // At zero progress the fill panel is hidden instead of drawn with zero width.
    form.SetProgress(0);
    EXPECT_FALSE(form.pnlFill->isVisible());
    form.SetProgress(5);
    EXPECT_EQ(form.Percent(), 50);
    EXPECT_EQ(form.pnlFill->width(), OvProgressFillWidth(50, form.pnlTrack->width()));
    // Eleven of ten is capped at 100 %, so the fill covers the whole track and no more.
    form.SetProgress(11);
    EXPECT_EQ(form.pnlFill->width(), form.pnlTrack->width());
    // Byte progress replaces the item count: 200 KiB with no total gives 3 % and also rewrites the
    // status label.
    form.SetProgressBytes(200 * 1024, 0);
    EXPECT_EQ(form.Percent(), 3);
    EXPECT_EQ(form.lblStatus->text(), QStringLiteral("Descargando… 3 % (200 KB)"));

    int cancels = 0;
    form.OnCancel = [&] { ++cancels; };
    form.btnCancel->click();
    // A second cancel after the button click does not run OnCancel again, so the callback count
    // stays at 1. The first cancel also hides the window.
    form.DoCancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(form.Cancelled());
    EXPECT_FALSE(form.isVisible());
}

TEST(ProgressWindow, WithoutCancelTheBottomBarShrinksAndEscDoesNothing) {
    TFormProgressIndeterminado form(nullptr, "", "Abriendo", false);
    form.show();
    QCoreApplication::processEvents();
    // With no cancel button, the bottom panel keeps only 8 design pixels, scaled for the screen's
    // DPI.
    EXPECT_EQ(form.pnlBottom->height(), OvScalePxFromDesign(8));
    EXPECT_FALSE(form.btnCancel->isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape is sent directly to the form. Without a cancel button it neither cancels nor closes.
    QApplication::sendEvent(&form, &esc);
    EXPECT_FALSE(form.Cancelled());
    EXPECT_TRUE(form.isVisible());
    // Closing the window by other means counts as a cancel.
    form.close();
    EXPECT_TRUE(form.Cancelled());
}

TEST(ProgressWindow, CancelFitsItsCaptionAndTheStatusReadsLikeOtherTexts) {
    // The test runs under German so the cancel caption is longer than in the default language.
    TScopedTestLanguage lang(QStringLiteral("de"));
    ASSERT_TRUE(lang.Active);
    TFormProgressIndeterminado busy(nullptr, "", "Eliminando…", true);
    TFormProgress bar(nullptr, "", "Realizando proceso", true, 10);
    for (TFormProgressBase* f :
         {static_cast<TFormProgressBase*>(&busy), static_cast<TFormProgressBase*>(&bar)}) {
        f->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(f->btnCancel->text(), QStringLiteral("Abbrechen"));
        // The caption is never cut: the button is at least as wide as the base forms make it.
        const int glyph = f->btnCancel->iconSize().width();
        // The needed width is the caption's text width plus the icon width plus the glyph margin,
        // the same sum the base forms use to size buttons.
        const int need = CaptionTextWidth(f->btnCancel, f->btnCancel->text()) + glyph + C_GLYPH_MARGIN;
        EXPECT_GE(f->btnCancel->width(), need);
        EXPECT_GE(f->btnCancel->width(), f->btnCancel->sizeHint().width());
        // The status label's font is never smaller than the application's default font.
        EXPECT_GE(QFontInfo(f->lblStatus->font()).pixelSize(), QFontInfo(QApplication::font()).pixelSize());
    }
    // The dial and its text share one centre line.
    const int dialMid = busy.paintAnim->mapTo(&busy, busy.paintAnim->rect().center()).y();
    const int textMid = busy.lblStatus->mapTo(&busy, busy.lblStatus->rect().center()).y();
    // The allowed gap of 2 pixels absorbs integer rounding of the two widgets' centres.
    EXPECT_LE(std::abs(dialMid - textMid), 2);
}

TEST(ProgressWindow, TheBarsRoundedEndsAreSmooth) {
    TFormProgress form(nullptr, "", "", false, 2);
    form.resize(600, 300);
    form.show();
    form.SetProgress(1);
    QCoreApplication::processEvents();
    // Drawn, not cut out by a mask (a mask has no antialiasing).
    EXPECT_TRUE(form.pnlTrack->mask().isEmpty());
    EXPECT_TRUE(form.pnlFill->mask().isEmpty());
    // The corner of the track blends into the window: some pixels lie between the two colours.
    const QImage img = form.grab(QRect(form.pnlTrack->mapTo(&form, QPoint(0, 0)), QSize(8, 8))).toImage();
    const QColor track = form.palette().color(QPalette::Dark), back = form.palette().color(QPalette::Window);
    int blended = 0;
    // Counts the pixels in the 8 x 8 corner that are neither the exact track colour nor the window
    // colour. A hard-edged corner would leave none.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c != track && c != back) ++blended;
        }
    EXPECT_GT(blended, 0);
}

TEST(ProgressWindow, DialTurnsEightDegreesPerTick) {
    TFormProgressIndeterminado form(nullptr, "", "", true);
    // The dial starts at -90 degrees.
    EXPECT_EQ(form.Angle(), -90);
    // 45 ticks of 8 degrees each add up to 360, so the angle wraps back to exactly -90.
    for (int i = 0; i < 45; ++i)
        form.TickAnimation();
    EXPECT_EQ(form.Angle(), -90); // one full turn in 45 ticks
    for (int i = 0; i < 45; ++i) {
        form.TickAnimation();
        // During a second turn the angle always stays in the range from -90 up to, but not
        // including, 270.
        EXPECT_LT(form.Angle(), 270);
        EXPECT_GE(form.Angle(), -90);
    }
    form.show();
    form.grab(); // paints the dial
    // Cancelling also stops the animation timer, so the dial does not keep ticking behind a closed
    // window.
    form.DoCancel();
    EXPECT_FALSE(form.tmrAnim->isActive());
}

TEST(ProgressWait, RunsTheWorkOnAnotherThreadWhileTheGuiRuns) {
    std::thread::id workerId;
    std::atomic<bool> guiTicked{false};
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { guiTicked = true; });
    tick.start(5);
    // The worker waits up to 500 x 10 ms for the GUI timer to fire. That can only happen if the
    // event loop keeps running while RunIndeterminateWait blocks its caller.
    const bool ok = RunIndeterminateWait(
        nullptr, "Abrir", "Leyendo",
        [&] {
            workerId = std::this_thread::get_id();
            // Returns once the GUI thread has shown that it keeps running.
            for (int i = 0; i < 500 && !guiTicked; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        },
        true);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(guiTicked);
    EXPECT_NE(workerId, std::this_thread::get_id());
    // Once the wait returns, no indeterminate window is registered as active.
    EXPECT_EQ(OvActiveIndeterminateProgress(), nullptr);
    // An empty work function makes the wait return false.
    EXPECT_FALSE(RunIndeterminateWait(nullptr, "", "", {}, true));
}

TEST(ProgressWait, CancelIsSeenByTheWorkAndMakesTheResultFalse) {
    std::atomic<bool> sawCancel{false};
    // After 30 ms, the timer clicks Cancel on whichever indeterminate window is active at that
    // moment.
    QTimer::singleShot(30, [] {
        if (auto* f = OvActiveIndeterminateProgress()) f->btnCancel->click();
    });
    // The worker polls IsProgressCancelled every 5 ms for up to 5 seconds. It then returns
    // normally, yet the cancel still makes the result false.
    const bool ok = RunIndeterminateWait(
        nullptr, "", "Sondeando",
        [&] {
            for (int i = 0; i < 1000 && !IsProgressCancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sawCancel = IsProgressCancelled();
            // The work completes normally after the cancel.
        },
        true);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(IsProgressCancelled()); // the window is gone
}

TEST(ProgressWait, AnExceptionInTheWorkReachesTheErrorReportOnTheGuiThread) {
    TOvScriptedPrompt prompt;
    std::thread::id reportThread;
    // The scripted answer records the thread the error dialog opens on and closes the report with
    // mrClose.
    prompt.AnswerDialog([&](QDialog* dlg) {
        reportThread = std::this_thread::get_id();
        auto* form = qobject_cast<TbtnFinalizar*>(dlg);
        EXPECT_NE(form, nullptr);
        if (form) EXPECT_TRUE(form->memoReport->toPlainText().contains("Detalle: fallo en el hilo"));
        return int(mrClose);
    });
    const bool ok = RunIndeterminateWait(
        nullptr, "", "", [] { throw std::runtime_error("fallo en el hilo"); }, false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reportThread, std::this_thread::get_id());
    ASSERT_EQ(prompt.Dialogs.size(), 1);
    EXPECT_EQ(prompt.Dialogs[0].ClassName, "TbtnFinalizar");
}

TEST(ProgressWait, TheOwnerGoingDuringTheWaitCountsAsCancelled) {
    // The owner is on the heap so the timer can delete it in the middle of the wait.
    auto* owner = new QWidget;
    owner->show();
    std::atomic<bool> ownerGone{false}, sawCancel{false};
    // The GUI stays interactive during the wait: something else frees the owner meanwhile.
    QTimer::singleShot(20, [&] {
        delete owner;
        ownerGone = true;
    });
    const bool ok = RunIndeterminateWait(
        owner, "", "Sondeando",
        [&] {
            // The worker first waits for the owner to be deleted. It then waits up to 1 second for
            // the deletion to show up as a cancel.
            for (int i = 0; i < 1000 && !ownerGone; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int i = 0; i < 200 && !IsProgressCancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sawCancel = IsProgressCancelled();
        },
        true);
    EXPECT_TRUE(ownerGone);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(IsProgressCancelled());
    EXPECT_EQ(OvActiveIndeterminateProgress(), nullptr);
}

TEST(ProgressWait, TheOwnerCanBeNeitherClosedNorUsedDuringTheWait) {
    QWidget owner;
    auto* button = new QPushButton(QStringLiteral("Eliminar"), &owner);
    int clicks = 0, nested = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    owner.show();
    std::atomic<bool> done{false};
    QTimer::singleShot(20, [&] {
        // The click, the Space key and the close request all arrive while the wait is running, and
        // all of them must be ignored.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        owner.close();
        // A second wait for the same window does not start.
        nested = RunIndeterminateWait(
                     &owner, "", "", [] {}, false)
                     ? 1
                     : -1;
        done = true;
    });
    const bool ok = RunIndeterminateWait(
        &owner, "", "Sondeando",
        [&] {
            for (int i = 0; i < 1000 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        true);
    // Nothing cancelled this wait, so it succeeds even though the owner was asked to close.
    EXPECT_TRUE(ok);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(nested, -1);
    EXPECT_TRUE(owner.isVisible());
    // Afterwards the window works again.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

} // namespace
