#include "forms/ovindicators.h"

#include "forms/ovcolours.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <tuple>

namespace {

// How far what `style` draws for an unticked `indicator` in group `g` of `drawWith` stands out from
// `window`, the colour around it: the contrast of its strongest pixel (the outline where the box
// has one, its fill where that differs from the window).
double drawnContrast(const QStyle* style, QStyle::PrimitiveElement indicator, const QPalette& drawWith,
                     QPalette::ColorGroup g, const QColor& window) {
    const bool radio = indicator == QStyle::PE_IndicatorRadioButton;
    QStyleOptionButton opt;
    opt.palette = drawWith;
    opt.palette.setCurrentColorGroup(g);
    opt.state = QStyle::State_Off;
    if (g != QPalette::Disabled) opt.state |= QStyle::State_Enabled;
    if (g == QPalette::Active) opt.state |= QStyle::State_Active;
    const int w = style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
    const int h =
        style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight);
    if (w <= 0 || h <= 0) return 21;
    opt.rect = QRect(1, 1, w, h);
    QImage img(w + 2, h + 2, QImage::Format_RGB32);
    img.fill(window);
    QPainter p(&img);
    style->drawPrimitive(indicator, &opt, &p, nullptr);
    p.end();
    return OvStrongestContrast(img, window);
}

// The window colour, moved towards `towards` in steps, that draws the indicator with at least
// `wanted`, or the best one short of it; invalid when no step draws it better than `reached`.
QColor movedWindow(const QStyle* style, QStyle::PrimitiveElement indicator, const QPalette& pal,
                   QPalette::ColorGroup g, const QColor& towards, double wanted, double& reached) {
    constexpr int kSteps = 32;
    const QColor window = pal.color(g, QPalette::Window);
    QColor best;
    for (int step = 1; step <= kSteps && reached < wanted; ++step) {
        QPalette trial = pal;
        const QColor candidate = OvMix(window, towards, double(step) / kSteps);
        trial.setColor(g, QPalette::Window, candidate);
        const double c = drawnContrast(style, indicator, trial, g, window);
        if (c > reached) std::tie(best, reached) = std::pair{candidate, c};
    }
    return best;
}

// Keeps the class palettes of the two buttons in step with the application's palette and style.
// Qt drops class palettes when the application's palette changes, and a theme may set its own:
// whatever the class palette is when it is not the one set here is the one to start from. Should
// the one set here outlive a change of the application's palette, the new palette is.
class TIndicatorPalettes : public QObject {
public:
    explicit TIndicatorPalettes(QObject* parent) : QObject(parent) {}

    void Refresh() {
        if (FBusy) return; // setting a class palette announces an application palette change
        FBusy = true;
        refresh(FCheckBox);
        refresh(FRadio);
        FBusy = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Before a new button resolves its palette too: a theme may have reset the class palettes
        // without changing the application's.
        if ((event->type() == QEvent::ApplicationPaletteChange && watched == qApp) ||
            (event->type() == QEvent::Polish &&
             (qobject_cast<QCheckBox*>(watched) || qobject_cast<QRadioButton*>(watched))))
            Refresh();
        return false;
    }

private:
    struct TClass {
        const char* Name;
        QStyle::PrimitiveElement Indicator;
        bool Known = false;
        const QStyle* Style = nullptr;
        QPalette App, From, Set;
    };

    static void refresh(TClass& c) {
        const QStyle* style = QApplication::style();
        const QPalette app = QApplication::palette();
        const QPalette current = QApplication::palette(c.Name);
        const bool ours = c.Known && current == c.Set;
        const bool sameApp = c.Known && app == c.App;
        if (ours && sameApp && style == c.Style) return;
        const QPalette from = !ours ? current : sameApp ? c.From : app;
        const QPalette wanted = OvIndicatorPalette(from, style, c.Indicator);
        if (!(wanted == current)) QApplication::setPalette(wanted, c.Name);
        // As stored: the style may have polished it.
        c.Set = QApplication::palette(c.Name);
        c.App = app;
        c.From = from;
        c.Style = style;
        c.Known = true;
    }

    bool FBusy = false;
    TClass FCheckBox{"QCheckBox", QStyle::PE_IndicatorCheckBox};
    TClass FRadio{"QRadioButton", QStyle::PE_IndicatorRadioButton};
};

} // namespace

QPalette OvIndicatorPalette(const QPalette& pal, const QStyle* style, QStyle::PrimitiveElement indicator) {
    QPalette out = pal;
    if (!style) return out;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor window = pal.color(g, QPalette::Window);
        double reached = drawnContrast(style, indicator, pal, g, window);
        if (reached >= C_OV_MIN_GLYPH_CONTRAST) continue;
        // A disabled box needs only to show that it is there.
        const double wanted = g == QPalette::Disabled ? C_OV_MIN_GLYPH_CONTRAST : C_OV_MIN_TEXT_CONTRAST;
        // First towards the end (white or black) that stands out most from the window: Fusion
        // shades its outline darker than the window, but another style may go the other way.
        const bool lighter = OvContrastRatio(Qt::white, window) >= OvContrastRatio(Qt::black, window);
        QColor moved =
            movedWindow(style, indicator, pal, g, lighter ? Qt::white : Qt::black, wanted, reached);
        if (reached < wanted) {
            const QColor other =
                movedWindow(style, indicator, pal, g, lighter ? Qt::black : Qt::white, wanted, reached);
            if (other.isValid()) moved = other;
        }
        if (moved.isValid()) out.setColor(g, QPalette::Window, moved);
    }
    return out;
}

void OvInstallIndicatorPalettes() {
    static QPointer<TIndicatorPalettes> installed;
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    installed = new TIndicatorPalettes(qApp);
    qApp->installEventFilter(installed);
    installed->Refresh();
}
