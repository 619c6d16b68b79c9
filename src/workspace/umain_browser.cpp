#include "workspace/umain_browser.h"

#include "base/ovlang.h"

#include <algorithm>

namespace {
const QString kRootTitle = QString::fromUtf8(C_ROOT_GROUP_TITLE);
} // namespace

bool TMainBrowser::LoadGrupos(QString& err) {
    TGrupoList grupos;
    if (!FVault.LoadAllGrupos(grupos, err)) return false;
    FGrupos = std::move(grupos);
    return true;
}

void TMainBrowser::SetGrupoExpanded(qint64 id, bool expanded) {
    if (expanded)
        FExpanded.insert(id);
    else
        FExpanded.remove(id);
}

bool TMainBrowser::ExpandAll(QString& err) {
    FExpanded.clear();
    FExpanded.insert(FRootGrupoId);
    for (const TGrupoRec& g : FGrupos)
        FExpanded.insert(g.Id);
    return Refresh(err);
}

bool TMainBrowser::CollapseAll(QString& err) {
    FExpanded.clear();
    FExpanded.insert(FRootGrupoId);
    return Refresh(err);
}

bool TMainBrowser::ToggleAtRow(int row, QString& err, bool* changed) {
    if (changed) *changed = false;
    err.clear();
    if (row < 0 || row >= RowCount()) return true;
    const TBrowserItem& it = FItems.at(row);
    if (it.Kind != bkGrupo || !it.HasChildren) return true;
    SetGrupoExpanded(it.Id, !IsGrupoExpanded(it.Id));
    if (changed) *changed = true;
    return Refresh(err);
}

bool TMainBrowser::Refresh(QString& err) {
    err.clear();
    TBrowserItem remembered;
    const bool hadSelection = SelectedItem(remembered);

    TGrupoList grupos;
    TClaveList claves;
    if (!FVault.LoadAllGrupos(grupos, err) || !FVault.LoadClaves(claves, err)) return false;
    FGrupos = std::move(grupos);
    FClaves = std::move(claves);
    if (FRootGrupoId <= 0) {
        err = QStringLiteral("No hay grupo raíz.");
        return false;
    }
    FExpanded.insert(FRootGrupoId);
    rebuild();

    int pos = hadSelection ? FindRow(remembered.Kind, remembered.Id) : -1;
    if (pos < 0) pos = FSelected;
    FSelected = RowCount() == 0 ? -1 : std::clamp(pos, 0, RowCount() - 1);
    return true;
}

void TMainBrowser::rebuild() {
    FGrupoIndex.clear();
    FChildGrupos.clear();
    FClavesOfGrupo.clear();
    FGrupoIndex.reserve(int(FGrupos.size()));
    for (int i = 0; i < int(FGrupos.size()); ++i) {
        FGrupoIndex.insert(FGrupos[i].Id, i);
        FChildGrupos[FGrupos[i].IdPadre].append(i);
    }
    for (int i = 0; i < int(FClaves.size()); ++i)
        FClavesOfGrupo[FClaves[i].GrupoId].append(i);

    FItems.clear();
    FItems.reserve(int(FGrupos.size() + FClaves.size()));
    // Depth first with an explicit stack (the depth of a damaged file cannot exhaust the call stack):
    // a group's row, then its subgroups' branches, then its key entries.
    struct Step {
        qint64 Grupo;
        int Depth;
        bool Claves; // emit the key entries of Grupo instead of its row
    };
    QVector<Step> stack{{FRootGrupoId, 0, false}};
    QSet<qint64> visited;
    while (!stack.isEmpty()) {
        const Step st = stack.takeLast();
        if (st.Claves) {
            for (int ci : FClavesOfGrupo.value(st.Grupo)) {
                const TClaveRec& c = FClaves[ci];
                TBrowserItem it;
                it.Kind = bkClave;
                it.Id = c.Id;
                it.GrupoId = c.GrupoId;
                it.Depth = st.Depth;
                it.Titulo = c.Titulo;
                it.Usuario = c.Usuario;
                it.FechaCaducidad = c.FechaCaducidad;
                FItems.append(it);
            }
            continue;
        }
        const auto gi = FGrupoIndex.constFind(st.Grupo);
        // A group that cannot be read, or one reached twice through damaged parent links, is left out.
        if (gi == FGrupoIndex.constEnd() || visited.contains(st.Grupo)) continue;
        visited.insert(st.Grupo);
        const TGrupoRec& g = FGrupos[*gi];
        TBrowserItem it;
        it.Kind = bkGrupo;
        it.Id = g.Id;
        it.GrupoId = g.IdPadre;
        it.Depth = st.Depth;
        it.Expanded = IsGrupoExpanded(g.Id);
        it.ChildCount = CountDirectChildren(g.Id);
        it.HasChildren = it.ChildCount > 0;
        it.Titulo = g.Titulo;
        FItems.append(it);
        if (!it.Expanded) continue;
        stack.append({g.Id, st.Depth + 1, true});
        const QVector<int> children = FChildGrupos.value(g.Id);
        for (auto c = children.crbegin(); c != children.crend(); ++c)
            stack.append({FGrupos[*c].Id, st.Depth + 1, false});
    }
}

