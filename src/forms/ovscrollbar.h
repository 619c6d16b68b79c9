#pragma once
// A scroll bar that keeps pictures of how it looks at rest.
//
// A scroll area raises both of its scroll bars each time it lays them out again, and a raised widget
// is repainted whole. A long grid lays them out whenever its row count changes (a group opened or
// closed), so both bars were drawn again by the style each time, which for the Fusion style costs
// as much as the grid's rows. At rest (no pointer over it, nothing pressed) this bar keeps the
// style's picture of itself and copies it while its look stays the same; when only its range or
// position changed it draws the slider and the arrow buttons over a kept picture of its groove, the
// long part. A change of its size, state, palette, style or scale draws everything again. Under the
// pointer, pressed, or under a style that may animate its bars, it paints as every scroll bar does.
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionSlider>

class TOvCachedScrollBar : public QScrollBar {
public:
    explicit TOvCachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // How many times the style drew the bar's picture at rest, and how many times its groove.
    int PictureDraws() const { return FPictureDraws; }
    int GrooveDraws() const { return FGrooveDraws; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool atRest() const;
    // The same size, state, palette, style and scale: what the groove depends on.
    bool sameFrame(const QStyleOptionSlider& a, const QStyleOptionSlider& b, qreal dpr) const;
    QPixmap blankPicture(qreal dpr) const;

    QPixmap FPicture, FGroove;
    QStyleOptionSlider FPictureLook, FGrooveLook;
    qreal FDpr = 0;
    const QStyle* FStyle = nullptr;
    bool FPressed = false;
    int FPictureDraws = 0;
    int FGrooveDraws = 0;
};
