// Selective import of a loaded KeePass tree into the open vault: groups and entries are matched by
// their KeePass UUID, updated in place when found and inserted otherwise.
#include "interchange/ukeepassxc.h"

#include <QSet>

#include "base/ovlang.h"
#include "vault/udatabase.h"
#include "vault/uiconres.h"

namespace {

// Whether the vault can hold an attachment: at least 1 byte, at most the vault's limit.
bool FitsVault(const TKeePassAttachment& a) {
    return !a.Datos.isEmpty() && a.Datos.size() <= C_CLAVE_ADJUNTO_MAX;
}

bool OverVaultLimit(const TKeePassAttachment& a) {
    return a.Datos.size() > C_CLAVE_ADJUNTO_MAX;
}

template <typename F> void ForEachEntry(const TKeePassNode* node, F&& f) {
    for (const auto& c : node->Children) {
        if (c->Kind == kkClave)
            f(c.get());
        else
            ForEachEntry(c.get(), f);
    }
}

class TKeePassImporter {
public:
    TKeePassImporter(TVaultDB& db, TKeePassNode* root, bool updateOnly, int total,
                     const TKeePassImportProgressEvent& onProgress)
        : Db(db), Root(root), UpdateOnly(updateOnly), Total(total), OnProgress(onProgress) {
        // What every new item starts from, read once per import: the settings' defaults of a new
        // entry and the two default icons.
        NewClave = NewClaveRec();
        ApplyNewClaveDefaults(NewClave);
        LoadDefaultIconBytes(NewClave.Icono);
        LoadDefaultGrupoIconBytes(GrupoIcon);
        // The identifiers the vault's entries hold, read once: an entry whose identifier is not among
        // them (nor among those this import wrote) is new, and needs no look-up. Without the list
        // every entry is looked up.
        QString e;
        FilterUuids = Db.LoadClaveKeepassUuids(KnownUuids, e);
        KnownUuids.reserve(KnownUuids.size() + total);
    }

    int ImportedClaves = 0, ImportedGrupos = 0, UpdatedClaves = 0, UpdatedGrupos = 0;
    int Current = 0;
    QString Err;
    // Attachments left out of the entries written, for the import's summary.
    TKeePassOversizedList Oversized;
    bool Wrote = false; // something reached the vault (also when the import stopped later)

    // A vault refusal names the group or entry that stopped the import; one without a title
    // (KeePass allows them) by its KeePass identifier.
    static QString ItemName(const QString& title, const QString& uuid) {
        return title.trimmed().isEmpty() ? uuid.trimmed() : title;
    }
    void FailGrupo(const TKeePassNode* node, const QString& e) {
        Err = FormatTR(QStringLiteral("Grupo «%s»: %s"), ItemName(node->Title, node->KeepassUuid),
                       TranslateTR(e));
    }
    void FailClave(const QString& title, const QString& uuid, const QString& e) {
        Err = FormatTR(QStringLiteral("Clave «%s»: %s"), ItemName(title, uuid), TranslateTR(e));
    }

    void Step() {
        ++Current;
        if (OnProgress) OnProgress(Current, Total);
    }

    // Finds or creates the vault group of a KeePass group, its missing ancestors first.
    qint64 EnsureGrupoLocal(TKeePassNode* node, qint64 targetId, bool& wasUpdate) {
        wasUpdate = false;
        if (!node) return targetId;
        if (node->LocalGrupoId >= 1) return node->LocalGrupoId;
        if (node == Root) {
            node->LocalGrupoId = targetId;
            return targetId;
        }
        bool parentUpdated = false;
        const qint64 parentId = EnsureGrupoLocal(node->Parent, targetId, parentUpdated);
        if (!Err.isEmpty() || parentId < 1) return 0;
        const QString uuid = node->KeepassUuid.trimmed();
        QString e;
        if (!uuid.isEmpty()) {
            TGrupoRec g;
            if (Db.FindGrupoByKeepassUuid(uuid, g, e)) {
                // Found anywhere in the vault: it keeps its place, icon and flags.
                g.Titulo = node->Title;
                g.Notas = node->Notes;
                if (!Db.UpdateGrupo(g, e)) {
                    FailGrupo(node, e);
                    return 0;
                }
                Wrote = true;
                node->LocalGrupoId = g.Id;
                wasUpdate = true;
                return g.Id;
            }
            if (!e.isEmpty()) {
                FailGrupo(node, e);
                return 0;
            }
        }
        TGrupoRec g = NewGrupoRec();
        g.Titulo = node->Title;
        g.Notas = node->Notes;
        g.IdPadre = parentId;
        g.Icono = GrupoIcon;
        if (!uuid.isEmpty()) g.KeepassUuid = node->KeepassUuid;
        if (!Db.InsertGrupo(g, e)) {
            FailGrupo(node, e);
            return 0;
        }
        Wrote = true;
        node->LocalGrupoId = g.Id;
        return g.Id;
    }

