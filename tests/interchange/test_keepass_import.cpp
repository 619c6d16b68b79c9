// Selective KeePass import into a real vault in a temporary folder.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include "common/testutil.h"
#include "interchange/ukeepassxc.h"
#include "vault/udatabase.h"
#include "vault/uiconres.h"

namespace {

// Path of a fixture file under the keepass/ fixture folder.
QString fx(const char* name) {
    return zmtest::fixturePath(QStringLiteral("keepass/") + QString::fromUtf8(name));
}

// Used both to create the vault and to reopen it from disk.
const QString kPassword = QStringLiteral("vault-password-1");

// Depth-first, in document order, returning the first node with the title; the starting node
// itself is not tested.
TKeePassNode* findTitle(TKeePassNode* from, const QString& title) {
    for (const auto& c : from->Children) {
        if (c->Title == title) return c.get();
        if (TKeePassNode* r = findTitle(c.get(), title)) return r;
    }
    return nullptr;
}

// The four counters ImportSelected fills; operator<< lets gtest print them when a comparison
// fails.
struct Counts {
    int newClaves = 0, newGrupos = 0, updClaves = 0, updGrupos = 0;
    bool operator==(const Counts& o) const {
        return newClaves == o.newClaves && newGrupos == o.newGrupos && updClaves == o.updClaves &&
               updGrupos == o.updGrupos;
    }
};
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "new " << c.newGrupos << "g/" << c.newClaves << "c, updated " << c.updGrupos << "g/"
              << c.updClaves << "c";
}

class KeePassImport : public ::testing::Test {
protected:
    // Every test starts with a new vault file and its root group; rootId is the default import
    // target.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("vault.zandordb"));
        QString err;
        ASSERT_TRUE(db.CreateVault(path, kPassword, {}, err)) << err.toStdString();
        ASSERT_TRUE(db.EnsureRootGrupo(rootId, err)) << err.toStdString();
    }
    // Tests that closed the vault themselves reach this call with it already closed.
    void TearDown() override { db.CloseVault(); }

    // A load failure is reported as a non-fatal expectation and returned, so callers can ASSERT on
    // it.
    bool load(const QString& file) {
        QString err;
        const bool ok = tree.LoadFromFile(file, err);
        EXPECT_TRUE(ok) << err.toStdString();
        return ok;
    }
    // A target of 0 means the root, so a zero target can only be tested by calling ImportSelected
    // directly.
    bool import(bool updateOnly, Counts& c, QString& err, qint64 target = 0) {
        return tree.ImportSelected(db, target ? target : rootId, updateOnly, err, c.newClaves, c.newGrupos,
                                   c.updClaves, c.updGrupos);
    }
    // A missing group or entry fails the expectation and gives back a default record, so the test
    // goes on.
    TGrupoRec group(const QString& uuid) {
        TGrupoRec g;
        QString err;
        EXPECT_TRUE(db.FindGrupoByKeepassUuid(uuid, g, err))
            << uuid.toStdString() << " " << err.toStdString();
        return g;
    }
    TClaveRec entry(const QString& uuid) {
        TClaveRec c;
        QString err;
        EXPECT_TRUE(db.FindClaveByKeepassUuid(uuid, c, err))
            << uuid.toStdString() << " " << err.toStdString();
        return c;
    }
    // Lookup without an expectation, for checks that something was not stored.
    bool hasEntry(const QString& uuid) {
        TClaveRec c;
        QString err;
        return db.FindClaveByKeepassUuid(uuid, c, err);
    }

    QTemporaryDir dir;
    QString path;
    TVaultDB db;
    qint64 rootId = 0;
    // Reloaded in place by tests that import several documents.
    TKeePassTree tree;
};

} // namespace

