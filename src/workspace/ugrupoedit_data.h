#pragma once
// The group editor's state and rules, without widgets, and the group list that both record
// editors offer in their group combos.
//
// The combo lists the root group first and then the tree below it depth-first, siblings by title
// (ASCII letters without regard to case, ties by id), each as its path from the root. The group
// editor leaves the edited group and everything below it out, so a group can never be made a child
// of itself or of its own descendants. The editor only reads the vault; a failed read leaves the
// list empty, and the owner of the editor writes the group.
#include "vault/udatabase.h"

#include <QString>
#include <QVariantList>
#include <QVector>
#include <functional>

class TOvValidar;

struct TGrupoComboItem {
    qint64 Id = 0;
    QString Path; // " / "-joined titles from the root ("Raíz" for the root)
};
using TGrupoComboItems = QVector<TGrupoComboItem>;

// The combo's items from a group list: rootId first (unless it is excludeId), then its subtree
// depth-first, the group excludeId (when positive) skipped with its whole subtree. pathOf gives
// each item's text.
TGrupoComboItems OrderGrupoComboItems(const TGrupoList& groups, qint64 rootId, qint64 excludeId,
                                      const std::function<QString(qint64)>& pathOf);
// The items of the open vault; empty when no vault is open or its groups cannot be read.
TGrupoComboItems BuildGrupoComboItems(TVaultDB& db, qint64 excludeId);
// The first item with this id when it is positive, else 0; -1 without items.
int GrupoComboIndexOf(const TGrupoComboItems& items, qint64 selectedId);
// Whether a sorts before b among siblings.
bool GrupoSortsBefore(const TGrupoRec& a, const TGrupoRec& b);

// What the group editor's controls hold.
struct TGrupoEditFields {
    qint64 PadreId = 0; // the combo's group, 0 without a valid selection
    QString Titulo;
    bool Desactivado = false;
    bool DesactivadoVisible = false;
};

class TGrupoEditData {
public:
    QByteArray Icono;
    qint64 ExcludeId = 0;
    bool DesactivadoOffered = false; // the flag is offered below the root only

    // Keeps the record and its icon (a new group without one gets the folder icon); the fields for
    // the controls (the disabled flag is offered only below the root).
    TGrupoEditFields Load(const TGrupoRec& rec, bool isNew);
    // "Grupo no válido." without a parent, "El título del grupo es obligatorio." without a title.
    void Validate(const TGrupoEditFields& f, TOvValidar& v) const;
    // The record as loaded with the trimmed title, the icon, the parent and the flag (false when it
    // is not offered); true when the title is not empty and the parent positive.
    bool Store(const TGrupoEditFields& f, TGrupoRec& rec) const;
    // What the unsaved-changes test compares: parent, trimmed title, icon bytes, flag.
    QVariantList Values(const TGrupoEditFields& f) const;

private:
    TGrupoRec FLoaded;
};
