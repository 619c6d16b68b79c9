#pragma once
// What the KeePass import dialog decides, without widgets.
//
// TImportKeePassLogic holds the KeePass tree that the dialog shows (a KDBX file opened by a worker, or
// a KeePass XML export read directly), the vault group to import into, whether a file is loaded and
// whether an open or an import is running. It answers what the dialog asks: which load a file name
// and password call for, the grid's rows (indent, expansion marker, title, user, URL, check box of
// each node), what a check box, the select-all box, a double click or Expandir/Contraer does to the
// tree, whether the selection may be imported and the question to ask first. The import itself goes
// through the tree's selective import on the vault given at construction; it runs inside one bulk
// scope, so the vault file is written once, and an error leaves the items written before it in the
// vault, with the tree and its selection as they were, ready for another try.
#include "interchange/ukeepassxc.h"
#include "workspace/uimportkeepass_open.h"

#include <QString>
#include <functional>
#include <memory>

class TVaultDB;

// The dialog's texts.
inline constexpr const char* rsImportKeePassCaption = QT_TR_NOOP("Zandor Manager — Importar KeePassXC");
inline constexpr const char* rsImportKeePassFile = QT_TR_NOOP("Fichero KeePass (.kdbx / .xml)");
inline constexpr const char* rsImportKeePassPassword = QT_TR_NOOP("Contraseña maestra");
inline constexpr const char* rsImportKeePassKeyFile = QT_TR_NOOP("Keyfile (opcional)");
inline constexpr const char* rsImportKeePassOpen = QT_TR_NOOP("Abrir base");
inline constexpr const char* rsImportKeePassOpening = QT_TR_NOOP("Abriendo KDBX…");
inline constexpr const char* rsImportKeePassReadingXml = QT_TR_NOOP("Leyendo XML…");
inline constexpr const char* rsImportKeePassImporting = QT_TR_NOOP("Importando…");
inline constexpr const char* rsImportKeePassNeedPassword =
    QT_TR_NOOP("Indique la contraseña maestra del fichero .kdbx y pulse «Abrir base».");
// The two questions are a counted line and a note below it.
inline constexpr const char* rsImportKeePassConfirm =
    QT_TR_NOOP("¿Importar %d grupo(s) y %d clave(s) al vault?");
inline constexpr const char* rsImportKeePassConfirmNote =
    QT_TR_NOOP("(Si el UUID KeePass ya existe, se actualizará la ficha conservando datos Zandor.)");
inline constexpr const char* rsImportKeePassConfirmUpdateOnly =
    QT_TR_NOOP("¿Actualizar solo las claves existentes entre las %d seleccionada(s)?");
inline constexpr const char* rsImportKeePassConfirmUpdateOnlyNote =
    QT_TR_NOOP("No se crearán grupos ni claves nuevas; solo se modificarán las que ya tengan el mismo UUID "
               "KeePass (conservando datos Zandor).");
inline constexpr const char* rsImportKeePassUpdateOnly = QT_TR_NOOP("Actualizar solo las claves existentes");
inline constexpr const char* rsImportKeePassNone = QT_TR_NOOP("Seleccione al menos un grupo o una clave.");
inline constexpr const char* rsImportKeePassNoneUpdate =
    QT_TR_NOOP("Ninguna de las claves seleccionadas existe ya en el vault (mismo UUID).");
inline constexpr const char* rsImportKeePassDone = QT_TR_NOOP(
    "Importación terminada: %d grupo(s) nuevos, %d actualizados; %d clave(s) nuevas, %d actualizadas.");
inline constexpr const char* rsImportKeePassDoneUpdateOnly =
    QT_TR_NOOP("Actualización terminada: %d clave(s) actualizada(s).");
inline constexpr const char* rsImportKeePassColTitle = QT_TR_NOOP("Título");
inline constexpr const char* rsImportKeePassColUser = QT_TR_NOOP("Usuario");
inline constexpr const char* rsImportKeePassColUrl = "URL";
inline constexpr const char* rsImportKeePassFilter =
    QT_TR_NOOP("KeePass (*.kdbx;*.xml)|*.kdbx;*.xml|KDBX (*.kdbx)|*.kdbx|XML (*.xml)|*.xml|Todos (*.*)|*.*");
inline constexpr const char* rsImportKeePassKeyFilter =
    QT_TR_NOOP("Keyfile (*.key;*.keyx;*.*)|*.key;*.keyx;*.*|Todos (*.*)|*.*");
inline constexpr const char* rsImportKeePassExpand = QT_TR_NOOP("Expandir");
inline constexpr const char* rsImportKeePassCollapse = QT_TR_NOOP("Contraer");
inline constexpr const char* rsImportKeePassAttachOk =
    QT_TR_NOOP("Se han leído %d fichero(s) adjunto(s); se importarán con las claves marcadas.");
inline constexpr const char* rsImportKeePassSelectAll = QT_TR_NOOP("Seleccionar todo");
// Attachments larger than a vault attachment may be: named (entry and file) after the load and in
// the summary, one line each, at most C_IMPORT_OVERSIZED_LINES of them.
inline constexpr const char* rsImportKeePassOversizedLoad =
    QT_TR_NOOP("No se importarán %d adjunto(s) por superar el máximo de %d KB por adjunto:");
