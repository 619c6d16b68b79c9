/*
 * Widget-free logic behind the import dialog: a load either reads XML here or adopts the tree of a
 * finished KDBX job, and every successful load passes through MarkLoaded, which clears the
 * selection and rebuilds the flat list. The grid works on that flat list: row r is Flat()[r], and
 * each selection or expansion change edits nodes in the tree, then rebuilds the list where
 * visibility may change. RunImport wraps the tree's selective import in a scope that lends the
 * vault a throttled pump as its busy pulse. It also feeds the same pump from the progress callback
 * and turns the counts or the error into one message.
 */
#include "workspace/uimportkeepass_logic.h"

#include "base/ovlang.h"
#include "vault/udatabase.h"
#include "vault/udatabase_records.h"

#include <QElapsedTimer>

namespace {

// The window is given a chance to paint at most this often during an import.
constexpr qint64 C_IMPORT_PUMP_MS = 40;

// For notes with no placeholders; the counted lines go through FormatTR instead.
QString trText(const char* text) {
    return TranslateTR(QString::fromUtf8(text));
}

// The heading and one line per attachment ("«entry»: file"), the lines past the cap summed up.
QString oversizedText(const char* heading, const TKeePassOversizedList& list) {
    // An empty string is the signal LoadNotice and RunImport use to leave this part out.
    if (list.isEmpty()) return {};
    // The heading gets the number of attachments and the cap in KB, the division rounding down;
    // with 23 attachments it shows lines for the first 20 and then a closing line for the other 3.
    QStringList lines{FormatTR(QString::fromUtf8(heading), int(list.size()), C_CLAVE_ADJUNTO_MAX / 1024)};
    for (int i = 0; i < list.size() && i < C_IMPORT_OVERSIZED_LINES; ++i)
        lines << QStringLiteral("«%1»: %2").arg(list[i].Clave, list[i].Nombre);
    if (list.size() > C_IMPORT_OVERSIZED_LINES)
        lines << FormatTR(QString::fromUtf8(rsImportKeePassOversizedMore),
                          int(list.size()) - C_IMPORT_OVERSIZED_LINES);
    return lines.join(QLatin1Char('\n'));
}

// Pre-order walk that includes node itself; node must not be null, and the recursion goes as deep
// as the tree.
template <typename F> void forSubtree(TKeePassNode* node, F&& f) {
    f(node);
    for (const auto& c : node->Children)
        forSubtree(c.get(), f);
}

// Restores the vault's busy pulse however the import ends.
class TBusyPulseScope {
public:
    // The pulse in place is saved before it is replaced, and the destructor puts it back even when
    // the import throws; copying is deleted so the restore happens exactly once.
    TBusyPulseScope(TVaultDB& db, TVaultBusyPulse pulse) : FDb(db), FPrevious(db.OnBusyPulse()) {
        db.SetOnBusyPulse(std::move(pulse));
    }
    ~TBusyPulseScope() { FDb.SetOnBusyPulse(FPrevious); }
    TBusyPulseScope(const TBusyPulseScope&) = delete;
    TBusyPulseScope& operator=(const TBusyPulseScope&) = delete;

private:
    TVaultDB& FDb;
    TVaultBusyPulse FPrevious;
};

} // namespace

// Starts with an empty tree so that Tree(), the counters and LoadNotice have a tree to read before
// any load.
TImportKeePassLogic::TImportKeePassLogic(TVaultDB& db) : FDb(db), FTree(std::make_unique<TKeePassTree>()) {}

// ---------------------------------------------------------------------------------------------
// Choosing and loading the file

bool TImportKeePassLogic::IsKdbxPath(const QString& path) {
    // Case-insensitive and trimmed, so " Base.KDBX " counts; every other name, with ".xml" or no
    // extension at all, is treated as XML by the two action functions.
    return path.trimmed().endsWith(QStringLiteral(".kdbx"), Qt::CaseInsensitive);
}

bool TImportKeePassLogic::PasswordMissing(const QString& password, const QString& keyFile) {
    // A database protected by a key file alone has no password at all.
    return password.trimmed().isEmpty() && keyFile.trimmed().isEmpty();
}

// Differs from ActionForOpenButton in two cases only: an empty path clears the grid instead of
// doing nothing, and a missing password waits silently instead of asking for it.
TImportKeePassLoadAction TImportKeePassLogic::ActionForLoad(const QString& path, const QString& password,
                                                            const QString& keyFile) {
    if (path.trimmed().isEmpty()) return klaClear;
    if (!IsKdbxPath(path)) return klaReadXml;
    return PasswordMissing(password, keyFile) ? klaWaitPassword : klaOpenKdbx;
}

TImportKeePassLoadAction TImportKeePassLogic::ActionForOpenButton(const QString& path,
                                                                  const QString& password,
                                                                  const QString& keyFile) {
    if (path.trimmed().isEmpty()) return klaNothing;
    if (!IsKdbxPath(path)) return klaReadXml;
    return PasswordMissing(password, keyFile) ? klaNeedPassword : klaOpenKdbx;
}

