#include "workspace/umain_browser.h"

#include "base/ovlang.h"

#include <algorithm>
#include <iterator>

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
    // The vault gives the entries ordered by group; a group's entries then lie together.
    const auto byGrupo = [](const TClaveRow& a, const TClaveRow& b) { return a.GrupoId < b.GrupoId; };
    if (!std::is_sorted(FClaves.begin(), FClaves.end(), byGrupo))
        std::stable_sort(FClaves.begin(), FClaves.end(), byGrupo);
    FClavesOfGrupo.clear();
    for (int i = 0; i < int(FClaves.size()); ++i) {
        const auto span = FClavesOfGrupo.find(FClaves[size_t(i)].GrupoId);
        if (span == FClavesOfGrupo.end())
            FClavesOfGrupo.insert(FClaves[size_t(i)].GrupoId, {i, 1});
        else
            ++span->Count;
    }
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

bool TMainBrowser::RefreshClaves(const QList<qint64>& grupoIds, QString& err, const TBrowserRowsHook* hook) {
    if (!FLoaded || grupoIds.isEmpty())
        return TBrowserRowsHook::Resetting(hook, [&] { return Refresh(err); });
    err.clear();
    TClaveRowList fresh;
    if (!FVault.LoadClaveRowsOfGrupos(grupoIds, fresh, err)) return false;
    if (FRootGrupoId <= 0) {
        err = QStringLiteral("No hay grupo raíz.");
        return false;
    }
    TBrowserItem remembered;
    const bool hadSelection = SelectedItem(remembered);
    const QList<qint64> changed = mergeClaves(grupoIds, fresh);
    FExpanded.insert(FRootGrupoId);

    // Where the changed groups show: their own row, the end of their branch and their entries' rows
    // (the last rows of the branch). One pass over the rows, which also checks that every other
    // group shows as the expansion set has it.
    struct TShown {
        int Row = -1;
        int Depth = 0;
        int End = -1;
        int EntriesFirst = -1;
        int EntriesCount = 0;
        bool Rebranch = false; // its expansion changed since its row was built: the branch comes anew
    };
    QVector<TShown> shown(changed.size());
    QVector<int> open; // changed groups whose branch the pass is in, innermost last
    bool agree = true;
    for (int i = 0; i < RowCount() && agree; ++i) {
        const TBrowserItem& it = FItems.at(i);
        while (!open.isEmpty() && it.Depth <= shown[open.last()].Depth)
            shown[open.takeLast()].End = i;
        if (it.Kind == bkGrupo) {
            const int k = int(changed.indexOf(it.Id));
            const bool asSet = it.Expanded == IsGrupoExpanded(it.Id);
            if (k >= 0) {
                shown[k].Row = i;
                shown[k].Depth = it.Depth;
                shown[k].Rebranch = !asSet;
                open.append(k);
            } else if (!asSet) {
                agree = false;
            }
        } else if (it.Kind == bkClave) {
            const int k = int(changed.indexOf(it.GrupoId));
            if (k >= 0 && shown[k].EntriesCount++ == 0) shown[k].EntriesFirst = i;
        }
    }
    for (int k : open)
        shown[k].End = RowCount();
    for (const TShown& sh : shown)
        if (sh.Row >= 0 && sh.EntriesCount > 0 && sh.EntriesFirst + sh.EntriesCount != sh.End) agree = false;
    if (!agree) {
        // Rows built before an expansion changed elsewhere: the whole tree is built again.
        return TBrowserRowsHook::Resetting(hook, [&] {
            rebuildKeeping(hadSelection ? &remembered : nullptr);
            return true;
        });
    }

    // Each shown group's new rows: its own row, and either its entries or its whole branch. A group
    // inside a branch that comes anew needs nothing more.
    struct TReplace {
        int First;
        int Count;
        QVector<TBrowserItem> Rows;
    };
    std::vector<TReplace> replaces;
    for (int k = 0; k < int(changed.size()); ++k) {
        const TShown& sh = shown[k];
        if (sh.Row < 0) continue;
        const bool inNewBranch = std::any_of(shown.cbegin(), shown.cend(), [&](const TShown& o) {
            return o.Rebranch && o.Row >= 0 && o.Row < sh.Row && sh.Row < o.End;
        });
        if (inNewBranch) continue;
        const auto gi = FGrupoIndex.constFind(changed[k]);
        if (gi == FGrupoIndex.constEnd()) continue; // not reached: shown groups are loaded
        QVector<TBrowserItem> branch;
        if (sh.Rebranch) {
            appendBranch(branch, changed[k], sh.Depth);
            replaces.push_back({sh.Row, 1, {branch.takeFirst()}});
            replaces.push_back({sh.Row + 1, sh.End - sh.Row - 1, std::move(branch)});
            continue;
        }
        const TBrowserItem row = grupoItem(FGrupos[size_t(*gi)], sh.Depth);
        replaces.push_back({sh.Row, 1, {row}});
        if (!row.Expanded) continue;
        const TClaveSpan span = FClavesOfGrupo.value(changed[k]);
        branch.reserve(span.Count);
        for (int ci = span.First; ci < span.First + span.Count; ++ci)
            branch.append(claveItem(FClaves[size_t(ci)], sh.Depth + 1));
        if (sh.EntriesCount > 0)
            replaces.push_back({sh.EntriesFirst, sh.EntriesCount, std::move(branch)});
        else
            replaces.push_back({sh.End, 0, std::move(branch)});
    }
    // From the bottom up, so that the rows still to replace keep their numbers; at one row number a
    // row replaced in place goes before rows put in ahead of it.
    std::sort(replaces.begin(), replaces.end(), [](const TReplace& a, const TReplace& b) {
        return a.First != b.First ? a.First > b.First : a.Count > b.Count;
    });
    for (TReplace& r : replaces)
        replaceRows(r.First, r.Count, r.Rows, hook);
    keepSelection(hadSelection ? &remembered : nullptr);
    return true;
}

