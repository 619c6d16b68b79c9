/*
 * Paints each grid cell with the standard delegate and then checks whether the style's unticked
 * check box stands out from the colour of that cell; where it does not, it draws a one-pixel
 * outline over the indicator rectangle. OvItemCellColour picks the cell's fill colour the way the
 * style would. OvStyleCheckBoxShows draws the style's own indicator into an image filled with that
 * colour and measures its strongest pixel. paint runs both after the base paint. The verdicts are
 * kept in one static table keyed by style, box size, cell colour and palette, which is emptied
 * once it passes 256 entries.
 */
#include "forms/ovgriddelegate.h"

#include "forms/ovcolours.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {

// Disabled takes precedence, so a disabled item in an active window still uses the Disabled
// colours.
QPalette::ColorGroup groupOf(const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_Enabled)) return QPalette::Disabled;
    return (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

// Selection counts only when the style paints the decoration with the highlight too; otherwise the
// box sits on the unselected fill.
bool onSelection(const QStyleOptionViewItem& option, const QStyle* style) {
    return (option.state & QStyle::State_Selected) &&
           style->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &option, option.widget);
}

// What the style may draw a box with: the colours of the option's group and the box's size.
QString boxKey(const QStyle* style, const QStyleOptionViewItem& option, const QSize& size,
               const QColor& cell) {
    // The style pointer is part of the key, so two styles with equal palettes are measured
    // separately.
    const QPalette::ColorGroup g = groupOf(option);
    QString key = QStringLiteral("%1 %2x%3 %4")
                      .arg(quintptr(style))
                      .arg(size.width())
                      .arg(size.height())
                      .arg(cell.rgba());
    for (QPalette::ColorRole r : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                  QPalette::Button, QPalette::ButtonText, QPalette::Light, QPalette::Midlight,
                                  QPalette::Mid, QPalette::Dark, QPalette::Shadow, QPalette::Highlight})
        key += QLatin1Char(' ') + QString::number(option.palette.color(g, r).rgba());
    return key;
}

} // namespace

// The order of the checks is the order of precedence: a selected row with its own background brush
// yields Highlight, not the brush.
QColor OvItemCellColour(const QStyleOptionViewItem& option, const QStyle* style) {
    const QPalette::ColorGroup g = groupOf(option);
    if (onSelection(option, style)) return option.palette.color(g, QPalette::Highlight);
    if (option.backgroundBrush.style() != Qt::NoBrush) return option.backgroundBrush.color();
    if (option.features & QStyleOptionViewItem::Alternate)
        return option.palette.color(g, QPalette::AlternateBase);
    return option.palette.color(g, QPalette::Base);
}

bool OvStyleCheckBoxShows(const QStyle* style, const QStyleOptionViewItem& option, const QSize& size,
                          const QColor& cell) {
    // With no style or an empty box there is nothing to measure, so the box counts as shown and no
    // outline is added.
    if (!style || size.isEmpty()) return true;
    // Drawn once per look: a grid asks for every visible box at every repaint.
    static QHash<QString, bool> known;
    const QString key = boxKey(style, option, size, cell);
    if (const auto it = known.constFind(key); it != known.constEnd()) return it.value();

    QStyleOptionViewItem box = option;
    // A one-pixel margin: for a 13×13 box the image is 15×15 with the box at (1,1), so an outline
    // on the box's edge stays inside the image.
    box.rect = QRect(QPoint(1, 1), size);
    box.checkState = Qt::Unchecked;
    // Focus, hover, press and tick are cleared, so every cell is judged by the same plain unticked
    // box.
    box.state &= ~(QStyle::State_On | QStyle::State_NoChange | QStyle::State_HasFocus |
                   QStyle::State_MouseOver | QStyle::State_Sunken);
    box.state |= QStyle::State_Off;
    QImage img(size + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    img.fill(cell);
    QPainter p(&img);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, &p, option.widget);
    p.end();
    const bool shows = OvStrongestContrast(img, cell) >= C_OV_MIN_GLYPH_CONTRAST;
    // Emptying the whole table before the insert bounds it at 257 entries.
    if (known.size() > 256) known.clear();
    known.insert(key, shows);
    return shows;
}

void TOvGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The base paint comes first, so that the outline is drawn on top of it.
    QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem opt = option;
    // initStyleOption sets HasCheckIndicator from the model's check state for this index; items
    // without one stop here.
    initStyleOption(&opt, index);
    if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator)) return;
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, opt.widget);
    const QColor cell = OvItemCellColour(opt, style);
    if (OvStyleCheckBoxShows(style, opt, box.size(), cell)) return;
    // The grid's own text colour, not the item's: every box of the grid looks alike.
    const QColor text = option.palette.color(groupOf(opt), onSelection(opt, style) ? QPalette::HighlightedText
                                                                                   : QPalette::Text);
    // On the line the Fusion style draws its own outline on, so that the box keeps its shape.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel shift puts a 1-pixel pen on pixel centres, and adjusted(0,0,-1,-1) keeps the
    // stroke inside the box: a 13-pixel box is outlined from x+0.5 to x+12.5.
    painter->translate(0.5, 0.5);
    painter->setPen(QPen(OvCheckOutline(text, cell), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(box.adjusted(0, 0, -1, -1)));
    painter->restore();
}
