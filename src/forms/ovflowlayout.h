#pragma once
// A row of controls that wraps onto further lines when the room is too narrow for all of them
// side by side (check boxes whose captions are long in some languages). Its minimum width is that
// of its widest control; its height follows the width it gets.
#include <QLayout>
#include <QList>

class TOvFlowLayout : public QLayout {
public:
    explicit TOvFlowLayout(QWidget* parent = nullptr, int hSpacing = -1, int vSpacing = -1);
    ~TOvFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // The lines the controls take at the given width (1 when they all fit side by side).
    int LineCountForWidth(int width) const;

private:
    int doLayout(const QRect& rect, bool testOnly, int* lines = nullptr) const;
    int hGap() const;
    int vGap() const;

    QList<QLayoutItem*> FItems;
    int FHSpace;
    int FVSpace;
};
