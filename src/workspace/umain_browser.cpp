#include "workspace/umain_browser.h"

#include "base/ovlang.h"

#include <algorithm>
#include <limits>

namespace {
const QString kRootTitle = QString::fromUtf8(C_ROOT_GROUP_TITLE);
} // namespace

bool TMainBrowser::load(QString& err) {
    TGrupoRowList grupos;
    TClaveRowList claves;
    if (!FVault.LoadGrupoRows(grupos, err) || !FVault.LoadClaveRows(claves, err)) return false;
    FGrupos.swap(grupos);
    FClaves.swap(claves);
    FLoaded = true;
    FGrupoIndex.clear();
    FChildGrupos.clear();
    FClavesOfGrupo.clear();
    FGrupoIndex.reserve(int(FGrupos.size()));
    for (int i = 0; i < int(FGrupos.size()); ++i) {
        FGrupoIndex.insert(FGrupos[i].Id, i);
        FChildGrupos[FGrupos[i].IdPadre].append(i);
    }
    indexClaves();
    return true;
}

void TMainBrowser::indexClaves() {
    FClavesOfGrupo.clear();
    for (int i = 0; i < int(FClaves.size()); ++i)
        FClavesOfGrupo[FClaves[i].GrupoId].append(i);
}

bool TMainBrowser::LoadGrupos(QString& err) {
    err.clear();
    return load(err);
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
    for (const TGrupoRow& g : FGrupos)
        FExpanded.insert(g.Id);
    return Rebuild(err);
}

bool TMainBrowser::CollapseAll(QString& err) {
    FExpanded.clear();
    FExpanded.insert(FRootGrupoId);
    return Rebuild(err);
}

bool TMainBrowser::TogglesOnlyItsBranch(int row) const {
    if (row < 0 || row >= RowCount()) return false;
    const TBrowserItem& it = FItems.at(row);
    return FLoaded && it.Kind == bkGrupo && it.HasChildren && it.Id != FRootGrupoId;
}

bool TMainBrowser::ToggleAtRow(int row, QString& err, bool* changed, const TBrowserRowsHook* hook) {
    if (changed) *changed = false;
    err.clear();
    if (row < 0 || row >= RowCount()) return true;
    const TBrowserItem& it = FItems.at(row);
    if (it.Kind != bkGrupo || !it.HasChildren) return true;
    const qint64 id = it.Id;
    const int depth = it.Depth;
    SetGrupoExpanded(id, !IsGrupoExpanded(id));
    if (changed) *changed = true;
    // The root stays expanded (a rebuild puts it back).
    if (!FLoaded || id == FRootGrupoId) return Rebuild(err);
    // Only the group's branch changes: its row takes the new marker, the rows below it (the deeper
    // ones after it) go, and the branch built afresh comes in their place.
    TBrowserItem remembered;
    const bool hadSelection = SelectedItem(remembered);
    int end = row + 1;
    while (end < RowCount() && FItems[end].Depth > depth)
        ++end;
    QVector<TBrowserItem> branch;
    appendBranch(branch, id, depth);
    if (branch.isEmpty()) branch.append(FItems[row]); // not reached: the group is in the lists
    FItems[row] = branch.first();
    const int below = end - row - 1, after = int(branch.size()) - 1;
    if (below > 0) {
        if (hook && hook->AboutToRemove) hook->AboutToRemove(row + 1, row + below);
        FItems.remove(row + 1, below);
        if (hook && hook->Removed) hook->Removed();
    }
    if (after > 0) {
        if (hook && hook->AboutToInsert) hook->AboutToInsert(row + 1, row + after);
        FItems.insert(row + 1, after, TBrowserItem());
        std::move(branch.begin() + 1, branch.end(), FItems.begin() + row + 1);
        if (hook && hook->Inserted) hook->Inserted();
    }
    keepSelection(hadSelection ? &remembered : nullptr);
    return true;
}

