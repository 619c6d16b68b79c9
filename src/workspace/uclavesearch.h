#pragma once
// Search over the open vault: the groups whose title and the key entries whose title or user name
// contain a text, groups first, and the dialog that lets the user pick one so that the main window
// can reveal it in the tree.
#include "forms/fformbase.h"
#include "vault/udatabase.h"

#include <QVector>

class QLabel;
class QTableView;
class TTextRowsModel;

enum TVaultSearchKind { vskNone = 0, vskGrupo = 1, vskClave = 2 };

// One result row: what it points at and its three cells (type, name, detail).
struct TVaultSearchHit {
    TVaultSearchKind Kind = vskNone;
    qint64 Id = 0;
    QString Tipo, Nombre, Detalle;
};

// The search's plain side: runs the two vault searches and builds the rows and the intro text. It
// only reads the vault; a failing search leaves no rows and its message in Error.
class TVaultSearchResults {
public:
    // Groups (ordered as the vault returns them), then key entries; a key entry's detail is its user
    // name, " — " and its group's path, or the path alone when it has no user name.
    bool Fill(TVaultDB& vault, const QString& query);

    const QVector<TVaultSearchHit>& Hits() const { return FHits; }
    QString Query() const { return FQuery; }
    QString Error() const { return FError; }
    // "Ningún grupo ni clave coincide con «...»." or the count of hits, in the active language.
    QString IntroText() const;
    // The hit of a row; false (vskNone, 0) outside the rows.
    bool HitAt(int row, TVaultSearchKind& kind, qint64& id) const;

private:
    QString FQuery, FError;
    QVector<TVaultSearchHit> FHits;
};

class TFormClaveSearch : public TFormBaseEdit {
    Q_OBJECT
public:
    explicit TFormClaveSearch(QWidget* parent = nullptr);

    QLabel* lblIntro = nullptr;
    QTableView* grid = nullptr;

    void SetQuery(const QString& query) { FQuery = query.trimmed(); }
    void FillResults();
    bool SelectedHit(TVaultSearchKind& kind, qint64& id) const;
    const TVaultSearchResults& Results() const { return FResults; }

    void Validar() override;
    void btAceptarClick() override;
    bool FormKeyDown(QKeyEvent* e) override;

protected:
    void FormShow() override;

private:
    QString FQuery;
    TVaultSearchResults FResults;
    TTextRowsModel* FModel = nullptr;
};

// Asks the user to pick a hit for the text; true only when one was accepted (kind and id set).
// A blank text shows a hint and opens nothing.
bool SelectVaultSearchDialog(const QString& text, TVaultSearchKind& kind, qint64& id);