// The tree object is kept and emptied, and FLoaded false makes RowCount report 0.
void TImportKeePassLogic::Unload() {
    FLoaded = false;
    FLastLoadedPath.clear();
    FTree->Clear();
}

// Every fresh load starts with nothing selected, and the flat list is rebuilt from the nodes'
// expansion flags.
void TImportKeePassLogic::MarkLoaded(const QString& path) {
    FTree->SetAllSelected(false);
    FTree->RebuildFlat();
    FLoaded = true;
    FLastLoadedPath = path;
}

bool TImportKeePassLogic::LoadXmlFile(const QString& path, QString& err) {
    // Unloading first means a failed read leaves nothing loaded rather than the previous file.
    Unload();
    std::unique_ptr<TKeePassTree> tree = ReadXmlTree(path, err);
    if (!tree) return false;
    AdoptXmlTree(std::move(tree), path);
    return true;
}

std::unique_ptr<TKeePassTree> TImportKeePassLogic::ReadXmlTree(const QString& path, QString& err,
                                                               const std::function<bool()>& cancelled) {
    // A failed load may leave part of a tree: nothing of it may reach the grid.
    auto tree = std::make_unique<TKeePassTree>();
    // On failure the partly built tree is destroyed along with this unique_ptr.
    if (!tree->LoadFromFile(path.trimmed(), err, cancelled)) return nullptr;
    return tree;
}

void TImportKeePassLogic::AdoptXmlTree(std::unique_ptr<TKeePassTree> tree, const QString& path) {
    // The previous tree is freed when FTree is overwritten below.
    Unload();
    FTree = std::move(tree);
    MarkLoaded(path.trimmed());
}

std::shared_ptr<TKdbxOpenJob> TImportKeePassLogic::StartKdbxOpen(const QString& path, const QString& password,
                                                                 const QString& keyFile) {
    // The grid is empty while the worker runs; the path and key file go trimmed, the password as
    // typed.
    Unload();
    return TKdbxOpenJob::Start(path.trimmed(), password, keyFile.trimmed(), OpenProc);
}

bool TImportKeePassLogic::AdoptKdbxResult(TKdbxOpenJob& job, const QString& path, QString& err) {
    Unload();
    err.clear();
    // The tree can be taken only once, so a second call for the same job finds none and returns
    // false.
    std::unique_ptr<TKeePassTree> tree = job.Finished() ? job.TakeTree() : nullptr;
    if (!job.Finished() || !job.Ok() || !tree) {
        // A job that has not finished yet gives false with an empty error.
        err = job.Finished() ? job.Err() : QString();
        return false;
    }
    FTree = std::move(tree);
    MarkLoaded(path.trimmed());
    return true;
}