bool TMainBrowser::Refresh(QString& err) {
    err.clear();
    TBrowserItem remembered;
    const bool hadSelection = SelectedItem(remembered);
    if (!load(err)) return false;
    if (FRootGrupoId <= 0) {
        err = QStringLiteral("No hay grupo raíz.");
        return false;
    }
    rebuildKeeping(hadSelection ? &remembered : nullptr);
    return true;
}

bool TMainBrowser::RefreshClaves(const QList<qint64>& grupoIds, QString& err) {
    if (!FLoaded || grupoIds.isEmpty()) return Refresh(err);
    err.clear();
    TClaveRowList fresh;
    if (!FVault.LoadClaveRowsOfGrupos(grupoIds, fresh, err)) return false;
    if (FRootGrupoId <= 0) {
        err = QStringLiteral("No hay grupo raíz.");
        return false;
    }
    TBrowserItem remembered;
    const bool hadSelection = SelectedItem(remembered);
    // The list stays ordered as the vault gives it, by group first: the groups' old entries go (and
    // any entry read again, wherever it was), and each group's fresh block goes where its group
    // number puts it.
    const QSet<qint64> groups(grupoIds.begin(), grupoIds.end());
    QSet<qint64> freshIds;
    freshIds.reserve(int(fresh.size()));
    for (const TClaveRow& r : fresh)
        freshIds.insert(r.Id);
    TClaveRowList merged;
    merged.reserve(FClaves.size() + fresh.size());
    size_t next = 0; // the next fresh row to place; fresh is ordered by group
    auto placeUpTo = [&](qint64 grupoId, bool inclusive) {
        while (next < fresh.size() &&
               (fresh[next].GrupoId < grupoId || (inclusive && fresh[next].GrupoId == grupoId)))
            merged.push_back(std::move(fresh[next++]));
    };
    for (TClaveRow& r : FClaves) {
        if (groups.contains(r.GrupoId) || freshIds.contains(r.Id)) continue;
        placeUpTo(r.GrupoId, false);
        merged.push_back(std::move(r));
    }
    placeUpTo(std::numeric_limits<qint64>::max(), true);
    FClaves.swap(merged);
    indexClaves();
    rebuildKeeping(hadSelection ? &remembered : nullptr);
    return true;
}

bool TMainBrowser::Rebuild(QString& err) {
    if (!FLoaded) return Refresh(err);
    err.clear();
    if (FRootGrupoId <= 0) {
        err = QStringLiteral("No hay grupo raíz.");
        return false;
    }
    TBrowserItem remembered;
    const bool hadSelection = SelectedItem(remembered);
    rebuildKeeping(hadSelection ? &remembered : nullptr);
    return true;
}

void TMainBrowser::rebuildKeeping(const TBrowserItem* remembered) {
    FExpanded.insert(FRootGrupoId);
    rebuild();
    keepSelection(remembered);
}

void TMainBrowser::keepSelection(const TBrowserItem* remembered) {
    int pos = remembered ? FindRow(remembered->Kind, remembered->Id) : -1;
    if (pos < 0) pos = FSelected;
    FSelected = RowCount() == 0 ? -1 : std::clamp(pos, 0, RowCount() - 1);
}

void TMainBrowser::rebuild() {
    FItems.clear();
    FItems.reserve(int(FGrupos.size() + FClaves.size()));
    appendBranch(FItems, FRootGrupoId, 0);
}

