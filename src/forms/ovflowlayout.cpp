/*
 * Keeps its items in FItems in insertion order and places them left to right, starting a new line
 * whenever the next item would pass the right edge. doLayout both measures (testOnly, for
 * heightForWidth and LineCountForWidth) and places (for setGeometry), so the measured height and
 * line count match the placement. Items that report isEmpty() take no room. The gaps come from the
 * constructor, or from the parent's style when negative.
 */
#include "forms/ovflowlayout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

TOvFlowLayout::TOvFlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), FHSpace(hSpacing), FVSpace(vSpacing) {
    // Margins start at zero instead of QLayout's style default.
    setContentsMargins(0, 0, 0, 0);
}

TOvFlowLayout::~TOvFlowLayout() {
    // The layout owns its items and deletes them; deleting a widget item leaves the widget itself
    // alone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TOvFlowLayout::addItem(QLayoutItem* item) {
    FItems.append(item);
}

int TOvFlowLayout::count() const {
    return int(FItems.size());
}

QLayoutItem* TOvFlowLayout::itemAt(int index) const {
    return index >= 0 && index < FItems.size() ? FItems.at(index) : nullptr;
}

QLayoutItem* TOvFlowLayout::takeAt(int index) {
    return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
}

Qt::Orientations TOvFlowLayout::expandingDirections() const {
    // Reports no direction in which it would use spare room.
    return {};
}

bool TOvFlowLayout::hasHeightForWidth() const {
    return true;
}

int TOvFlowLayout::heightForWidth(int width) const {
    return doLayout(QRect(0, 0, width, 0), true);
}

int TOvFlowLayout::minimumHeightForWidth(int width) const {
    return heightForWidth(width);
}

int TOvFlowLayout::LineCountForWidth(int width) const {
    int lines = 0;
    doLayout(QRect(0, 0, width, 0), true, &lines);
    return lines;
}

QSize TOvFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : FItems)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TOvFlowLayout::sizeHint() const {
    // All on one line.
    int w = 0, h = 0, n = 0;
    for (const QLayoutItem* item : FItems) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // The gap goes before every item but the first.
        w += s.width() + (n++ ? hGap() : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void TOvFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int TOvFlowLayout::hGap() const {
    if (FHSpace >= 0) return FHSpace;
    const QWidget* w = parentWidget();
    // Without a parent widget the gap is 6 pixels.
    return w ? w->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, w) : 6;
}

int TOvFlowLayout::vGap() const {
    if (FVSpace >= 0) return FVSpace;
    const QWidget* w = parentWidget();
    return w ? w->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, w) : 6;
}

int TOvFlowLayout::doLayout(const QRect& rect, bool testOnly, int* lines) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), lineHeight = 0, n = 0;
    for (QLayoutItem* item : FItems) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        int next = x + s.width();
        // A line breaks only after the first item, and only when the current line already holds
        // something. n counts lines: 1 after the first item, plus one per break.
        if (n > 0 && next > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + vGap();
            next = x + s.width();
            lineHeight = 0;
            ++n;
        } else if (n == 0) {
            n = 1;
        }
        // An item wider than the area is clipped to the area's width.
        if (!testOnly) item->setGeometry(QRect(QPoint(x, y), QSize(std::min(s.width(), area.width()), s.height())));
        x = next + hGap();
        lineHeight = std::max(lineHeight, s.height());
    }
    if (lines) *lines = n;
    // Height from the rect's top to the bottom of the last line, plus the bottom margin; with no
    // visible items it is just the two margins.
    return y + lineHeight - rect.y() + m.bottom();
}