QList<qint64> TMainBrowser::mergeClaves(const QList<qint64>& grupoIds, TClaveRowList& fresh) {
    // The entries read again, group by group, and the entries the same groups held before.
    QList<qint64> groups = grupoIds;
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::vector<qint64> freshIds, heldIds;
    freshIds.reserve(fresh.size());
    for (const TClaveRow& r : fresh)
        freshIds.push_back(r.Id);
    for (qint64 g : groups) {
        const TClaveSpan span = FClavesOfGrupo.value(g);
        for (int ci = span.First; ci < span.First + span.Count; ++ci)
            heldIds.push_back(FClaves[size_t(ci)].Id);
    }
    std::sort(freshIds.begin(), freshIds.end());
    std::sort(heldIds.begin(), heldIds.end());
    std::vector<qint64> arrived; // read again, but not held by these groups before
    std::set_difference(freshIds.begin(), freshIds.end(), heldIds.begin(), heldIds.end(),
                        std::back_inserter(arrived));

    // Each group's block gives way to its new entries; the blocks after it shift.
    const auto putBlock = [this](qint64 grupoId, auto begin, auto end) {
        const int n = int(end - begin);
        int first = 0, count = 0;
        const auto span = FClavesOfGrupo.constFind(grupoId);
        if (span != FClavesOfGrupo.constEnd()) {
            first = span->First;
            count = span->Count;
        } else {
            first = int(std::lower_bound(FClaves.begin(), FClaves.end(), grupoId,
                                         [](const TClaveRow& r, qint64 g) { return r.GrupoId < g; }) -
                        FClaves.begin());
        }
        const int kept = std::min(n, count);
        std::move(begin, begin + kept, FClaves.begin() + first);
        if (n < count)
            FClaves.erase(FClaves.begin() + first + n, FClaves.begin() + first + count);
        else if (n > count)
            FClaves.insert(FClaves.begin() + first + count, std::make_move_iterator(begin + kept),
                           std::make_move_iterator(end));
        if (n != count) {
            for (TClaveSpan& other : FClavesOfGrupo)
                if (other.First >= first + count && other.Count > 0) other.First += n - count;
        }
        if (n > 0)
            FClavesOfGrupo.insert(grupoId, {first, n});
        else
            FClavesOfGrupo.remove(grupoId);
    };

    QList<qint64> changed = groups;
    if (!arrived.empty()) {
        // An entry that came from a group not read again leaves that group too.
        QHash<qint64, bool> left; // groups that lose an entry
        for (const TClaveRow& r : FClaves)
            if (!std::binary_search(groups.cbegin(), groups.cend(), r.GrupoId) &&
                std::binary_search(arrived.cbegin(), arrived.cend(), r.Id))
                left.insert(r.GrupoId, true);
        for (auto g = left.cbegin(); g != left.cend(); ++g) {
            const TClaveSpan span = FClavesOfGrupo.value(g.key());
            TClaveRowList rest;
            for (int ci = span.First; ci < span.First + span.Count; ++ci)
                if (!std::binary_search(arrived.cbegin(), arrived.cend(), FClaves[size_t(ci)].Id))
                    rest.push_back(std::move(FClaves[size_t(ci)]));
            putBlock(g.key(), rest.begin(), rest.end());
            changed.append(g.key());
        }
    }
    for (auto b = fresh.begin(); b != fresh.end();) {
        auto e = std::find_if(b, fresh.end(), [&](const TClaveRow& r) { return r.GrupoId != b->GrupoId; });
        groups.removeOne(b->GrupoId);
        putBlock(b->GrupoId, b, e);
        b = e;
    }
    // The groups left without entries.
    for (qint64 g : groups)
        putBlock(g, fresh.end(), fresh.end());
    return changed;
}