int TMainBrowser::CountDirectChildren(qint64 grupoId) const {
    return int(FChildGrupos.value(grupoId).size() + FClavesOfGrupo.value(grupoId).size());
}

QString TMainBrowser::IndentTitle(int depth, const QString& title) {
    return QString(std::max(depth, 0) * 4, QLatin1Char(' ')) + title;
}

QString TMainBrowser::CellText(int row, int column) const {
    if (row < 0 || row >= RowCount()) return {};
    const TBrowserItem& it = FItems.at(row);
    if (it.Kind == bkGrupo) {
        switch (column) {
        case bcMarker:
            if (!it.HasChildren) return QStringLiteral("  ");
            return it.Expanded ? QStringLiteral("[-]") : QStringLiteral("[+]");
        case bcTitulo:
            // The root reads "Raíz" whatever its stored title; the suffix is not translated.
            if (it.Id == FRootGrupoId) return IndentTitle(it.Depth, kRootTitle + QStringLiteral("  (grupo)"));
            return IndentTitle(it.Depth, it.Titulo + QStringLiteral("  (grupo)"));
        case bcUsuario:
            return FormatTR(QStringLiteral("%d elementos"), it.ChildCount);
        default:
            return {};
        }
    }
    switch (column) {
    case bcTitulo:
        return IndentTitle(it.Depth, it.Titulo);
    case bcUsuario:
        return it.Usuario;
    case bcCaducidad:
        return FormatFechaCaducidad(it.FechaCaducidad);
    default:
        return {};
    }
}

TBrowserCellStyle TMainBrowser::CellStyle(int row, int column) const {
    if (row < 0 || row >= RowCount()) return bcsClave;
    const TBrowserItem& it = FItems.at(row);
    if (it.Kind == bkGrupo) return bcsGrupo;
    // Judged against today at each paint, so a window left open overnight shows the new day's state.
    if (column == bcCaducidad && it.FechaCaducidad != 0 && IsFechaCaducada(it.FechaCaducidad))
        return bcsCaducada;
    return bcsClave;
}

void TMainBrowser::SetSelectedRow(int row) {
    FSelected = (row >= 0 && row < RowCount()) ? row : -1;
}

bool TMainBrowser::SelectedItem(TBrowserItem& item) const {
    item = TBrowserItem();
    if (FSelected < 0 || FSelected >= RowCount()) return false;
    item = FItems.at(FSelected);
    return item.Kind != bkNone;
}

qint64 TMainBrowser::TargetGrupoId() const {
    TBrowserItem it;
    if (!SelectedItem(it)) return FRootGrupoId;
    return it.Kind == bkGrupo ? it.Id : it.GrupoId;
}

int TMainBrowser::FindRow(TBrowserKind kind, qint64 id) const {
    for (int i = 0; i < RowCount(); ++i)
        if (FItems[i].Kind == kind && FItems[i].Id == id) return i;
    return -1;
}

void TMainBrowser::expandChain(qint64 grupoId) {
    // Stops at the root, at a group that cannot be read, and at a group already seen (a cycle in
    // damaged parent links).
    QSet<qint64> seen;
    qint64 cur = grupoId;
    while (cur > 0 && !seen.contains(cur)) {
        seen.insert(cur);
        TGrupoRec g;
        QString e;
        if (!FVault.GetGrupo(cur, g, e)) break;
        SetGrupoExpanded(cur, true);
        cur = g.IdPadre;
    }
    SetGrupoExpanded(FRootGrupoId, true);
}

bool TMainBrowser::FocusClave(qint64 id, QString& err) {
    err.clear();
    if (id < 1) return true;
    TClaveRec c;
    if (!FVault.GetClave(id, c, err)) return false;
    expandChain(c.GrupoId);
    if (!Refresh(err)) return false;
    const int row = FindRow(bkClave, id);
    if (row >= 0) FSelected = row;
    return true;
}

bool TMainBrowser::FocusGrupo(qint64 id, QString& err) {
    err.clear();
    if (id < 1) return true;
    expandChain(id);
    if (!Refresh(err)) return false;
    const int row = FindRow(bkGrupo, id);
    if (row >= 0) FSelected = row;
    return true;
}

QString TMainBrowser::SelectedPath() const {
    TBrowserItem it;
    if (!SelectedItem(it)) return kRootTitle;
    if (it.Kind == bkGrupo) return FVault.FormatGrupoPath(it.Id);
    return FVault.FormatGrupoPath(it.GrupoId) + QStringLiteral(" / ") + it.Titulo;
}

QString TMainBrowser::PathLabelText() const {
    return FormatTR(QStringLiteral("Árbol: %s"), SelectedPath());
}
