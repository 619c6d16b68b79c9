#pragma once
// The main window's tree of groups and key entries, flattened into rows.
//
// TMainBrowser holds what the grid shows: every group and key entry as last loaded from the vault
// (only the columns the tree shows: no icons, secrets or child lists), the set of expanded groups,
// the rows built from them (root first, then depth first, a group's subgroups before its key
// entries) and the selected row. It only reads the vault: a command that changes the vault calls its
// operation and then Refresh, which reloads both lists and rebuilds the rows, keeping the same group
// or key entry selected. Expanding, collapsing and revealing an item change no data, so they rebuild
// the rows from the lists in memory without reading the vault. A change to key entries only reads
// the entries of the groups it touched and changes only their rows: an edited entry's row in place,
// a group's block of entries where entries moved, came or went. A failed reload leaves the rows as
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

// Follows the rows while a toggle or a refresh of some groups takes rows away, puts rows in or
// changes rows in place, for a model that tells its views row by row (inclusive row numbers, as Qt's
// models give them). A change that rebuilds every row is told as a reset.
struct TBrowserRowsHook {
    std::function<void(int first, int last)> AboutToRemove;
    std::function<void()> Removed;
    std::function<void(int first, int last)> AboutToInsert;
    std::function<void()> Inserted;
    std::function<void(int first, int last)> Changed; // after the rows took their new content
    std::function<void()> AboutToReset;
    std::function<void()> Reset;

    // Runs a change that rebuilds every row, told as a reset (hook may be null); its result.
    static bool Resetting(const TBrowserRowsHook* hook, const std::function<bool()>& change) {
        if (hook && hook->AboutToReset) hook->AboutToReset();
        const bool ok = change();
        if (hook && hook->Reset) hook->Reset();
        return ok;
    }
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
    // from memory. Rows, order and selection are what Refresh gives. Only the rows of those groups
    // change, told to the hook when one is given: a group's row and an entry that keeps its place
    // change in place, a block of entries whose order changed goes and comes. Before the first load,
    // or when the rows no longer show the expansion set outside those groups, every row is rebuilt
    // (a reset for the hook).
    bool RefreshClaves(const QList<qint64>& grupoIds, QString& err, const TBrowserRowsHook* hook = nullptr);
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
    // first; a key entry missing after that gives false with "Clave no encontrada.". A key entry
    // already shown, in rows that show the expansion set, is only selected: no row changes. A hook
    // hears of a rebuild as a reset.
    bool FocusClave(qint64 id, QString& err, const TBrowserRowsHook* hook = nullptr);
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
    // The rows of a group and of a key entry, as a rebuild makes them.
    TBrowserItem grupoItem(const TGrupoRow& g, int depth) const;
    static TBrowserItem claveItem(const TClaveRow& c, int depth);
    // Appends a group's row and, when it is expanded, the rows of its branch.
    void appendBranch(QVector<TBrowserItem>& out, qint64 grupoId, int depth) const;
    // Puts the fresh entries of some groups in place of their blocks in FClaves (and drops those
    // entries from any other group that still held them); returns every group whose entries changed.
    QList<qint64> mergeClaves(const QList<qint64>& grupoIds, TClaveRowList& fresh);
    // Replaces rows [first, first + count) with `rows`, telling the hook only about the rows that
    // differ: rows kept at both ends change in place when their content changed, the rest go and
    // come.
    void replaceRows(int first, int count, QVector<TBrowserItem>& rows, const TBrowserRowsHook* hook);
    // Rows rebuilt, then the remembered item (or else the same position) selected again.
    void rebuildKeeping(const TBrowserItem* remembered);
    void keepSelection(const TBrowserItem* remembered);
    // FocusClave's rebuild: the lists reloaded when the entry is not among them, its ancestors
    // expanded, the rows rebuilt and its row selected.
    bool revealClave(qint64 id, QString& err);
    // Every group row shows its group's place in the expansion set.
    bool rowsShowExpansion() const;
    // Adds the group and every ancestor up to the root to the expansion set.
    void expandChain(qint64 grupoId);
    QString grupoPath(qint64 grupoId) const;

    TVaultDB& FVault;
    TGrupoRowList FGrupos;
    TClaveRowList FClaves;
    bool FLoaded = false;                     // both lists were loaded at least once
    QHash<qint64, int> FGrupoIndex;           // group id -> index in FGrupos
    QHash<qint64, QVector<int>> FChildGrupos; // parent id -> indexes in FGrupos, in list order
    // Where each group's key entries lie in FClaves, which keeps them together, ordered by group.
    struct TClaveSpan {
        int First = 0;
        int Count = 0;
    };
    QHash<qint64, TClaveSpan> FClavesOfGrupo;
    QVector<TBrowserItem> FItems;
    QSet<qint64> FExpanded;
    qint64 FRootGrupoId = 0;
    int FSelected = -1;
};
