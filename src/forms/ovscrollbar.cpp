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

// The picture is copied pixel for pixel only where the bar starts on a whole device pixel at the
// scale the picture was drawn at.
bool copiesExactly(const QTransform& t, qreal dpr) {
    return t.type() <= QTransform::TxScale && qFuzzyCompare(t.m11(), dpr) && qFuzzyCompare(t.m22(), dpr) &&
           t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
}

} // namespace

TOvCachedScrollBar::TOvCachedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

bool TOvCachedScrollBar::atRest() const {
    return !FPressed && !isSliderDown() && !underMouse() && drawsFromOptionAlone(style());
}

bool TOvCachedScrollBar::sameLook(const QStyleOptionSlider& o, qreal dpr) const {
    const QStyleOptionSlider& c = FLook;
    return !FPicture.isNull() && FDpr == dpr && FStyle == style() && c.rect == o.rect && c.state == o.state &&
           c.direction == o.direction && c.palette.cacheKey() == o.palette.cacheKey() &&
           c.orientation == o.orientation && c.minimum == o.minimum && c.maximum == o.maximum &&
           c.sliderPosition == o.sliderPosition && c.sliderValue == o.sliderValue &&
           c.singleStep == o.singleStep && c.pageStep == o.pageStep && c.upsideDown == o.upsideDown &&
           c.subControls == o.subControls && c.activeSubControls == o.activeSubControls;
}

void TOvCachedScrollBar::paintEvent(QPaintEvent* e) {
    if (!atRest()) {
        FPicture = QPixmap();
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
    if (!sameLook(opt, dpr)) {
        QPixmap picture((QSizeF(size()) * dpr).toSize());
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter pp(&picture);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &pp, this);
        pp.end();
        FPicture = picture;
        FLook = opt;
        FDpr = dpr;
        FStyle = style();
        ++FRestDraws;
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
