/*
 * The group combo's item list is built here: the root first, then its subtree depth-first, with
 * siblings in the vault's title order and the edited group's subtree left out. The group editor's
 * load, check, store and compare steps work on plain fields with no widgets. Load must run first,
 * because it keeps the record that Store starts from and sets the icon and the excluded id used
 * later.
 */
#include "workspace/ugrupoedit_data.h"

#include "base/ovlang.h"
#include "base/ovvalidar.h"
#include "vault/uiconres.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace {
char asciiLower(char c) {
    // Only A to Z are folded. Every byte of a multi-byte UTF-8 character is 0x80 or above and is
    // compared as it is.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The byte order of UTF-8 with ASCII letters folded: the order the vault lists titles in.
int compareTitles(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto cx = uchar(asciiLower(x[i])), cy = uchar(asciiLower(y[i]));
        // For example, "beta" against "Alfa" compares 'b' (0x62) with 'a' (0x61), so "Alfa" sorts
        // first.
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    // When one title is a prefix of the other, the shorter sorts first: "Casa" comes before
    // "Casas".
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}
} // namespace

bool GrupoSortsBefore(const TGrupoRec& a, const TGrupoRec& b) {
    const int c = compareTitles(a.Titulo, b.Titulo);
    // Equal titles fall back to id, so the order among siblings is fully determined.
    return c != 0 ? c < 0 : a.Id < b.Id;
}

TGrupoComboItems OrderGrupoComboItems(const TGrupoList& groups, qint64 rootId, qint64 excludeId,
                                      const std::function<QString(qint64)>& pathOf) {
    TGrupoComboItems items;
    if (rootId < 1) return items;
    QHash<qint64, QVector<const TGrupoRec*>> children;
    for (const TGrupoRec& g : groups)
        if (g.Id != rootId) children[g.IdPadre].append(&g);
    for (auto& list : children)
        std::stable_sort(list.begin(), list.end(),
                         [](const TGrupoRec* a, const TGrupoRec* b) { return GrupoSortsBefore(*a, *b); });
    // Depth-first from the root. Everything below the excluded group is reached only through it,
    // so leaving it out leaves its subtree out. No recursion, and a damaged tree with a cycle is
    // listed once.
    QVector<qint64> stack;
    // When the root itself is excluded, the stack starts empty and the list comes back empty.
    if (rootId != excludeId || excludeId < 1) stack.append(rootId);
    QSet<qint64> seen;
    while (!stack.isEmpty()) {
        const qint64 id = stack.takeLast();
        if (seen.contains(id)) continue;
        seen.insert(id);
        items.append({id, pathOf(id)});
        const QVector<const TGrupoRec*> kids = children.value(id);
        // Children are pushed in reverse so they pop in sorted order: siblings A, B, C are pushed
        // C, B, A, and A comes off first.
        for (auto it = kids.crbegin(); it != kids.crend(); ++it)
            if (excludeId < 1 || (*it)->Id != excludeId) stack.append((*it)->Id);
    }
    return items;
}

TGrupoComboItems BuildGrupoComboItems(TVaultDB& db, qint64 excludeId) {
    if (!db.IsOpen()) return {};
    qint64 rootId = 0;
    QString err;
    TGrupoList groups;
    try {
        if (!db.EnsureRootGrupo(rootId, err) || !db.LoadAllGrupos(groups, err)) return {};
        return OrderGrupoComboItems(groups, rootId, excludeId,
                                    [&db](qint64 id) { return db.FormatGrupoPath(id); });
    } catch (const std::exception&) {
        // A damaged database leaves the combo empty; Aceptar then names the missing group.
        return {};
    }
}

int GrupoComboIndexOf(const TGrupoComboItems& items, qint64 selectedId) {
    // When selectedId is 0 or not found, the index falls back to 0, which is normally the root.
    if (items.isEmpty()) return -1;
    if (selectedId > 0)
        for (int i = 0; i < items.size(); ++i)
            if (items[i].Id == selectedId) return i;
    return 0;
}

// ---------------------------------------------------------------- TGrupoEditData

TGrupoEditFields TGrupoEditData::Load(const TGrupoRec& rec, bool isNew) {
    FLoaded = rec;
    Icono = rec.Icono;
    if (isNew && Icono.isEmpty()) LoadDefaultGrupoIconBytes(Icono);
    // A new group has no subtree to exclude. An existing one excludes itself, and so everything
    // below it.
    ExcludeId = isNew ? 0 : rec.Id;
    TGrupoEditFields f;
    f.PadreId = rec.IdPadre;
    f.Titulo = rec.Titulo;
    // A parent of 0 or less marks the root, and the root is not offered the disabled flag.
    DesactivadoOffered = rec.IdPadre > 0;
    f.DesactivadoVisible = DesactivadoOffered;
    f.Desactivado = rec.Desactivado;
    return f;
}

void TGrupoEditData::Validate(const TGrupoEditFields& f, TOvValidar& v) const {
    if (f.PadreId < 1) v.AddError(TranslateTR(QStringLiteral("Grupo no válido.")));
    if (f.Titulo.trimmed().isEmpty())
        v.AddError(TranslateTR(QStringLiteral("El título del grupo es obligatorio.")));
}

bool TGrupoEditData::Store(const TGrupoEditFields& f, TGrupoRec& rec) const {
    // The record starts from the loaded copy, so fields the form does not show are kept.
    rec = FLoaded;
    rec.Titulo = f.Titulo.trimmed();
    rec.Icono = Icono;
    rec.IdPadre = f.PadreId;
    // When the flag is not offered, it is stored as false even if the checkbox is checked.
    rec.Desactivado = f.DesactivadoVisible && f.Desactivado;
    return !rec.Titulo.isEmpty() && rec.IdPadre > 0;
}

QVariantList TGrupoEditData::Values(const TGrupoEditFields& f) const {
    return {f.PadreId, f.Titulo.trimmed(), Icono, f.DesactivadoVisible && f.Desactivado};
}
