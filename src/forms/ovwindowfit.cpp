#include "forms/ovwindowfit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

std::optional<QRect> gWorkAreaOverride;

int depthBelow(const QWidget* w, const QWidget* top) {
    int d = 0;
    for (const QWidget* p = w; p && p != top; p = p->parentWidget())
        ++d;
    return d;
}

// The scroll boxes of the window (not those of other windows it owns), innermost first.
QList<QScrollArea*> scrollBoxesOf(QWidget* window) {
    QList<QScrollArea*> out;
    for (QScrollArea* a : window->findChildren<QScrollArea*>())
        if (a->window() == window && a->widget() && a->widgetResizable()) out << a;
    std::stable_sort(out.begin(), out.end(), [window](const QScrollArea* a, const QScrollArea* b) {
        return depthBelow(a, window) > depthBelow(b, window);
    });
    return out;
}

// A widget's changed minimum reaches the window's layout at once (not only with the next layout
// pass): the cached sizes of every layout on the way up are dropped.
void invalidateUpTo(QWidget* w, QWidget* window) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        p->updateGeometry();
        if (p->layout()) p->layout()->invalidate();
        if (p == window) break;
    }
}

QSize roomFor(const QWidget* window) {
    const QRect area = OvWindowWorkArea(window);
    const QSize frame = OvFrameAllowance(window);
    return {std::max(100, area.width() - frame.width()), std::max(100, area.height() - frame.height())};
}

// Keeps the window's minimum at what its layout needs for the window's width: a word-wrapped text
// takes more lines on a narrower window.
class TMinimumKeeper : public QObject {
public:
    TMinimumKeeper(QWidget* window, const QSize& design) : QObject(window), FWindow(window), FDesign(design) {
        setObjectName(QStringLiteral("ovMinimumKeeper"));
        window->installEventFilter(this);
    }
    void SetDesign(const QSize& design) { FDesign = design; }
    void Apply() {
        if (FBusy || !FWindow || !FWindow->layout()) return;
        FBusy = true;
        const QSize min = FDesign.expandedTo(OvLayoutMinimumSize(FWindow, FWindow->width())).boundedTo(
            roomFor(FWindow).expandedTo(FDesign));
        if (min != FWindow->minimumSize()) FWindow->setMinimumSize(min);
        FBusy = false;
    }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (obj == FWindow && (ev->type() == QEvent::Resize || ev->type() == QEvent::LayoutRequest)) Apply();
        return false;
    }

private:
    QPointer<QWidget> FWindow;
    QSize FDesign;
    bool FBusy = false;
};

