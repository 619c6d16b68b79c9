/*
 * Searches the open vault for groups and key entries and lets the user pick one of them.
 * TVaultSearchResults runs both searches and turns the hits into rows, with the intro text and a
 * lookup from row to hit. TFormClaveSearch shows those rows in a three-column grid. It accepts
 * through Aceptar, a double click, or Enter or Space, and each of these passes the same validation
 * that a row is selected. SelectVaultSearchDialog creates the form, sets the query before the form
 * is shown (FormShow fills the grid), runs it modally and reads back the chosen hit.
 */
#include "workspace/uclavesearch.h"

#include "base/ovvalidar.h"
#include "forms/ovbitbtnicons.h"
#include "forms/ovdpiscale.h"
#include "forms/uilang_forms.h"
#include "forms/uprompt.h"
#include "workspace/ugridmodel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

// ---------------------------------------------------------------- TVaultSearchResults

bool TVaultSearchResults::Fill(TVaultDB& vault, const QString& query) {
    // The query is trimmed again, so direct callers get the same behaviour as SetQuery.
    FQuery = query.trimmed();
    FError.clear();
    // The hits are cleared before searching, so a failed search never leaves stale rows.
    FHits.clear();
    TGrupoList grupos;
    TClaveList claves;
    QString err;
    // If the group search fails, the key search does not run; err holds the message of whichever
    // search failed.
    if (!vault.SearchGrupos(FQuery, grupos, err) || !vault.SearchClaves(FQuery, claves, err)) {
        FError = err;
        return false;
    }
    FHits.reserve(int(grupos.size() + claves.size()));
    for (const TGrupoRec& g : grupos)
        FHits.append({vskGrupo, g.Id, QStringLiteral("Grupo"), g.Titulo, vault.FormatGrupoPath(g.Id)});
    for (const TClaveRec& c : claves) {
        const QString path = vault.FormatGrupoPath(c.GrupoId);
        const QString detail =
            c.Usuario.trimmed().isEmpty() ? path : c.Usuario + QStringLiteral(" — ") + path;
        FHits.append({vskClave, c.Id, QStringLiteral("Clave"), c.Titulo, detail});
    }
    return true;
}

QString TVaultSearchResults::IntroText() const {
    // For example, with no hits for "x" the text reads "Ningún grupo ni clave coincide con «x».".
    if (FHits.isEmpty()) return FormatTR(QStringLiteral("Ningún grupo ni clave coincide con «%s»."), FQuery);
    return FormatTR(QStringLiteral("%d resultado(s) para «%s» (grupos y claves). Doble clic, Enter/Espacio o "
                                   "«Aceptar»."),
                    int(FHits.size()), FQuery);
}

bool TVaultSearchResults::HitAt(int row, TVaultSearchKind& kind, qint64& id) const {
    kind = vskNone;
    id = 0;
    // Row -1, which SelectedHit passes when there is no current index, ends up here.
    if (row < 0 || row >= FHits.size()) return false;
    kind = FHits.at(row).Kind;
    id = FHits.at(row).Id;
    // A hit with id 0 or lower counts as no selection, even when its row is in range.
    return kind != vskNone && id > 0;
}

// ---------------------------------------------------------------- TFormClaveSearch