    bool GroupPass(TKeePassNode* node, qint64 targetId) {
        for (const auto& c : node->Children) {
            if (c->Kind != kkGrupo) continue;
            if (c->Selected) {
                bool updated = false;
                const qint64 id = EnsureGrupoLocal(c.get(), targetId, updated);
                if (id < 1) {
                    if (Err.isEmpty()) Err = QStringLiteral("No se pudo resolver el grupo destino.");
                    return false;
                }
                ++(updated ? UpdatedGrupos : ImportedGrupos);
                Step();
            }
            if (!GroupPass(c.get(), targetId)) return false;
        }
        return true;
    }

    bool EntryPass(TKeePassNode* node, qint64 targetId) {
        for (const auto& c : node->Children) {
            if (c->Kind == kkGrupo) {
                if (!EntryPass(c.get(), targetId)) return false;
                continue;
            }
            if (!c->Selected) continue;
            if (!ImportEntry(c.get(), targetId)) return false;
            Step();
        }
        return true;
    }

private:
    static void CopyKeePassValues(const TKeePassNode* n, TClaveRec& rec) {
        rec.Titulo = n->Title;
        rec.Usuario = n->User;
        rec.Clave = n->Password;
        rec.Url = n->Url;
        rec.Notas = n->Notes;
        rec.ClaveOtp = n->Otp;
        rec.OtpDesc = n->OtpDesc;
        rec.FechaCaducidad = n->FechaCaducidad;
    }

    // Attachments the vault can hold (1 byte to the vault's limit); the others are left out, and
    // those over the limit are noted for the summary.
    void AttachmentsToClaveAdjuntos(const TKeePassNode* n, TAdjuntoArray& out) {
        ClearAdjuntos(out);
        int order = 0;
        for (const TKeePassAttachment& a : n->Attachments) {
            if (OverVaultLimit(a)) Oversized.push_back({n->Title, a.Nombre});
            if (!FitsVault(a)) continue;
            TAdjuntoRec r = NewAdjuntoRec();
            r.Nombre = a.Nombre;
            r.Datos = a.Datos;
            r.KeepassUuid = a.KeepassUuid.trimmed().isEmpty() ? KeePassAdjuntoUuid(n->KeepassUuid, a.Nombre)
                                                              : a.KeepassUuid;
            r.Orden = order++;
            out.push_back(r);
        }
    }

    bool ImportEntry(TKeePassNode* n, qint64 targetId) {
        const QString uuid = n->KeepassUuid.trimmed();
        const bool mayExist = !uuid.isEmpty() && (!FilterUuids || KnownUuids.contains(uuid));
        // The same identifier again (a KeePass file may repeat one): the look-up must see the first.
        if (mayExist && PendingUuids.contains(uuid) && !Flush()) return false;
        QString e;
        TClaveRec rec;
        if (mayExist && Db.FindClaveByKeepassUuid(uuid, rec, e)) {
            // Everything the vault adds (group, icon, scripts, sequences, flags...) stays.
            CopyKeePassValues(n, rec);
            rec.KeepassUuid = n->KeepassUuid;
            AttachmentsToClaveAdjuntos(n, rec.Adjuntos);
            SyncLegacyAdjuntoFromList(rec);
            if (!Db.UpdateClave(rec, e)) {
                FailClave(n->Title, n->KeepassUuid, e);
                return false;
            }
            Wrote = true;
            ++UpdatedClaves;
            return true;
        }
        if (!e.isEmpty()) {
            FailClave(n->Title, n->KeepassUuid, e);
            return false;
        }
        if (UpdateOnly) return true;
        bool updated = false;
        const qint64 gid = EnsureGrupoLocal(n->Parent, targetId, updated);
        if (!Err.isEmpty()) return false;
        if (gid < 1) {
            Err = QStringLiteral("No se pudo resolver el grupo destino de la clave.");
            return false;
        }
        rec = NewClave; // defaults and default icon
        rec.GrupoId = gid;
        CopyKeePassValues(n, rec);
        if (!uuid.isEmpty()) rec.KeepassUuid = n->KeepassUuid;
        AttachmentsToClaveAdjuntos(n, rec.Adjuntos);
        SyncLegacyAdjuntoFromList(rec);
        Pending.push_back(std::move(rec));
        if (!uuid.isEmpty()) {
            PendingUuids.insert(uuid);
            KnownUuids.insert(uuid);
        }
        return Pending.size() < kBatch || Flush();
    }

public:
    // Writes the new entries waiting in the batch, all in one vault operation. When that operation
    // fails it left nothing behind: the entries are then written one by one, so that those before the
    // failing one stay and its own message ends the import, as without the batch.
    bool Flush() {
        if (Pending.empty()) return true;
        TClaveList batch;
        batch.swap(Pending);
        PendingUuids.clear();
        QString e;
        if (Db.InsertClaves(batch, e)) {
            ImportedClaves += int(batch.size());
            Wrote = true;
            return true;
        }
        for (TClaveRec& rec : batch) {
            if (!Db.InsertClave(rec, e)) {
                FailClave(rec.Titulo, rec.KeepassUuid, e);
                return false;
            }
            Wrote = true;
            ++ImportedClaves;
        }
        return true;
    }