inline constexpr const char* rsImportKeePassOversizedDone =
    QT_TR_NOOP("No se han importado %d adjunto(s) por superar el máximo de %d KB por adjunto:");
inline constexpr const char* rsImportKeePassOversizedMore = QT_TR_NOOP("… y %d más.");
inline constexpr int C_IMPORT_OVERSIZED_LINES = 20;

// What loading a file name calls for.
enum TImportKeePassLoadAction {
    klaNothing,      // no file name ("Abrir base")
    klaClear,        // no file name (the file field): empty tree and grid
    klaWaitPassword, // a KDBX file without password: empty tree, no message
    klaNeedPassword, // the same from "Abrir base": ask for the password
    klaOpenKdbx,
    klaReadXml
};

enum TImportKeePassCheckState { kcsUnchecked, kcsPartial, kcsChecked };

class TImportKeePassLogic {
public:
    explicit TImportKeePassLogic(TVaultDB& db);

    qint64 ParentGrupoId() const { return FParentGrupoId; }
    void SetParentGrupoId(qint64 id) { FParentGrupoId = id; }
    bool Loaded() const { return FLoaded; }
    QString LastLoadedPath() const { return FLastLoadedPath; }
    bool Busy() const { return FImportBusy; }
    void SetBusy(bool busy) { FImportBusy = busy; }
    TKeePassTree& Tree() const { return *FTree; }

    // ---- Choosing and loading the file
    static bool IsKdbxPath(const QString& path);
    // A password of blanks counts as missing, unless a key file is given.
    static bool PasswordMissing(const QString& password, const QString& keyFile);
    // Finishing the file field or choosing a file (LoadFile), and "Abrir base".
    static TImportKeePassLoadAction ActionForLoad(const QString& path, const QString& password,
                                                  const QString& keyFile);
    static TImportKeePassLoadAction ActionForOpenButton(const QString& path, const QString& password,
                                                        const QString& keyFile);
    // Nothing loaded, empty tree.
    void Unload();
    // A KeePass XML export, read here; on failure nothing stays loaded.
    bool LoadXmlFile(const QString& path, QString& err);
    // The same in two steps: the read (on any thread; cancelled as TKeePassTree::LoadFromFile is;
    // null on failure), then taking the tree over.
    static std::unique_ptr<TKeePassTree> ReadXmlTree(const QString& path, QString& err,
                                                     const std::function<bool()>& cancelled = {});
    void AdoptXmlTree(std::unique_ptr<TKeePassTree> tree, const QString& path);
    // A KDBX file on its own worker (the password as typed, the key-file path trimmed). The dialog
    // waits for the job and hands it to AdoptKdbxResult, or abandons it.
    std::shared_ptr<TKdbxOpenJob> StartKdbxOpen(const QString& path, const QString& password,
                                                const QString& keyFile);
    // Takes over the tree of a finished job; false with the job's error (nothing loaded then).
    bool AdoptKdbxResult(TKdbxOpenJob& job, const QString& path, QString& err);
    // The reader the jobs use (KdbxOpenFile when empty).
    TKdbxOpenJob::TOpenProc OpenProc;
    // The notice after a load: the tree's attachment warning, else the number of attachments the
    // import will carry; then the attachments it will leave out for their size. Empty when there is
    // nothing to say.
    QString LoadNotice() const;

    // ---- Grid rows: row r (from 0) shows node r of the flat list
    int RowCount() const;
    TKeePassNode* NodeAtRow(int row) const;
    static QString TitleCell(const TKeePassNode* node);
    static QString UserCell(const TKeePassNode* node);
    static QString UrlCell(const TKeePassNode* node);
    static bool HasChildren(const TKeePassNode* node);
    bool RowChecked(int row) const;
    // Sets the node of the row and everything below it; false for a row without node.
    bool TrySetSelected(int row, bool value);
    // Entries only: checked when all are selected, partial when some, unchecked when none or no entries.
    TImportKeePassCheckState SelectAllState() const;
    // Selects (or deselects) every group and every entry.
    void MarkAllNodes(bool value);
    // A double click: a group with children opens or closes. The group's new row, -1 when nothing changed.
    int ToggleGrupoExpanded(int row);
    // Expandir / Contraer: the group and every group below it. The group's new row, -1 when nothing changed.
    int SetGrupoExpandedDeep(int row, bool expanded);

    // ---- Accepting
    // The validation error, empty when the selection may be imported.
    QString ValidationError(bool updateOnly) const;
    QString ConfirmText(bool updateOnly) const;
    // Imports the selection into the target group. pump is called at most every 40 ms, from the vault's
    // busy pulse and from the import's progress, to keep the window painting. message: the summary on
    // success (naming the attachments left out of the written entries for their size), the error
    // otherwise.
    bool RunImport(bool updateOnly, const std::function<void()>& pump, QString& message);
    // An import of this dialog changed the vault, also one that stopped at an error.
    bool VaultChanged() const { return FVaultChanged; }
    // The vault is still open (a failed write that could not be undone closes it).
    bool VaultOpen() const;

private:
    void MarkLoaded(const QString& path);

    TVaultDB& FDb;
    std::unique_ptr<TKeePassTree> FTree;
    qint64 FParentGrupoId = 0;
    bool FLoaded = false;
    bool FImportBusy = false;
    bool FVaultChanged = false;
    QString FLastLoadedPath;
};