void TMainBrowser::appendBranch(QVector<TBrowserItem>& out, qint64 grupoId, int depth) const {
    // Depth first with an explicit stack (the depth of a damaged file cannot exhaust the call stack):
    // a group's row, then its subgroups' branches, then its key entries.
    struct Step {
        qint64 Grupo;
        int Depth;
        bool Claves; // emit the key entries of Grupo instead of its row
    };
    QVector<Step> stack{{grupoId, depth, false}};
    QSet<qint64> visited;
    while (!stack.isEmpty()) {
        const Step st = stack.takeLast();
        if (st.Claves) {
            for (int ci : FClavesOfGrupo.value(st.Grupo)) {
                const TClaveRow& c = FClaves[ci];
                TBrowserItem it;
                it.Kind = bkClave;
                it.Id = c.Id;
                it.GrupoId = c.GrupoId;
                it.Depth = st.Depth;
                it.Titulo = c.Titulo;
                it.Usuario = c.Usuario;
                it.FechaCaducidad = c.FechaCaducidad;
                out.append(it);
            }
            continue;
        }
        const auto gi = FGrupoIndex.constFind(st.Grupo);
        // A group that cannot be read, or one reached twice through damaged parent links, is left out.
        if (gi == FGrupoIndex.constEnd() || visited.contains(st.Grupo)) continue;
        visited.insert(st.Grupo);
        const TGrupoRow& g = FGrupos[*gi];
        TBrowserItem it;
        it.Kind = bkGrupo;
        it.Id = g.Id;
        it.GrupoId = g.IdPadre;
        it.Depth = st.Depth;
        it.Expanded = IsGrupoExpanded(g.Id);
        it.ChildCount = CountDirectChildren(g.Id);
        it.HasChildren = it.ChildCount > 0;
        it.Titulo = g.Titulo;
        out.append(it);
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
    // Stops at the root, at a group that is not loaded, and at a group already seen (a cycle in
    // damaged parent links).
    QSet<qint64> seen;
    qint64 cur = grupoId;
    while (cur > 0 && !seen.contains(cur)) {
        seen.insert(cur);
        const auto gi = FGrupoIndex.constFind(cur);
        if (gi == FGrupoIndex.constEnd()) break;
        SetGrupoExpanded(cur, true);
        cur = FGrupos[*gi].IdPadre;
    }
    SetGrupoExpanded(FRootGrupoId, true);
}

bool TMainBrowser::FocusClave(qint64 id, QString& err) {
    err.clear();
    if (id < 1) return true;
    const auto find = [&] {
        const auto c =
            std::find_if(FClaves.cbegin(), FClaves.cend(), [id](const TClaveRow& r) { return r.Id == id; });
        return c == FClaves.cend() ? nullptr : &*c;
    };
    const TClaveRow* c = FLoaded ? find() : nullptr;
    if (!c) {
        // Not among the entries as last loaded: the lists are read again.
        if (!Refresh(err)) return false;
        c = find();
        if (!c) {
            err = QStringLiteral("Clave no encontrada.");
            return false;
        }
    }
    expandChain(c->GrupoId);
    if (!Rebuild(err)) return false;
    const int row = FindRow(bkClave, id);
    if (row >= 0) FSelected = row;
    return true;
}

bool TMainBrowser::FocusGrupo(qint64 id, QString& err) {
    err.clear();
    if (id < 1) return true;
    // A group not among those as last loaded makes the lists load again.
    if ((!FLoaded || !FGrupoIndex.contains(id)) && !Refresh(err)) return false;
    expandChain(id);
    if (!Rebuild(err)) return false;
    const int row = FindRow(bkGrupo, id);
    if (row >= 0) FSelected = row;
    return true;
}

QString TMainBrowser::grupoPath(qint64 grupoId) const {
    return TVaultDB::FormatGrupoPathWith(grupoId, [this](qint64 id, qint64& parent, QString& title) {
        const auto gi = FGrupoIndex.constFind(id);
        if (gi == FGrupoIndex.constEnd()) return false;
        parent = FGrupos[*gi].IdPadre;
        title = FGrupos[*gi].Titulo;
        return true;
    });
}

QString TMainBrowser::SelectedPath() const {
    TBrowserItem it;
    if (!SelectedItem(it)) return kRootTitle;
    if (it.Kind == bkGrupo) return grupoPath(it.Id);
    return grupoPath(it.GrupoId) + QStringLiteral(" / ") + it.Titulo;
}

QString TMainBrowser::PathLabelText() const {
    return FormatTR(QStringLiteral("Árbol: %s"), SelectedPath());
}