void TMainBrowser::replaceRows(int first, int count, QVector<TBrowserItem>& rows,
                               const TBrowserRowsHook* hook) {
    const auto sameItem = [](const TBrowserItem& a, const TBrowserItem& b) {
        return a.Kind == b.Kind && a.Id == b.Id;
    };
    const auto sameContent = [](const TBrowserItem& a, const TBrowserItem& b) {
        return a.GrupoId == b.GrupoId && a.Depth == b.Depth && a.Expanded == b.Expanded &&
               a.HasChildren == b.HasChildren && a.FechaCaducidad == b.FechaCaducidad &&
               a.ChildCount == b.ChildCount && a.Titulo == b.Titulo && a.Usuario == b.Usuario;
    };
    const int n = int(rows.size());
    int head = 0, tail = 0;
    while (head < count && head < n && sameItem(FItems.at(first + head), rows.at(head)))
        ++head;
    while (tail < count - head && tail < n - head &&
           sameItem(FItems.at(first + count - 1 - tail), rows.at(n - 1 - tail)))
        ++tail;
    // The rows kept at both ends take their new content in place, told in runs.
    const auto keep = [&](int row, int from, int len) {
        int run = -1;
        for (int j = 0; j <= len; ++j) {
            const bool differs = j < len && !sameContent(FItems.at(row + j), rows.at(from + j));
            if (differs) {
                FItems[row + j] = std::move(rows[from + j]);
                if (run < 0) run = j;
            } else if (run >= 0) {
                if (hook && hook->Changed) hook->Changed(row + run, row + j - 1);
                run = -1;
            }
        }
    };
    keep(first, 0, head);
    keep(first + count - tail, n - tail, tail);
    // The rows between go, and the new ones come in their place.
    const int gone = count - head - tail, come = n - head - tail, at = first + head;
    if (gone > 0) {
        if (hook && hook->AboutToRemove) hook->AboutToRemove(at, at + gone - 1);
        FItems.remove(at, gone);
        if (hook && hook->Removed) hook->Removed();
    }
    if (come > 0) {
        if (hook && hook->AboutToInsert) hook->AboutToInsert(at, at + come - 1);
        FItems.insert(at, come, TBrowserItem());
        std::move(rows.begin() + head, rows.begin() + head + come, FItems.begin() + at);
        if (hook && hook->Inserted) hook->Inserted();
    }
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
            const TClaveSpan span = FClavesOfGrupo.value(st.Grupo);
            for (int ci = span.First; ci < span.First + span.Count; ++ci)
                out.append(claveItem(FClaves[size_t(ci)], st.Depth));
            continue;
        }
        const auto gi = FGrupoIndex.constFind(st.Grupo);
        // A group that cannot be read, or one reached twice through damaged parent links, is left out.
        if (gi == FGrupoIndex.constEnd() || visited.contains(st.Grupo)) continue;
        visited.insert(st.Grupo);
        const TGrupoRow& g = FGrupos[*gi];
        out.append(grupoItem(g, st.Depth));
        if (!out.last().Expanded) continue;
        stack.append({g.Id, st.Depth + 1, true});
        const QVector<int> children = FChildGrupos.value(g.Id);
        for (auto c = children.crbegin(); c != children.crend(); ++c)
            stack.append({FGrupos[*c].Id, st.Depth + 1, false});
    }
}

TBrowserItem TMainBrowser::grupoItem(const TGrupoRow& g, int depth) const {
    TBrowserItem it;
    it.Kind = bkGrupo;
    it.Id = g.Id;
    it.GrupoId = g.IdPadre;
    it.Depth = depth;
    it.Expanded = IsGrupoExpanded(g.Id);
    it.ChildCount = CountDirectChildren(g.Id);
    it.HasChildren = it.ChildCount > 0;
    it.Titulo = g.Titulo;
    return it;
}

TBrowserItem TMainBrowser::claveItem(const TClaveRow& c, int depth) {
    TBrowserItem it;
    it.Kind = bkClave;
    it.Id = c.Id;
    it.GrupoId = c.GrupoId;
    it.Depth = depth;
    it.Titulo = c.Titulo;
    it.Usuario = c.Usuario;
    it.FechaCaducidad = c.FechaCaducidad;
    return it;
}

int TMainBrowser::CountDirectChildren(qint64 grupoId) const {
    return int(FChildGrupos.value(grupoId).size() + FClavesOfGrupo.value(grupoId).Count);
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

bool TMainBrowser::rowsShowExpansion() const {
    return std::all_of(FItems.cbegin(), FItems.cend(), [this](const TBrowserItem& it) {
        return it.Kind != bkGrupo || it.Expanded == IsGrupoExpanded(it.Id);
    });
}

bool TMainBrowser::FocusClave(qint64 id, QString& err, const TBrowserRowsHook* hook) {
    err.clear();
    if (id < 1) return true;
    // Shown already: every ancestor is expanded and a rebuild would give the same rows.
    const int shownRow = FLoaded ? FindRow(bkClave, id) : -1;
    if (shownRow >= 0 && rowsShowExpansion()) {
        FSelected = shownRow;
        return true;
    }
    return TBrowserRowsHook::Resetting(hook, [&] { return revealClave(id, err); });
}

bool TMainBrowser::revealClave(qint64 id, QString& err) {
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
