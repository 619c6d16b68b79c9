#pragma once
// A read-only table model over rows of texts, for the small result grids of the workspace's dialogs.
// Header captions are Spanish source texts, translated when the view asks for them.
#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

class QTableView;

// A read-only grid that selects whole rows: one row at a time, no cell editing, Tab leaves it, no
// row header, cells on one line, the shared grid colours.
void SetupRowGrid(QTableView* grid);

class TTextRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTextRowsModel(const QStringList& headers, QObject* parent = nullptr);

    // Replaces every row (each row holds one text per column; missing cells read as empty).
    void SetRows(QVector<QStringList> rows);
    const QVector<QStringList>& Rows() const { return FRows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList FHeaders;
    QVector<QStringList> FRows;
};
