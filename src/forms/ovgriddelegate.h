#pragma once
// The cells of the program's grids: drawn as the style draws them, except for the outline of an
// item's check box where the style's own outline does not show on the cell. The Fusion style
// derives that outline from the window colour, which on a dark desktop is nearly the colour of the
// grid's base, so an unticked box all but disappears; on its light palette the outline is a pale
// grey on white. There the delegate draws the outline again in a colour taken from the cell's own
// text and background (OvCheckOutline). Where the style's box shows, its drawing is left alone.
#include <QColor>
#include <QStyledItemDelegate>

class QStyle;

class TOvGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The colour a style fills an item's cell with: the selection, the item's own background, the
// alternate or the plain base, as the option's state says.
QColor OvItemCellColour(const QStyleOptionViewItem& option, const QStyle* style);

// True when `style` draws an unticked item check box of `size` so that it stands out from `cell`
// by 3:1 (its outline or its fill), drawn once aside and measured.
bool OvStyleCheckBoxShows(const QStyle* style, const QStyleOptionViewItem& option, const QSize& size,
                          const QColor& cell);