TFormClaveSearch::TFormClaveSearch(QWidget* parent) : TFormBaseEdit(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Room for the three columns at their initial widths, so that no horizontal scroll bar shows.
    resize(680, 420);
    setMinimumSize(520, 360);

    lblIntro = OvCaption(new QLabel(QStringLiteral("Resultados"), ClientArea()));
    lblIntro->setObjectName(QStringLiteral("lblIntro"));
    lblIntro->setWordWrap(true);
    lblIntro->setTextFormat(Qt::PlainText);

    // The model is parented to the form, so it is freed together with the form.
    FModel = new TTextRowsModel({QStringLiteral("Tipo"), QStringLiteral("Nombre"), QStringLiteral("Detalle")},
                                this);
    grid = new QTableView(ClientArea());
    grid->setObjectName(QStringLiteral("grid"));
    grid->setModel(FModel);
    SetupRowGrid(grid);
    // The stretched last column takes any width left over when the dialog is resized.
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 90);
    grid->setColumnWidth(1, 240);
    grid->setColumnWidth(2, 300);
    // A double click goes through btAceptarClick, so the same validation applies as for the
    // button.
    connect(grid, &QTableView::doubleClicked, this, [this] { btAceptarClick(); });

    auto* lay = new QVBoxLayout(ClientArea());
    // The 12 design pixels are scaled to the screen's DPI.
    const int m = OvScalePxFromDesign(12);
    lay->setContentsMargins(m, m, m, m);
    lay->addWidget(lblIntro);
    lay->addWidget(grid, 1);
}

void TFormClaveSearch::FormShow() {
    // The grid is filled on show, so SetQuery must run before the dialog is executed.
    FillResults();
    grid->setFocus();
}

void TFormClaveSearch::FillResults() {
    // On failure the intro label keeps its previous text and the grid is emptied.
    if (!FResults.Fill(Vault, FQuery)) {
        FModel->SetRows({});
        ShowMessageTR(FResults.Error());
        return;
    }
    lblIntro->setText(FResults.IntroText());
    QVector<QStringList> rows;
    rows.reserve(FResults.Hits().size());
    for (const TVaultSearchHit& h : FResults.Hits())
        rows.append({TranslateTR(h.Tipo), h.Nombre, h.Detalle});
    FModel->SetRows(std::move(rows));
    // The first row is preselected, so Enter or Aceptar passes validation at once.
    if (FModel->rowCount() > 0) grid->selectRow(0);
}

bool TFormClaveSearch::SelectedHit(TVaultSearchKind& kind, qint64& id) const {
    const QModelIndex cur = grid->currentIndex();
    // An invalid current index maps to row -1, and HitAt then reports no hit.
    return FResults.HitAt(cur.isValid() ? cur.row() : -1, kind, id);
}

void TFormClaveSearch::Validar() {
    // The base checks run first, and the selection error is added to theirs.
    TFormBaseEdit::Validar();
    TVaultSearchKind kind;
    qint64 id;
    if (!SelectedHit(kind, id))
        Validaciones()->AddError(TranslateTR(QStringLiteral("Seleccione un grupo o una clave de la lista.")));
}

void TFormClaveSearch::btAceptarClick() {
    // The result is reset first, so a failed validation keeps the dialog open.
    SetModalResult(mrNone);
    if (ExecuteAcceptValidation()) SetModalResult(mrOk);
}

bool TFormClaveSearch::FormKeyDown(QKeyEvent* e) {
    // Enter and Space in the grid accept the row instead of moving the focus on.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool acceptKey =
        e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
    // Outside the grid, and for modified keys, the base form's key handling applies.
    if (mods == Qt::NoModifier && acceptKey && focusWidget() == grid) {
        btAceptarClick();
        return true;
    }
    return TFormBaseEdit::FormKeyDown(e);
}

bool SelectVaultSearchDialog(const QString& text, TVaultSearchKind& kind, qint64& id) {
    kind = vskNone;
    id = 0;
    if (text.trimmed().isEmpty()) {
        ShowMessageTR(QStringLiteral("Indique un texto de búsqueda (nombre de grupo, título o usuario)."));
        return false;
    }
    // The form has no parent; the unique_ptr deletes it on every return path, after SelectedHit
    // has read it.
    auto f = std::make_unique<TFormClaveSearch>();
    f->SetQuery(text);
    f->setWindowTitle(TranslateTR(QStringLiteral("Zandor Manager — Buscar grupos y claves")));
    // The widget tree is translated before the modal run, so the dialog opens in the active
    // language.
    OvTranslateWidgetTree(f.get());
    if (OvExecModal(f.get()) != mrOk) return false;
    return f->SelectedHit(kind, id);
}