    // Ends the entry pass: the waiting entries are written also when the pass stopped at an error
    // (they come before it); an error while writing them is the one that counts then.
    bool FinishEntries(bool passOk) {
        const QString passErr = Err;
        Err.clear();
        if (!Flush()) return false;
        Err = passErr;
        return passOk;
    }

private:
    // New entries are written in batches of this many: one operation for all of them.
    static constexpr size_t kBatch = 1024;
    TClaveList Pending;
    QSet<QString> PendingUuids;
    QSet<QString> KnownUuids; // may be in the vault: held by an entry, or written by this import
    bool FilterUuids = false;

    TVaultDB& Db;
    TClaveRec NewClave;
    QByteArray GrupoIcon;
    TKeePassNode* Root;
    bool UpdateOnly;
    int Total;
    const TKeePassImportProgressEvent& OnProgress;
};

} // namespace

bool TKeePassTree::ImportSelected(TVaultDB& db, qint64 parentGrupoId, bool updateExistingOnly, QString& err,
                                  int& importedClaves, int& importedGrupos, int& updatedClaves,
                                  int& updatedGrupos, const TKeePassImportProgressEvent& onProgress) {
    err.clear();
    importedClaves = importedGrupos = updatedClaves = updatedGrupos = 0;
    FLastImportOversized.clear();
    FImportWrote = false;
    const int total = qMax(1, CountSelectedClaves() + (updateExistingOnly ? 0 : CountSelectedGrupos()));
    if (onProgress) onProgress(0, total);
    if (parentGrupoId <= 0) {
        err = QStringLiteral("Grupo destino no válido.");
        return false;
    }
    if (!db.IsOpen()) {
        err = QStringLiteral("No hay base de datos abierta.");
        return false;
    }
    FRoot->LocalGrupoId = parentGrupoId;

    TKeePassImporter imp(db, FRoot.get(), updateExistingOnly, total, onProgress);
    bool ok = true;
    {
        // Every item changes the in-memory vault; the file is written once, when the scope ends,
        // also after an error so that the items completed before it are kept.
        TVaultBulkScope bulk(db);
        if (!updateExistingOnly) ok = imp.GroupPass(FRoot.get(), parentGrupoId);
        if (ok) ok = imp.FinishEntries(imp.EntryPass(FRoot.get(), parentGrupoId));
        QString saveErr;
        if (!bulk.End(saveErr)) {
            if (db.LastWriteRefused()) {
                // Another program saved the vault meanwhile: nothing of the import stays in memory.
                imp.ImportedClaves = imp.ImportedGrupos = imp.UpdatedClaves = imp.UpdatedGrupos = 0;
                imp.Oversized.clear();
                imp.Wrote = false;
                // (When the vault had to close as well, the save's message says so.)
                imp.Err = db.IsOpen() ? VaultChangedOnDiskImportMessage() : saveErr;
            } else {
                imp.Err = JoinLinesTR(imp.Err, saveErr);
            }
            ok = false;
        }
    }
    FImportWrote = imp.Wrote;
    importedClaves = imp.ImportedClaves;
    importedGrupos = imp.ImportedGrupos;
    updatedClaves = imp.UpdatedClaves;
    updatedGrupos = imp.UpdatedGrupos;
    FLastImportOversized = imp.Oversized;
    if (!ok) {
        err = imp.Err;
        return false;
    }
    if (importedClaves + importedGrupos + updatedClaves + updatedGrupos == 0) {
        err = updateExistingOnly
                  ? QStringLiteral("Ninguna de las claves seleccionadas existe ya en el vault (mismo UUID).")
                  : QStringLiteral("No hay elementos seleccionados para importar.");
        return false;
    }
    if (onProgress) onProgress(total, total);
    return true;
}

bool TKeePassTree::ImportSelected(qint64 parentGrupoId, bool updateExistingOnly, QString& err,
                                  int& importedClaves, int& importedGrupos, int& updatedClaves,
                                  int& updatedGrupos, const TKeePassImportProgressEvent& onProgress) {
    return ImportSelected(Vault, parentGrupoId, updateExistingOnly, err, importedClaves, importedGrupos,
                          updatedClaves, updatedGrupos, onProgress);
}

int TKeePassTree::ImportableAttachmentCount() const {
    int n = 0;
    ForEachEntry(FRoot.get(), [&n](const TKeePassNode* e) {
        for (const TKeePassAttachment& a : e->Attachments)
            if (FitsVault(a)) ++n;
    });
    return n;
}

TKeePassOversizedList TKeePassTree::OversizedAttachments() const {
    TKeePassOversizedList out;
    ForEachEntry(FRoot.get(), [&out](const TKeePassNode* e) {
        for (const TKeePassAttachment& a : e->Attachments)
            if (OverVaultLimit(a)) out.push_back({e->Title, a.Nombre});
    });
    return out;
}
