#pragma once
// A scroll bar that keeps a picture of how it looks at rest.
//
// A scroll area raises both of its scroll bars each time it lays them out again, and a raised widget
// is repainted whole. A long grid lays them out whenever its row count changes (a group opened or
// closed), so a bar that did not change at all was drawn again by the style, which for the Fusion
// style costs as much as the grid's rows. At rest (no pointer over it, nothing pressed) this bar
// draws the style's picture of itself once per look and copies it afterwards; any change of its
// range, position, size, state, palette, style or scale draws it again. Under the pointer, pressed,
// or under a style that may animate its bars, it paints as every scroll bar does.
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionSlider>

class TOvCachedScrollBar : public QScrollBar {
public:
    explicit TOvCachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // How many times the style drew the bar at rest (a copy of the picture does not count).
    int RestDrawCount() const { return FRestDraws; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool atRest() const;
    bool sameLook(const QStyleOptionSlider& opt, qreal dpr) const;

    QPixmap FPicture;
    QStyleOptionSlider FLook;
    qreal FDpr = 0;
    const QStyle* FStyle = nullptr;
    bool FPressed = false;
    int FRestDraws = 0;
};