QString TImportKeePassLogic::LoadNotice() const {
    QStringList parts;
    // Only what the import will carry is counted; what it leaves out is named.
    const int importable = FTree->ImportableAttachmentCount();
    // A tree warning replaces the count of attachments, while the list of oversized ones is added
    // in both cases.
    if (!FTree->AttachmentWarning().isEmpty())
        parts << FTree->AttachmentWarning();
    else if (importable > 0)
        parts << FormatTR(QString::fromUtf8(rsImportKeePassAttachOk), importable);
    const QString oversized = oversizedText(rsImportKeePassOversizedLoad, FTree->OversizedAttachments());
    if (!oversized.isEmpty()) parts << oversized;
    return parts.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------
// Grid rows

int TImportKeePassLogic::RowCount() const {
    // Rows exist only after a load, even though FTree is never null.
    return FLoaded ? int(FTree->Flat().size()) : 0;
}

TKeePassNode* TImportKeePassLogic::NodeAtRow(int row) const {
    // Out-of-range rows give null, which the cell functions and TrySetSelected treat as a row
    // without node.
    return row >= 0 && row < RowCount() ? FTree->Flat().at(row) : nullptr;
}

bool TImportKeePassLogic::HasChildren(const TKeePassNode* node) {
    // Only groups with children get a marker and can be opened or closed.
    return node && node->Kind == kkGrupo && !node->Children.empty();
}

QString TImportKeePassLogic::TitleCell(const TKeePassNode* node) {
    if (!node) return {};
    QString marker = QStringLiteral("  ");
    // A leaf gets two blanks so titles line up; an open group "Web" at Depth 2 shows as four
    // blanks, "▾ " and "Web".
    if (HasChildren(node)) marker = node->Expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ ");
    return QString(2 * node->Depth, QLatin1Char(' ')) + marker + node->Title;
}

QString TImportKeePassLogic::UserCell(const TKeePassNode* node) {
    return node && node->Kind == kkClave ? node->User : QString();
}

QString TImportKeePassLogic::UrlCell(const TKeePassNode* node) {
    return node && node->Kind == kkClave ? node->Url : QString();
}

bool TImportKeePassLogic::RowChecked(int row) const {
    const TKeePassNode* n = NodeAtRow(row);
    return n && n->Selected;
}

bool TImportKeePassLogic::TrySetSelected(int row, bool value) {
    TKeePassNode* n = NodeAtRow(row);
    if (!n) return false;
    // Checking a group checks every group and entry below it; ancestors are left as they are, and
    // SelectAllState recounts.
    forSubtree(n, [value](TKeePassNode* x) { x->Selected = value; });
    return true;
}

TImportKeePassCheckState TImportKeePassLogic::SelectAllState() const {
    const int all = FTree->CountAllClaves();
    const int selected = FTree->CountSelectedClaves();
    // With no entries the box is unchecked even when groups are selected.
    if (all == 0 || selected == 0) return kcsUnchecked;
    return selected == all ? kcsChecked : kcsPartial;
}

void TImportKeePassLogic::MarkAllNodes(bool value) {
    FTree->SetAllSelected(value);
}

int TImportKeePassLogic::ToggleGrupoExpanded(int row) {
    TKeePassNode* n = NodeAtRow(row);
    // Null, entries and empty groups give -1 without rebuilding.
    if (!HasChildren(n)) return -1;
    n->Expanded = !n->Expanded;
    // The flat list holds only visible nodes, so it must be rebuilt before the group's row is
    // looked up.
    FTree->RebuildFlat();
    return int(FTree->Flat().indexOf(n));
}

int TImportKeePassLogic::SetGrupoExpandedDeep(int row, bool expanded) {
    TKeePassNode* n = NodeAtRow(row);
    if (!HasChildren(n)) return -1;
    // Only groups change, n included; entries keep their flags.
    forSubtree(n, [expanded](TKeePassNode* x) {
        if (x->Kind == kkGrupo) x->Expanded = expanded;
    });
    FTree->RebuildFlat();
    return int(FTree->Flat().indexOf(n));
}

// ---------------------------------------------------------------------------------------------
// Accepting

QString TImportKeePassLogic::ValidationError(bool updateOnly) const {
    if (!FLoaded) return QString::fromUtf8(rsImportKeePassNone);
    // Update-only creates no groups, so only selected entries count there; otherwise one selected
    // group is enough.
    const int selected = FTree->CountSelectedClaves() + (updateOnly ? 0 : FTree->CountSelectedGrupos());
    return selected > 0 ? QString() : QString::fromUtf8(rsImportKeePassNone);
}

QString TImportKeePassLogic::ConfirmText(bool updateOnly) const {
    if (updateOnly)
        return FormatTR(QString::fromUtf8(rsImportKeePassConfirmUpdateOnly), FTree->CountSelectedClaves()) +
               QLatin1Char('\n') + trText(rsImportKeePassConfirmUpdateOnlyNote);
    return FormatTR(QString::fromUtf8(rsImportKeePassConfirm), FTree->CountSelectedGrupos(),
                    FTree->CountSelectedClaves()) +
           QLatin1Char('\n') + trText(rsImportKeePassConfirmNote);
}

bool TImportKeePassLogic::VaultOpen() const {
    return FDb.IsOpen();
}

bool TImportKeePassLogic::RunImport(bool updateOnly, const std::function<void()>& pump, QString& message) {
    message.clear();
    QElapsedTimer clock;
    clock.start();
    // -1 makes the first call pump at once; after that calls closer than C_IMPORT_PUMP_MS are
    // dropped, so calls at 0, 15 and 45 ms pump at 0 and 45.
    qint64 lastPump = -1;
    const auto throttled = [&] {
        if (!pump) return;
        const qint64 now = clock.elapsed();
        if (lastPump >= 0 && now - lastPump < C_IMPORT_PUMP_MS) return;
        lastPump = now;
        pump();
    };
    int newClaves = 0, newGrupos = 0, updClaves = 0, updGrupos = 0;
    QString err;
    bool ok = false;
    {
        const TBusyPulseScope pulse(FDb, throttled);
        ok = FTree->ImportSelected(FDb, FParentGrupoId, updateOnly, err, newClaves, newGrupos, updClaves,
                                   updGrupos, [&](int, int) { throttled(); });
    }
    // Set also when the import failed, since items written before the error stay in the vault.
    if (FTree->LastImportWrote()) FVaultChanged = true;
    if (ok) {
        message = updateOnly ? FormatTR(QString::fromUtf8(rsImportKeePassDoneUpdateOnly), updClaves)
                             : FormatTR(QString::fromUtf8(rsImportKeePassDone), newGrupos, updGrupos,
                                        newClaves, updClaves);
        // Entries written without some of their attachments: the summary names them.
        const QString left = oversizedText(rsImportKeePassOversizedDone, FTree->LastImportOversized());
        if (!left.isEmpty()) message += QLatin1Char('\n') + left;
        return true;
    }
    // With no error text a generic message is used; in update-only mode it reports that no
    // selected entry already exists in the vault.
    message = err.trimmed().isEmpty()
                  ? QString::fromUtf8(updateOnly ? rsImportKeePassNoneUpdate : rsImportKeePassNone)
                  : err;
    return false;
}
