#include "forms/ovscrollbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <cmath>

namespace {

// Styles that draw a scroll bar from its option alone (no animation of their own).
bool drawsFromOptionAlone(const QStyle* style) {
    const QString name = style ? style->name() : QString();
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

bool whole(qreal v) {
    return v == std::round(v);
}

// A picture looks exactly as the style's own drawing only at a whole scale (under a fractional one
// the style rounds its arrows and edges differently in a picture) where the bar starts on a whole
// device pixel at the scale the picture was drawn at.
bool copiesExactly(const QTransform& t, qreal dpr) {
    return whole(dpr) && t.type() <= QTransform::TxScale && qFuzzyCompare(t.m11(), dpr) &&
           qFuzzyCompare(t.m22(), dpr) && whole(t.dx()) && whole(t.dy());
}

bool sameRangeAndPosition(const QStyleOptionSlider& a, const QStyleOptionSlider& b) {
    return a.minimum == b.minimum && a.maximum == b.maximum && a.sliderPosition == b.sliderPosition &&
           a.sliderValue == b.sliderValue && a.singleStep == b.singleStep && a.pageStep == b.pageStep;
}

// The parts the style draws before the slider; the slider and the arrow buttons, which the
// slider meets at the ends, come after them.
const QStyle::SubControls kGroove = QStyle::SubControls(QStyle::SC_ScrollBarGroove) |
                                    QStyle::SC_ScrollBarAddPage | QStyle::SC_ScrollBarSubPage;

} // namespace

TOvCachedScrollBar::TOvCachedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

bool TOvCachedScrollBar::atRest() const {
    return !FPressed && !isSliderDown() && !underMouse() && drawsFromOptionAlone(style());
}

bool TOvCachedScrollBar::sameFrame(const QStyleOptionSlider& a, const QStyleOptionSlider& b,
                                   qreal dpr) const {
    return FDpr == dpr && FStyle == style() && a.rect == b.rect && a.state == b.state &&
           a.direction == b.direction && a.palette.cacheKey() == b.palette.cacheKey() &&
           a.orientation == b.orientation && a.upsideDown == b.upsideDown &&
           (a.minimum == a.maximum) == (b.minimum == b.maximum);
}

QPixmap TOvCachedScrollBar::blankPicture(qreal dpr) const {
    QPixmap picture((QSizeF(size()) * dpr).toSize());
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    return picture;
}

void TOvCachedScrollBar::paintEvent(QPaintEvent* e) {
    if (!atRest()) {
        FPicture = FGroove = QPixmap();
        QScrollBar::paintEvent(e);
        return;
    }
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    if (!copiesExactly(p.deviceTransform(), dpr)) {
        p.end();
        QScrollBar::paintEvent(e);
        return;
    }
    // What QScrollBar paints with nothing hovered or pressed.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    const bool sameLook =
        !FPicture.isNull() && sameFrame(FPictureLook, opt, dpr) && sameRangeAndPosition(FPictureLook, opt);
    if (!sameLook) {
        if (FGroove.isNull() || !sameFrame(FGrooveLook, opt, dpr)) {
            FDpr = dpr;
            FStyle = style();
            QStyleOptionSlider groove = opt;
            groove.subControls = kGroove;
            FGroove = blankPicture(dpr);
            QPainter gp(&FGroove);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &groove, &gp, this);
            FGrooveLook = opt;
            ++FGrooveDraws;
        }
        QStyleOptionSlider rest = opt;
        rest.subControls = QStyle::SubControls(QStyle::SC_All) & ~kGroove;
        FPicture = blankPicture(dpr);
        QPainter pp(&FPicture);
        pp.drawPixmap(0, 0, FGroove);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &rest, &pp, this);
        FPictureLook = opt;
        ++FPictureDraws;
    }
    p.drawPixmap(0, 0, FPicture);
}

void TOvCachedScrollBar::mousePressEvent(QMouseEvent* e) {
    FPressed = true;
    QScrollBar::mousePressEvent(e);
}

void TOvCachedScrollBar::mouseReleaseEvent(QMouseEvent* e) {
    QScrollBar::mouseReleaseEvent(e);
    FPressed = false;
    update();
}