TEST_F(KeePassImport, EntryAloneCreatesItsMissingAncestorsWithOneFileWrite) {
    ASSERT_TRUE(load(fx("fixture-export.xml")));
    // The entry sits three groups below the fixture's top group, none of them in the vault yet.
    TKeePassNode* deep = findTitle(tree.Root(), "Profunda");
    deep->Selected = true;
    // Write-count snapshot: a difference of one means the groups and the entry reached the file in
    // a single write.
    const int writes = db.VaultFileWriteCount();
    Counts c;
    QString err;
    ASSERT_TRUE(import(false, c, err)) << err.toStdString();
    EXPECT_EQ(c, (Counts{1, 0, 0, 0})); // ancestors are created but not counted
    EXPECT_EQ(db.VaultFileWriteCount() - writes, 1);

    const TGrupoRec n3 = group(deep->Parent->KeepassUuid);
    const TGrupoRec n2 = group(deep->Parent->Parent->KeepassUuid);
    const TGrupoRec n1 = group(deep->Parent->Parent->Parent->KeepassUuid);
    EXPECT_EQ(n3.Titulo, QStringLiteral("Nivel 3"));
    EXPECT_EQ(n3.IdPadre, n2.Id);
    EXPECT_EQ(n2.IdPadre, n1.Id);
    EXPECT_EQ(n1.IdPadre, rootId);
    QByteArray folderIcon, keyIcon;
    LoadDefaultGrupoIconBytes(folderIcon);
    LoadDefaultIconBytes(keyIcon);
    // Groups the import creates get the default folder picture; new entries get the key picture
    // below.
    EXPECT_EQ(n1.Icono, folderIcon);

    const TClaveRec k = entry(deep->KeepassUuid);
    EXPECT_EQ(k.GrupoId, n3.Id);
    EXPECT_EQ(k.Titulo, QStringLiteral("Profunda"));
    EXPECT_EQ(k.Usuario, QStringLiteral("hondo"));
    EXPECT_EQ(k.Clave, QStringLiteral("pw3"));
    EXPECT_EQ(k.Icono, keyIcon);
    // The import writes the vault id of each group back onto its tree node.
    EXPECT_EQ(deep->Parent->LocalGrupoId, n3.Id);
}

