// The scroll bar that keeps a picture of its resting look: it must look exactly as a plain scroll
// bar in every state, and draw again only when its look changed.
#include "forms/ovscrollbar.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    Qt::Orientation orientation;
    QSize size;
    int minimum, maximum, value, pageStep;
    bool enabled;
    bool dark;
    Qt::LayoutDirection direction;
};

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    return p;
}

void setUp(QScrollBar& b, const Case& c) {
    b.setRange(c.minimum, c.maximum);
    b.setPageStep(c.pageStep);
    b.setValue(c.value);
    b.setEnabled(c.enabled);
    b.setLayoutDirection(c.direction);
    if (c.dark) b.setPalette(darkPalette());
    b.setGeometry(QRect(QPoint(3, 5), c.size));
}

// The bar as the window shows it: over the window's own background.
QImage picture(QWidget& bar) {
    return bar.parentWidget()
        ->grab(bar.geometry())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(CachedScrollBar, LooksExactlyAsAPlainScrollBar) {
    ASSERT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const Case cases[] = {
        {"horizontal, at the start", Qt::Horizontal, {754, 14}, 0, 170, 0, 754, true, false, Qt::LeftToRight},
        {"horizontal, at the end", Qt::Horizontal, {754, 14}, 0, 170, 170, 754, true, false, Qt::LeftToRight},
        {"horizontal, mirrored", Qt::Horizontal, {300, 16}, 0, 500, 99, 300, true, false, Qt::RightToLeft},
        {"vertical, long range", Qt::Vertical, {14, 398}, 0, 10011, 494, 10, true, false, Qt::LeftToRight},
        {"vertical, short range", Qt::Vertical, {15, 151}, 0, 3, 1, 10, true, false, Qt::LeftToRight},
        {"vertical, disabled", Qt::Vertical, {14, 200}, 0, 100, 50, 10, false, false, Qt::LeftToRight},
        {"vertical, dark palette", Qt::Vertical, {14, 398}, 0, 900, 300, 10, true, true, Qt::LeftToRight},
        {"horizontal, dark palette", Qt::Horizontal, {500, 14}, 0, 90, 45, 500, true, true, Qt::LeftToRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(800, 420);
        // Each in a window of its own, so that neither shows through the other.
        QWidget other;
        other.resize(800, 420);
        QScrollBar plain(c.orientation, &other);
        TOvCachedScrollBar cached(c.orientation, &window);
        setUp(plain, c);
        setUp(cached, c);
        window.show();
        other.show();
        const QImage expected = picture(plain);
        EXPECT_EQ(picture(cached), expected);
        // Copied from its picture the second time, still the same.
        EXPECT_EQ(picture(cached), expected);
        EXPECT_EQ(cached.PictureDraws(), 1);
        // The slider moves over the same groove: every position looks as the plain bar's.
        const int step = std::max(1, (c.maximum - c.minimum) / 7);
        for (int v = c.minimum; v <= c.maximum + step; v += step) {
            plain.setValue(v);
            cached.setValue(v);
            EXPECT_EQ(picture(cached), picture(plain)) << "value " << v;
        }
        EXPECT_EQ(cached.GrooveDraws(), 1);
    }
}

TEST(CachedScrollBar, DrawsAgainOnlyWhenItsLookChanged) {
    QWidget window, other;
    window.resize(400, 400);
    other.resize(400, 400);
    QScrollBar plain(Qt::Vertical, &other);
    TOvCachedScrollBar cached(Qt::Vertical, &window);
    // A sibling above each bar, so that raising the bar changes the stacking.
    QWidget above(&window), aboveOther(&other);
    above.setGeometry(200, 10, 20, 20);
    aboveOther.setGeometry(200, 10, 20, 20);
    for (QScrollBar* b : {static_cast<QScrollBar*>(&plain), static_cast<QScrollBar*>(&cached)}) {
        b->setRange(0, 1000);
        b->setPageStep(10);
        b->setGeometry(10, 10, 14, 300);
    }
    window.show();
    other.show();
    const auto same = [&] { return picture(cached) == picture(plain); };
    ASSERT_TRUE(same());
    ASSERT_EQ(cached.PictureDraws(), 1);
    ASSERT_EQ(cached.GrooveDraws(), 1);

    // Raised above its sibling (what a scroll area does at each layout): a copy.
    cached.raise();
    plain.raise();
    EXPECT_TRUE(same());
    EXPECT_EQ(cached.PictureDraws(), 1);

    struct Step {
        const char* name;
        std::function<void(QScrollBar&)> change;
        bool drawsGroove; // else only the slider and the arrows are drawn over the kept groove
    } steps[] = {
        {"moved", [](QScrollBar& b) { b.setValue(500); }, false},
        {"range grown (a group opened)", [](QScrollBar& b) { b.setMaximum(1500); }, false},
        {"range shrunk", [](QScrollBar& b) { b.setMaximum(900); }, false},
        {"at the start", [](QScrollBar& b) { b.setValue(0); }, false},
        {"at the end", [](QScrollBar& b) { b.setValue(900); }, false},
        {"resized", [](QScrollBar& b) { b.resize(14, 280); }, true},
        {"disabled", [](QScrollBar& b) { b.setEnabled(false); }, true},
        {"new palette", [](QScrollBar& b) { b.setPalette(darkPalette()); }, true},
    };
    int pictures = 1, grooves = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(plain);
        s.change(cached);
        EXPECT_TRUE(same());
        EXPECT_EQ(cached.PictureDraws(), ++pictures);
        if (s.drawsGroove) ++grooves;
        EXPECT_EQ(cached.GrooveDraws(), grooves);
    }

    // Under the pointer it paints as a plain bar does (the style shows the hover), without a picture.
    plain.setAttribute(Qt::WA_UnderMouse, true);
    cached.setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_TRUE(same());
    EXPECT_EQ(cached.PictureDraws(), pictures);
    plain.setAttribute(Qt::WA_UnderMouse, false);
    cached.setAttribute(Qt::WA_UnderMouse, false);
    EXPECT_TRUE(same());
    EXPECT_EQ(cached.PictureDraws(), pictures + 1);
    EXPECT_EQ(cached.GrooveDraws(), grooves + 1);
}
