#pragma once
// The main window's tree of groups and key entries, flattened into rows.
//
// TMainBrowser holds what the grid shows: every group and key entry as last loaded from the vault
// (only the columns the tree shows: no icons, secrets or child lists), the set of expanded groups,
// the rows built from them (root first, then depth first, a group's subgroups before its key
// entries) and the selected row. It only reads the vault: a command that changes the vault calls its
// operation and then Refresh, which reloads both lists and rebuilds the rows, keeping the same group
// or key entry selected. Expanding, collapsing and revealing an item change no data, so they rebuild
// the rows from the lists in memory without reading the vault. A failed reload leaves the rows as
// they were and hands back the vault's message. Cell texts and styles are computed when asked, so a
// grid over this class costs what is visible.
#include "vault/udatabase.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <functional>

enum TBrowserKind { bkNone = 0, bkGrupo = 1, bkClave = 2 };

struct TBrowserItem {
    TBrowserKind Kind = bkNone;
    qint64 Id = 0;
    qint64 GrupoId = 0; // a group's parent (0 for the root); a key entry's group
    int Depth = 0;
    bool Expanded = false;
    bool HasChildren = false;
    // What the row shows, taken from the record when the row was built.
    QString Titulo;
    QString Usuario;
    qint64 FechaCaducidad = 0;
    int ChildCount = 0;
};
// Rows move as whole blocks when a branch opens or closes.
Q_DECLARE_TYPEINFO(TBrowserItem, Q_RELOCATABLE_TYPE);

// Follows the rows below a group while a toggle takes them away or puts them in, for a model that
// tells its views row by row (inclusive row numbers, as Qt's models give them).
struct TBrowserRowsHook {
    std::function<void(int first, int last)> AboutToRemove;
    std::function<void()> Removed;
    std::function<void(int first, int last)> AboutToInsert;
    std::function<void()> Inserted;
};

enum TBrowserColumn { bcMarker = 0, bcTitulo = 1, bcUsuario = 2, bcCaducidad = 3, bcCount = 4 };

// How a cell is drawn: group rows navy and bold, key entries plain, a passed expiry red and bold.
enum TBrowserCellStyle { bcsClave, bcsGrupo, bcsCaducada };

class TMainBrowser {
public:
    explicit TMainBrowser(TVaultDB& vault) : FVault(vault) {}

    TVaultDB& VaultDb() const { return FVault; }
    qint64 RootGrupoId() const { return FRootGrupoId; }
    void SetRootGrupoId(qint64 id) { FRootGrupoId = id; }

    // Reloads the groups and key entries without rebuilding the rows (the window's first load, the
    // "Expandir" command and a vault whose content was replaced; the expansion that follows builds
    // the rows).
    bool LoadGrupos(QString& err);
    // Reloads groups and key entries and rebuilds the rows, keeping the selected item (or the
    // selected position when that item is gone). False with a message, rows unchanged, when a load
    // fails or the root group is unknown ("No hay grupo raíz.").
    bool Refresh(QString& err);
    // Refresh after a change to key entries only, in the given groups (their entries added, changed,
    // moved or deleted; no group changed): only those groups' entries are read again, the rest comes
    // from memory. Rows, order and selection are what Refresh gives.
    bool RefreshClaves(const QList<qint64>& grupoIds, QString& err);
    // Rebuilds the rows from the lists in memory, keeping the selection as Refresh does; before the
    // first load it is Refresh.
    bool Rebuild(QString& err);

    // Expansion set. The root is always expanded.
    bool IsGrupoExpanded(qint64 id) const { return FExpanded.contains(id); }
    void SetGrupoExpanded(qint64 id, bool expanded);
    // Every group as loaded expanded, or only the root; then Rebuild.
    bool ExpandAll(QString& err);
    bool CollapseAll(QString& err);
    // Flips a group row that has children and rebuilds its branch; other rows do nothing (true).
    // The group's row stays; the rows below it go or come, told to the hook when one is given.
    bool ToggleAtRow(int row, QString& err, bool* changed = nullptr, const TBrowserRowsHook* hook = nullptr);
    // True when toggling the row changes only the rows below it (false for the root, whose toggle
    // rebuilds every row, before the first load, and for rows that do not toggle).
    bool TogglesOnlyItsBranch(int row) const;

    // Rows.
    int RowCount() const { return int(FItems.size()); }
    const TBrowserItem& Item(int row) const { return FItems.at(row); }
    QString CellText(int row, int column) const;
    TBrowserCellStyle CellStyle(int row, int column) const;
    // Groups whose parent is the group plus key entries in it, as loaded.
    int CountDirectChildren(qint64 grupoId) const;
    static QString IndentTitle(int depth, const QString& title);

    // Selection (-1: none).
    int SelectedRow() const { return FSelected; }
    void SetSelectedRow(int row);
    bool SelectedItem(TBrowserItem& item) const;
    // Where a new group, key entry or import goes: the selected group, a selected entry's group, or
    // the root.
    qint64 TargetGrupoId() const;
    int FindRow(TBrowserKind kind, qint64 id) const;

    // Reveal an item: its ancestors (and, for a group, itself) join the expansion set, the rows are
    // rebuilt and its row selected. An item missing from the lists in memory makes them reload
    // first; a key entry missing after that gives false with "Clave no encontrada.".
    bool FocusClave(qint64 id, QString& err);
    bool FocusGrupo(qint64 id, QString& err);

    // "Raíz", a group's path, or a key entry's group path + " / " + its title (from the groups in
    // memory, as the vault's FormatGrupoPath gives it).
    QString SelectedPath() const;
    // "Árbol: <path>" in the active language.
    QString PathLabelText() const;

    const TGrupoRowList& Grupos() const { return FGrupos; }
    const TClaveRowList& Claves() const { return FClaves; }

private:
    // Reads both lists and their indexes; false with the vault's message, nothing changed.
    bool load(QString& err);
    void indexClaves();
    void rebuild();
    // Appends a group's row and, when it is expanded, the rows of its branch.
    void appendBranch(QVector<TBrowserItem>& out, qint64 grupoId, int depth) const;
    // Rows rebuilt, then the remembered item (or else the same position) selected again.
    void rebuildKeeping(const TBrowserItem* remembered);
    void keepSelection(const TBrowserItem* remembered);
    // Adds the group and every ancestor up to the root to the expansion set.
    void expandChain(qint64 grupoId);
    QString grupoPath(qint64 grupoId) const;

    TVaultDB& FVault;
    TGrupoRowList FGrupos;
    TClaveRowList FClaves;
    bool FLoaded = false;                       // both lists were loaded at least once
    QHash<qint64, int> FGrupoIndex;             // group id -> index in FGrupos
    QHash<qint64, QVector<int>> FChildGrupos;   // parent id -> indexes in FGrupos, in list order
    QHash<qint64, QVector<int>> FClavesOfGrupo; // group id -> indexes in FClaves, in list order
    QVector<TBrowserItem> FItems;
    QSet<qint64> FExpanded;
    qint64 FRootGrupoId = 0;
    int FSelected = -1;
};