TEST_F(KeePassImport, SecondImportOfTheSameFileOnlyUpdatesAndKeepsVaultData) {
    ASSERT_TRUE(load(fx("fixture-export.xml")));
    tree.SetAllSelected(true);
    Counts c;
    QString err;
    ASSERT_TRUE(import(false, c, err)) << err.toStdString();
    // The fixture holds 5 entries and 6 groups, all selected.
    EXPECT_EQ(c, (Counts{5, 6, 0, 0}));

    TKeePassNode* gmailNode = findTitle(tree.Root(), "Gmail");
    TClaveRec gmail = entry(gmailNode->KeepassUuid);
    EXPECT_EQ(gmail.ClaveOtp, gmailNode->Otp);
    // The expiry is stored as milliseconds at UTC midnight of that date.
    EXPECT_EQ(gmail.FechaCaducidad,
              QDateTime(QDate(2030, 6, 15), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    const TClaveRec banco = entry(findTitle(tree.Root(), "Banco")->KeepassUuid);
    EXPECT_EQ(banco.ClaveOtp, QStringLiteral("GEZDGNBVGY3TQOJQ"));
    EXPECT_EQ(banco.OtpDesc, QStringLiteral("Mi Banco"));
    // The stored password is a single space.
    EXPECT_EQ(banco.Clave, QStringLiteral(" "));

    // The administrator adds vault-only data and changes a KeePass value.
    gmail.Titulo = QStringLiteral("Cambiado");
    // Fields only the vault has, with the title as a KeePass value changed by hand.
    gmail.PinUsoClave = QStringLiteral("1234");
    gmail.Favorito = true;
    TScriptRec s = NewScriptRec();
    s.Descripcion = QStringLiteral("Entrar");
    s.Script = QStringLiteral("{USER}{TAB}{PASS}{ENTER}");
    gmail.Scripts.push_back(s);
    ASSERT_TRUE(db.UpdateClave(gmail, err)) << err.toStdString();

    // A fresh tree carries nothing over from the first import, so matching can only be by KeePass
    // UUID.
    TKeePassTree again;
    ASSERT_TRUE(again.LoadFromFile(fx("fixture-export.xml"), err));
    again.SetAllSelected(true);
    ASSERT_TRUE(
        again.ImportSelected(db, rootId, false, err, c.newClaves, c.newGrupos, c.updClaves, c.updGrupos))
        << err.toStdString();
    // Every entry and group found again is updated, none created.
    EXPECT_EQ(c, (Counts{0, 0, 5, 6}));
    const TClaveRec after = entry(gmailNode->KeepassUuid);
    // The KeePass title overwrites the edit, while PIN, favourite flag, scripts and the record id
    // stay.
    EXPECT_EQ(after.Titulo, QStringLiteral("Gmail"));
    EXPECT_EQ(after.PinUsoClave, QStringLiteral("1234"));
    EXPECT_TRUE(after.Favorito);
    ASSERT_EQ(after.Scripts.size(), 1u);
    EXPECT_EQ(after.Scripts[0].Descripcion, QStringLiteral("Entrar"));
    EXPECT_EQ(after.Id, gmail.Id);
    TClaveList all;
    ASSERT_TRUE(db.LoadClaves(all, err));
    // Still five entries: the second import made no copies.
    EXPECT_EQ(all.size(), 5u);
    FreeClaveList(all);
}

TEST_F(KeePassImport, UpdateOnlyModeTouchesExistingEntriesOnly) {
    ASSERT_TRUE(load(fx("fixture-export.xml")));
    TKeePassNode* gmail = findTitle(tree.Root(), "Gmail");
    TKeePassNode* banco = findTitle(tree.Root(), "Banco");
    Counts c;
    QString err;
    // Nothing of it in the vault yet.
    gmail->Selected = banco->Selected = true;
    findTitle(tree.Root(), "Banca")->Selected = true;
    // In update-only mode a selection whose entries are all unknown to the vault fails as a whole,
    // with nothing counted or created.
    EXPECT_FALSE(import(true, c, err));
    EXPECT_EQ(err, QStringLiteral("Ninguna de las claves seleccionadas existe ya en el vault (mismo UUID)."));
    EXPECT_EQ(c, (Counts{}));
    EXPECT_FALSE(hasEntry(gmail->KeepassUuid));

    tree.SetAllSelected(false);
    gmail->Selected = true;
    // Gmail alone is imported normally, then its user name is changed in the vault.
    ASSERT_TRUE(import(false, c, err)) << err.toStdString();
    TClaveRec stored = entry(gmail->KeepassUuid);
    stored.Usuario = QStringLiteral("otro");
    ASSERT_TRUE(db.UpdateClave(stored, err));

    banco->Selected = true;
    findTitle(tree.Root(), "Banca")->Selected = true;
    // Groups are not part of the total in this mode; a skipped entry still steps the progress.
    QList<std::pair<int, int>> seen;
    // Gmail is updated, Banco is skipped and the Banca group is neither created nor counted; the
    // total is the two selected entries.
    ASSERT_TRUE(tree.ImportSelected(db, rootId, true, err, c.newClaves, c.newGrupos, c.updClaves, c.updGrupos,
                                    [&](int cur, int total) {
                                        seen.append({cur, total});
                                    }))
        << err.toStdString();
    EXPECT_EQ(c, (Counts{0, 0, 1, 0}));
    // A 0 before the first item, one call per entry skipped or not, then a closing call at the
    // total.
    EXPECT_EQ(seen, (QList<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {2, 2}}));
    // The KeePass user name replaces the vault edit.
    EXPECT_EQ(entry(gmail->KeepassUuid).Usuario, QStringLiteral("ana@example.com"));
    EXPECT_FALSE(hasEntry(banco->KeepassUuid));
    TGrupoRec g;
    // Banco's parent group was not created either.
    EXPECT_FALSE(db.FindGrupoByKeepassUuid(banco->Parent->KeepassUuid, g, err));
}

TEST_F(KeePassImport, AttachmentSizeRuleAndReplacement) {
    // Exactly 1048576 bytes are kept; one byte more is dropped.
    const QByteArray exact(1048576, 'a');
    const QByteArray over(1048577, 'b');
    const QByteArray xml = "<KeePassFile><Root><Group><Name>R</Name><Entry><UUID>ATT</UUID>"
                           "<String><Key>Title</Key><Value>Adjuntos</Value></String>"
                           "<Binary><Key>grande.bin</Key><Value>" +
                           over.toBase64() +
                           "</Value></Binary>"
                           "<Binary><Key>justo.bin</Key><Value>" +
                           exact.toBase64() +
                           "</Value></Binary>"
                           "</Entry></Group></Root></KeePassFile>";
    QString err;
    ASSERT_TRUE(tree.LoadFromXmlBytes(xml, {}, err)) << err.toStdString();
    // The loader keeps both attachments; the size rule is applied by the import.
    ASSERT_EQ(tree.Root()->Child(0)->Attachments.size(), 2);
    tree.SetAllSelected(true);
    Counts c;
    // The oversized attachment does not make the import fail.
    ASSERT_TRUE(import(false, c, err)) << err.toStdString();
    TClaveRec k = entry(QStringLiteral("ATT"));
    ASSERT_EQ(k.Adjuntos.size(), 1u);
    EXPECT_EQ(k.Adjuntos[0].Nombre, QStringLiteral("justo.bin"));
    EXPECT_EQ(k.Adjuntos[0].Datos, exact);
    // Attachment id: "KP:", the entry UUID, "|", then the attachment name.
    EXPECT_EQ(k.Adjuntos[0].KeepassUuid, QStringLiteral("KP:ATT|justo.bin"));
    EXPECT_EQ(k.AdjuntoNombre, QStringLiteral("justo.bin"));

    // An entry without attachments in KeePass loses its vault attachments on update.
    const QByteArray bare = "<KeePassFile><Root><Group><Name>R</Name><Entry><UUID>ATT</UUID>"
                            "<String><Key>Title</Key><Value>Adjuntos</Value></String></Entry></Group></Root>"
                            "</KeePassFile>";
    // Same entry UUID, so the second import updates the entry made by the first.
    ASSERT_TRUE(tree.LoadFromXmlBytes(bare, {}, err));
    tree.SetAllSelected(true);
    ASSERT_TRUE(import(false, c, err)) << err.toStdString();
    k = entry(QStringLiteral("ATT"));
    EXPECT_TRUE(k.Adjuntos.empty());
    // The single-attachment field is cleared together with the list.
    EXPECT_TRUE(k.Adjunto.isEmpty());
}

TEST_F(KeePassImport, ErrorOnTheThirdItemKeepsTheFirstTwoAndAReadableFile) {
    // Two entries at the top, a third eleven groups down: its group chain passes the vault's depth limit.
    QByteArray chainOpen, chainClose;
    // G1 outermost to G11 innermost, nested inside R; E3 lives in G11.
    for (int i = 1; i <= 11; ++i) {
        chainOpen +=
            "<Group><UUID>G" + QByteArray::number(i) + "</UUID><Name>N" + QByteArray::number(i) + "</Name>";
        chainClose += "</Group>";
    }
    const QByteArray xml =
        "<KeePassFile><Root><Group><Name>R</Name>"
        "<Entry><UUID>E1</UUID><String><Key>Title</Key><Value>Uno</Value></String></Entry>"
        "<Entry><UUID>E2</UUID><String><Key>Title</Key><Value>Dos</Value></String></Entry>" +
        chainOpen + "<Entry><UUID>E3</UUID><String><Key>Title</Key><Value>Tres</Value></String></Entry>" +
        chainClose + "</Group></Root></KeePassFile>";
    QString err;
    ASSERT_TRUE(tree.LoadFromXmlBytes(xml, {}, err)) << err.toStdString();
    // Only the three entries are selected; their groups come in as ancestors.
    for (const char* t : {"Uno", "Dos", "Tres"})
        findTitle(tree.Root(), t)->Selected = true;
    int progressCalls = 0, lastCurrent = -1;
    Counts c;
    const int writes = db.VaultFileWriteCount();
    // The total counts the three selected entries; the last progress value, 2, was reported before
    // the failure.
    EXPECT_FALSE(tree.ImportSelected(db, rootId, false, err, c.newClaves, c.newGrupos, c.updClaves,
                                     c.updGrupos, [&](int cur, int total) {
                                         ++progressCalls;
                                         lastCurrent = cur;
                                         EXPECT_EQ(total, 3);
                                     }));
    // The message names the group that stopped the import.
    EXPECT_EQ(err, QStringLiteral("Grupo «N11»: Profundidad máxima de grupos (10) alcanzada."));
    // The first two entries were already written when the third failed.
    EXPECT_TRUE(tree.LastImportWrote());
    EXPECT_EQ(c, (Counts{2, 0, 0, 0}));
    EXPECT_EQ(lastCurrent, 2);
    // The failed import still wrote the file once, holding everything before the failure.
    EXPECT_EQ(db.VaultFileWriteCount() - writes, 1);

    // The file on disk holds the first two.
    db.CloseVault();
    // Reopening from disk shows the write really reached the file.
    ASSERT_TRUE(db.OpenVault(path, kPassword, err)) << err.toStdString();
    EXPECT_EQ(entry(QStringLiteral("E1")).Titulo, QStringLiteral("Uno"));
    EXPECT_EQ(entry(QStringLiteral("E2")).Titulo, QStringLiteral("Dos"));
    EXPECT_FALSE(hasEntry(QStringLiteral("E3")));
}

// Another program saved the vault while the import ran: its one write is refused, and nothing of the
// import stays in memory (a deployment emitted afterwards could otherwise hold it).
TEST_F(KeePassImport, AnImportRefusedBecauseAnotherProgramSavedKeepsNothing) {
    const QByteArray xml =
        "<KeePassFile><Root><Group><Name>R</Name>"
        "<Group><UUID>G1</UUID><Name>Grupo</Name>"
        "<Entry><UUID>E1</UUID><String><Key>Title</Key><Value>Uno</Value></String></Entry></Group>"
        "<Entry><UUID>E2</UUID><String><Key>Title</Key><Value>Dos</Value></String></Entry>"
        "</Group></Root></KeePassFile>";
    QString err;
    ASSERT_TRUE(tree.LoadFromXmlBytes(xml, {}, err)) << err.toStdString();
    for (const char* t : {"Grupo", "Uno", "Dos"})
        findTitle(tree.Root(), t)->Selected = true;
    // A second handle on the same file inserts a group, so the file on disk no longer matches what
    // db loaded.
    TVaultDB other;
    ASSERT_TRUE(other.OpenVault(path, kPassword, err)) << err.toStdString();
    TGrupoRec theirs = NewGrupoRec();
    theirs.Titulo = QStringLiteral("De la otra");
    theirs.IdPadre = rootId;
    ASSERT_TRUE(other.InsertGrupo(theirs, err)) << err.toStdString();
    other.CloseVault();

    // The generation must change: what the import built in memory is not kept.
    const quint64 generation = db.MemoryGeneration();
    Counts c;
    EXPECT_FALSE(import(false, c, err));
    EXPECT_EQ(err, VaultChangedOnDiskImportMessage());
    EXPECT_EQ(c, Counts{});
    // Nothing was written, so the flag stays false.
    EXPECT_FALSE(tree.LastImportWrote());
    EXPECT_NE(db.MemoryGeneration(), generation);
    EXPECT_FALSE(hasEntry(QStringLiteral("E1")));
    EXPECT_FALSE(hasEntry(QStringLiteral("E2")));
    TGrupoRec g;
    EXPECT_FALSE(db.FindGrupoByKeepassUuid(QStringLiteral("G1"), g, err));
    TGrupoList all;
    ASSERT_TRUE(db.LoadAllGrupos(all, err));
    EXPECT_EQ(all.size(), 1u); // the root alone
    FreeGrupoList(all);
}

TEST_F(KeePassImport, AnImportThatStopsNamesTheItemAndTellsWhetherItWrote) {
    // A vault entry that a KeePass entry updates, whose dongle address the whitelist no longer allows:
    // the vault refuses its update.
    QString err;
    // A vault entry with KeePass UUID E2 and a dongle address that the whitelist set next does not
    // include.
    TClaveRec kept = NewClaveRec();
    kept.GrupoId = rootId;
    kept.Titulo = QStringLiteral("Dos");
    kept.KeepassUuid = QStringLiteral("E2");
    kept.BtMac = QStringLiteral("AA:BB:CC:DD:EE:01");
    ASSERT_TRUE(db.InsertClave(kept, err)) << err.toStdString();
    // Raw SQL inside RunOp changes the allowed addresses, so the vault refuses any update of this
    // entry.
    ASSERT_TRUE(db.RunOp(err, [&](QString&) {
        db.Conn().exec(QStringLiteral("UPDATE dispositivo SET mac_autorizadas='AA:BB:CC:DD:EE:02'"));
        return true;
    })) << err.toStdString();

    const auto kpEntry = [](const char* uuid, const char* title) {
        return "<Entry><UUID>" + QByteArray(uuid) + "</UUID><String><Key>Title</Key><Value>" +
               QByteArray(title) + "</Value></String></Entry>";
    };
    // Eleven nested groups with an entry in the deepest.
    QByteArray chain = kpEntry("HONDA", "Honda");
    // Wraps the entry from the inside out: G11 holds Honda and G1 ends up outermost.
    for (int i = 11; i >= 1; --i)
        chain = "<Group><UUID>G" + QByteArray::number(i) + "</UUID><Name>N" + QByteArray::number(i) +
                "</Name>" + chain + "</Group>";
    const auto doc = [](const QByteArray& body) {
        return "<KeePassFile><Root><Group><Name>R</Name>" + body + "</Group></Root></KeePassFile>";
    };
    // select names the only item chosen, or null to choose all; errStart is matched as a prefix;
    // wrote is the expected LastImportWrote.
    struct Case {
        const char* name;
        QByteArray xml;
        const char* select; // only this item, or everything
        const char* blank;  // this item's title made blank after loading (the loader never leaves one)
        QString errStart;
        bool wrote;
    } const cases[] = {
        // Only the entry is chosen: its ten ancestors are made before the eleventh is refused.
        {"deep entry", doc(chain), "Honda", nullptr,
         QStringLiteral("Grupo «N11»: Profundidad máxima de grupos (10) alcanzada."), true},
        // A group without a name is named by its identifier; nothing came before it.
        {"unnamed group", doc("<Group><UUID>SINNOMBRE</UUID><Name>X</Name></Group>"), nullptr, "X",
         QStringLiteral("Grupo «SINNOMBRE»: El título del grupo es obligatorio."), false},
        // The refused update stops the import; the new entry before it is written.
        {"refused entry", doc(kpEntry("E1", "Uno") + kpEntry("E2", "Dos")), nullptr, nullptr,
         QStringLiteral("Clave «Dos»: "), true},
    };
    // The tree is reloaded for each case but the vault is shared, so E1 created by the third case
    // stays.
    for (const Case& k : cases) {
        ASSERT_TRUE(tree.LoadFromXmlBytes(k.xml, {}, err)) << k.name << ": " << err.toStdString();
        if (k.select)
            findTitle(tree.Root(), QString::fromUtf8(k.select))->Selected = true;
        else
            tree.SetAllSelected(true);
        // A blank title lets the vault refuse the item, which the loader never produces.
        if (k.blank) findTitle(tree.Root(), QString::fromUtf8(k.blank))->Title = QStringLiteral(" ");
        Counts c;
        EXPECT_FALSE(import(false, c, err)) << k.name;
        EXPECT_TRUE(err.startsWith(k.errStart)) << k.name << ": " << err.toStdString();
        EXPECT_EQ(tree.LastImportWrote(), k.wrote) << k.name;
    }
    // E1 was created by the third case, and E2 kept its title because its update was refused.
    EXPECT_TRUE(hasEntry(QStringLiteral("E1")));
    EXPECT_EQ(entry(QStringLiteral("E2")).Titulo, QStringLiteral("Dos"));
}

TEST_F(KeePassImport, TargetAndSelectionErrors) {
    ASSERT_TRUE(load(fx("fixture-export.xml")));
    Counts c;
    QString err;
    tree.SetAllSelected(true);
    const int writes = db.VaultFileWriteCount();
    // A zero target is refused before anything is written.
    EXPECT_FALSE(tree.ImportSelected(db, 0, false, err, c.newClaves, c.newGrupos, c.updClaves, c.updGrupos));
    EXPECT_EQ(err, QStringLiteral("Grupo destino no válido."));
    tree.SetAllSelected(false);
    EXPECT_FALSE(import(false, c, err));
    EXPECT_EQ(err, QStringLiteral("No hay elementos seleccionados para importar."));
    // Neither error wrote the file.
    EXPECT_EQ(db.VaultFileWriteCount(), writes);

    // A group selected alone is imported with its unselected ancestors, and progress ends at the total.
    findTitle(tree.Root(), "Correo")->Selected = true;
    QList<int> seen;
    ASSERT_TRUE(tree.ImportSelected(db, rootId, false, err, c.newClaves, c.newGrupos, c.updClaves,
                                    c.updGrupos,
                                    [&](int cur, int total) {
                                        seen << cur;
                                        EXPECT_EQ(total, 1);
                                    }))
        << err.toStdString();
    // Only Correo is counted; its ancestor Internet is created without being counted.
    EXPECT_EQ(c, (Counts{0, 1, 0, 0}));
    // 0, 1 after the one group, then the closing 1.
    EXPECT_EQ(seen, (QList<int>{0, 1, 1}));
    EXPECT_EQ(group(findTitle(tree.Root(), "Correo")->KeepassUuid).IdPadre,
              group(findTitle(tree.Root(), "Internet")->KeepassUuid).Id);

    // A closed vault gives its message, not a crash.
    db.CloseVault();
    // With the vault closed the import stops with a message, even though every node is selected.
    tree.SetAllSelected(true);
    EXPECT_FALSE(import(false, c, err));
    EXPECT_EQ(err, QStringLiteral("No hay base de datos abierta."));
}

TEST_F(KeePassImport, GroupFoundElsewhereStaysWhereItIs) {
    ASSERT_TRUE(load(fx("fixture-export.xml")));
    TKeePassNode* internet = findTitle(tree.Root(), "Internet");
    QString err;
    TGrupoRec elsewhere = NewGrupoRec();
    elsewhere.Titulo = QStringLiteral("Antiguo");
    elsewhere.IdPadre = rootId;
    // A group already carrying Internet's KeePass UUID, placed under the root and not under the
    // target.
    elsewhere.KeepassUuid = internet->KeepassUuid;
    ASSERT_TRUE(db.InsertGrupo(elsewhere, err)) << err.toStdString();
    TGrupoRec target = NewGrupoRec();
    target.Titulo = QStringLiteral("Destino");
    target.IdPadre = rootId;
    ASSERT_TRUE(db.InsertGrupo(target, err)) << err.toStdString();

    TKeePassNode* gmail = findTitle(tree.Root(), "Gmail");
    gmail->Selected = true;
    Counts c;
    // The import targets Destino, but Internet is found by UUID and keeps its place.
    ASSERT_TRUE(import(false, c, err, target.Id)) << err.toStdString();
    EXPECT_EQ(c, (Counts{1, 0, 0, 0}));
    const TGrupoRec moved = group(internet->KeepassUuid);
    EXPECT_EQ(moved.Id, elsewhere.Id);
    EXPECT_EQ(moved.IdPadre, rootId);                    // not moved below the target
    EXPECT_EQ(moved.Titulo, QStringLiteral("Internet")); // title and notes follow KeePass
    EXPECT_EQ(moved.Notas, QStringLiteral("Cuentas web"));
    // Gmail's parent group is created under the existing group.
    EXPECT_EQ(group(gmail->Parent->KeepassUuid).IdPadre, elsewhere.Id);
    // The node's LocalGrupoId agrees with the group the entry was stored in.
    EXPECT_EQ(entry(gmail->KeepassUuid).GrupoId, gmail->Parent->LocalGrupoId);
}

// New entries are written in batches: an entry that the vault refuses in the middle of a batch still
// leaves the ones before it written and counted, and ends the import with its own message; an
// identifier met twice updates the entry its first occurrence made.
TEST_F(KeePassImport, RefusedEntryInsideABatchAndRepeatedIdentifiers) {
    // 300 entries plus a second E2 right after E3: 301 nodes in all.
    QByteArray entries;
    for (int i = 1; i <= 300; ++i) {
        const QByteArray n = QByteArray::number(i);
        entries += "<Entry><UUID>E" + n + "</UUID><String><Key>Title</Key><Value>T" + n +
                   "</Value></String></Entry>";
        if (i == 3) // E2 again, with another title
            entries +=
                "<Entry><UUID>E2</UUID><String><Key>Title</Key><Value>Otra vez</Value></String></Entry>";
    }
    const QByteArray xml =
        "<KeePassFile><Root><Group><Name>R</Name>" + entries + "</Group></Root></KeePassFile>";
    QString err;
    ASSERT_TRUE(tree.LoadFromXmlBytes(xml, {}, err)) << err.toStdString();
    tree.SetAllSelected(true);
    // The blank title makes the vault refuse E280.
    findTitle(tree.Root(), "T280")->Title = QStringLiteral(" "); // the vault refuses a blank title
    Counts c;
    const int writes = db.VaultFileWriteCount();
    EXPECT_FALSE(import(false, c, err));
    EXPECT_EQ(err, QStringLiteral("Clave «E280»: El título es obligatorio.")); // named by its identifier
    // E1 to E279 are new and the second E2 counts as an update; nothing after E280 is imported.
    EXPECT_EQ(c, (Counts{279, 0, 1, 0}));
    // One write for the whole import, even though it stopped inside a batch.
    EXPECT_EQ(db.VaultFileWriteCount() - writes, 1);

    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(path, kPassword, err)) << err.toStdString();
    // The second E2 updated the entry made by the first, so its title wins.
    EXPECT_EQ(entry(QStringLiteral("E2")).Titulo, QStringLiteral("Otra vez"));
    EXPECT_EQ(entry(QStringLiteral("E279")).Titulo, QStringLiteral("T279"));
    EXPECT_FALSE(hasEntry(QStringLiteral("E280")));
    EXPECT_FALSE(hasEntry(QStringLiteral("E281")));
    TClaveList all;
    ASSERT_TRUE(db.LoadClaves(all, err));
    // 279 entries are stored, the repeated E2 included only once.
    EXPECT_EQ(all.size(), 279u);
}