// A frame in the palette's highlight colour over a memo, grid or list while it has the focus
// (the style draws none around them). It takes no input.
class TFocusFrame : public QWidget {
public:
    explicit TFocusFrame(QAbstractScrollArea* area) : QWidget(area), FArea(area) {
        setObjectName(QStringLiteral("ovFocusFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        area->installEventFilter(this);
        if (area->hasFocus()) place();
    }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (obj != FArea) return false;
        switch (ev->type()) {
        case QEvent::FocusIn:
            place();
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            if (isVisible()) setGeometry(FArea->rect());
            break;
        default:
            break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = std::max(2, fontMetrics().height() / 8);
        // The window's highlight: a grid's own highlight is its pale selection colour.
        QPen pen(window()->palette().color(QPalette::Active, QPalette::Highlight), w);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const qreal h = w / 2.0;
        p.drawRect(QRectF(rect()).adjusted(h, h, -h, -h));
    }

private:
    void place() {
        setGeometry(FArea->rect());
        raise();
        show();
    }
    QAbstractScrollArea* FArea;
};

bool takesTabFocus(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

} // namespace

QRect OvWindowWorkArea(const QWidget* window) {
    if (gWorkAreaOverride) return *gWorkAreaOverride;
    const QScreen* s = window ? window->screen() : nullptr;
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void OvSetWorkAreaOverride(std::optional<QRect> area) {
    gWorkAreaOverride = area;
}

QSize OvFrameAllowance(const QWidget* window) {
    if (window && window->isVisible()) {
        const QSize f = window->frameGeometry().size() - window->geometry().size();
        if (f.width() > 0 || f.height() > 0) return f;
    }
    const int h = window ? window->fontMetrics().height() : 16;
    return {h, 2 * h};
}

QSize OvLayoutMinimumSize(const QWidget* window, int width) {
    if (!window) return {};
    QLayout* lay = window->layout();
    if (!lay) return window->minimumSizeHint().expandedTo(QSize(0, 0));
    QSize s = lay->totalMinimumSize();
    if (lay->hasHeightForWidth()) {
        const int w = std::max(width < 0 ? window->width() : width, s.width());
        s.setHeight(std::max(s.height(), lay->totalMinimumHeightForWidth(w)));
    }
    return s;
}

QSize OvContentsNeedSize(QWidget* window, int width) {
    if (!window) return {};
    // Each scroll box is asked, for the measurement only, to be as large as its content; inner
    // boxes first, so that an outer one sees them whole.
    std::vector<std::pair<QPointer<QScrollArea>, QSize>> saved;
    for (QScrollArea* a : scrollBoxesOf(window)) {
        QWidget* content = a->widget();
        if (content->layout()) content->layout()->invalidate();
        QSize inner = content->minimumSizeHint().expandedTo(content->minimumSize());
        if (!inner.isValid()) continue;
        const int f = 2 * a->frameWidth();
        inner += QSize(f, f);
        saved.emplace_back(a, a->minimumSize());
        a->setMinimumSize(a->minimumSize().expandedTo(inner));
        invalidateUpTo(a, window);
    }
    const QSize need = OvLayoutMinimumSize(window, width);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (!it->first) continue;
        it->first->setMinimumSize(it->second);
        invalidateUpTo(it->first, window);
    }
    return need;
}

void OvFitWindowToContents(QWidget* window, const QSize& designMinimum) {
    if (!window) return;
    const QSize room = roomFor(window);
    auto* keeper = window->findChild<TMinimumKeeper*>(QStringLiteral("ovMinimumKeeper"), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new TMinimumKeeper(window, designMinimum);
    else
        keeper->SetDesign(designMinimum);
    const QSize layoutMin = OvLayoutMinimumSize(window, std::max(window->width(), designMinimum.width()));
    const QSize min = designMinimum.expandedTo(layoutMin).boundedTo(room.expandedTo(designMinimum));
    window->setMinimumSize(min);
    QSize want = window->size().expandedTo(min);
    QSize content = OvContentsNeedSize(window, want.width());
    // Contents taller than the room scroll: the vertical scroll bar takes its width from them.
    if (content.height() > room.height() && !scrollBoxesOf(window).isEmpty())
        content.rwidth() += window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
    want = want.expandedTo(content.boundedTo(room));
    // A window designed or remembered larger than the room is cut to it; its layout and scroll
    // boxes take the rest.
    want = want.boundedTo(room.expandedTo(min));
    if (want != window->size()) window->resize(want);
    keeper->Apply();
}

void OvPrepareKeyboardFocus(QWidget* window) {
    if (!window) return;
    for (QScrollArea* a : window->findChildren<QScrollArea*>()) {
        if (a->window() != window || !a->widget() || !takesTabFocus(a)) continue;
        const QList<QWidget*> inside = a->widget()->findChildren<QWidget*>();
        if (std::any_of(inside.begin(), inside.end(), [](const QWidget* w) { return takesTabFocus(w); }))
            a->setFocusPolicy(Qt::NoFocus);
    }
    for (QAbstractScrollArea* a : window->findChildren<QAbstractScrollArea*>()) {
        if (a->window() != window || !takesTabFocus(a) || a->property("ovFocusFrame").toBool()) continue;
        if (!qobject_cast<QPlainTextEdit*>(a) && !qobject_cast<QTextEdit*>(a) && !qobject_cast<QAbstractItemView*>(a))
            continue;
        a->setProperty("ovFocusFrame", true);
        new TFocusFrame(a);
    }
}
