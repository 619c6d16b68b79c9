// Group tree: depth and cycle rules, the root's protections, paths, searches, and bulk deletions that
// write the vault file once.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/ovlang.h"
#include "common/testutil.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"
#include "vault_testutil.h"

using namespace vaulttest;

namespace {

// Exercises the vault's group tree through a fixture that adds groups and fully populated entries
// under the root. Inserts, moves and combined update-moves are checked against the ten-level depth
// limit and against cycles. The root's title, parent and disabled flag survive any update. Raw SQL
// plants chains and cycles that the API would refuse, to show that every tree walk stops and
// reports them. VaultFileWriteCount shows that each accepted change, whole subtree deletions and
// clears included, saves the file once, and refused ones save nothing. Reopening the vault
// confirms that bulk deletions reached the file.
const QString kPw = kTestVaultPassword;
const QString kRaiz = QString::fromUtf8("Ra\xC3\xADz");
// Message any tree walk gives when a stored parent chain loops or runs past the walk's bound; a
// plain chain 13 links deep already triggers it.
const QString kCycle = QStringLiteral("Jerarquía de grupos inválida (ciclo).");

// Built through FormatTR with the limit 10, so the expected text matches the formatted message
// exactly.
QString depthMsg() {
    return FormatTR(QStringLiteral("Profundidad máxima de grupos (%d) alcanzada."), 10);
}

} // namespace

class GruposTest : public VaultWithRootTest {
protected:
    // The callback is cleared before base teardown because the subtree-delete test installs a
    // lambda that captures one of its locals by reference; later vault work must not call it.
    void TearDown() override {
        db.SetOnBusyPulse({});
        VaultWithRootTest::TearDown();
    }
    // Returns the Id that InsertGrupo stamps into the record; after a refusal that Id stays 0, as
    // InsertDepthRuleAndMessages checks.
    qint64 add(qint64 parent, const QString& titulo) {
        TGrupoRec g = NewGrupoRec();
        g.Titulo = titulo;
        g.IdPadre = parent;
        EXPECT_TRUE(db.InsertGrupo(g, err)) << s(err);
        return g.Id;
    }
    // Groups nested below the given parent; result[i] lies i + 1 levels below it.
    std::vector<qint64> chain(qint64 parent, int levels, const QString& prefix) {
        std::vector<qint64> ids;
        // Each new group becomes the parent of the next, so from the root (depth 0) chain(root, 9,
        // "n") yields n1..n9 at depths 1..9.
        for (int i = 0; i < levels; ++i)
            ids.push_back(parent = add(parent, prefix + QString::number(i + 1)));
        return ids;
    }
    // Each entry carries one attachment, one script and one sequence, so deletions can be checked
    // against every child table of an entry.
    qint64 addClave(qint64 grupo, const QString& titulo) {
        TClaveRec r = NewClaveRec();
        r.GrupoId = grupo;
        r.Titulo = titulo;
        TAdjuntoRec a = NewAdjuntoRec();
        a.Datos = "d";
        a.Nombre = "d.bin";
        r.Adjuntos = {a};
        TScriptRec sc = NewScriptRec();
        sc.Descripcion = "s";
        sc.Script = "{TAB}";
        r.Scripts = {sc};
        TSecuenciaRec q = NewSecuenciaRec();
        q.Descripcion = "q";
        q.PasosJson = R"([{"type":"pause"}])";
        r.Secuencias = {q};
        EXPECT_TRUE(db.InsertClave(r, err)) << s(err);
        return r.Id;
    }
};

TEST_F(GruposTest, InsertDepthRuleAndMessages) {
    // The last of nine levels sits at depth 9, so one more group reaches 10, the limit, and a
    // group below that (11) is refused.
    const auto ids = chain(root, 9, "n");
    int depth = -1;
    ASSERT_TRUE(db.GetGrupoDepth(ids.back(), depth, err));
    EXPECT_EQ(depth, 9);
    const qint64 at10 = add(ids.back(), "diez"); // under depth 9: new depth 10
    ASSERT_GT(at10, 0);
    TGrupoRec g = NewGrupoRec();
    g.Titulo = "once";
    g.IdPadre = at10;
    EXPECT_FALSE(db.InsertGrupo(g, err));
    EXPECT_EQ(err, depthMsg());
    // A refused insert leaves the record's Id at 0.
    EXPECT_EQ(g.Id, 0);

    // Covers a title that is blank once trimmed, parent 0 or a negative parent (both read as a
    // second root), and an unknown parent; none may stamp a KeepassUuid or add a row.
    struct Case {
        const char* titulo;
        qint64 padre;
        QString err;
    } cases[] = {
        {"  ", root, "El título del grupo es obligatorio."},
        {"", 0, "El título del grupo es obligatorio."},
        {"x", 0, "Solo puede haber un grupo raíz."},
        {"x", -3, "Solo puede haber un grupo raíz."},
        {"x", 999999, "Grupo no encontrado."},
    };
    // Taken before the loop so the final check proves that no refused insert left a row.
    const qint64 groups = count("grupos");
    for (const auto& c : cases) {
        TGrupoRec r = NewGrupoRec();
        r.Titulo = c.titulo;
        r.IdPadre = c.padre;
        EXPECT_FALSE(db.InsertGrupo(r, err)) << c.titulo << c.padre;
        EXPECT_EQ(err, c.err);
        EXPECT_TRUE(r.KeepassUuid.isEmpty());
    }
    EXPECT_EQ(count("grupos"), groups);
}

TEST_F(GruposTest, InsertStampsIdentifierAndTime) {
    TGrupoRec g = NewGrupoRec();
    g.Titulo = "  Banco  ";
    g.IdPadre = root;
    g.Icono = "PNG";
    g.Desactivado = true;
    const qint64 before = NowUnixMs();
    ASSERT_TRUE(db.InsertGrupo(g, err)) << s(err);
    // A generated KeepassUuid is 36 characters of lowercase hex digits and dashes.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f-]{36}$").match(g.KeepassUuid).hasMatch()) << s(g.KeepassUuid);
    EXPECT_GE(g.CreatedAt, before);
    EXPECT_EQ(g.Titulo, "  Banco  "); // the record keeps its text, the row is trimmed
    TGrupoRec back;
    ASSERT_TRUE(db.GetGrupo(g.Id, back, err));
    EXPECT_EQ(back.Titulo, "Banco");
    EXPECT_EQ(back.KeepassUuid, g.KeepassUuid);
    EXPECT_EQ(back.IdPadre, root);
    EXPECT_EQ(back.CreatedAt, g.CreatedAt);
    EXPECT_EQ(back.Icono, "PNG");
    EXPECT_TRUE(back.Desactivado);

    TGrupoRec k = NewGrupoRec();
    k.Titulo = "k";
    k.IdPadre = root;
    // A supplied identifier is kept but trimmed, in the record and in the row, and lookups trim
    // their argument too, so " kp== " finds it.
    k.KeepassUuid = "  kp==  ";
    ASSERT_TRUE(db.InsertGrupo(k, err));
    EXPECT_EQ(k.KeepassUuid, "kp==");
    TGrupoRec found;
    ASSERT_TRUE(db.FindGrupoByKeepassUuid(" kp== ", found, err));
    EXPECT_EQ(found.Id, k.Id);
    // A miss returns false with err left empty, which tells callers apart a missing group from a
    // failed query.
    EXPECT_FALSE(db.FindGrupoByKeepassUuid("otro", found, err));
    EXPECT_TRUE(err.isEmpty());
    // A named index on keepass_uuid must exist.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name='idx_grupos_keepass_uuid'"), 1);
}

TEST_F(GruposTest, UpdateProtectsTheRoot) {
    TGrupoRec r;
    ASSERT_TRUE(db.GetGrupo(root, r, err));
    r.Titulo = "Otro nombre";
    r.Desactivado = true;
    r.IdPadre = 5;
    r.Notas = "notas de la raíz";
    // The update succeeds but forces the root's title, disabled flag and parent back, in the
    // caller's record as well as in the row, while other fields such as Notas are saved.
    ASSERT_TRUE(db.UpdateGrupo(r, err)) << s(err);
    EXPECT_EQ(r.Titulo, kRaiz);
    EXPECT_FALSE(r.Desactivado);
    EXPECT_EQ(r.IdPadre, 0);
    TGrupoRec back;
    ASSERT_TRUE(db.GetGrupo(root, back, err));
    EXPECT_EQ(back.Titulo, kRaiz);
    EXPECT_FALSE(back.Desactivado);
    EXPECT_EQ(back.IdPadre, 0);
    EXPECT_EQ(back.Notas, "notas de la raíz");

    const qint64 a = add(root, "A");
    TGrupoRec g;
    ASSERT_TRUE(db.GetGrupo(a, g, err));
    g.Titulo = " ";
    EXPECT_FALSE(db.UpdateGrupo(g, err));
    EXPECT_EQ(err, "El título del grupo es obligatorio.");
    g.Titulo = " B ";
    g.IdPadre = 12345; // the parent is never written by an update
    // An emptied identifier is refilled with a fresh 36-character one rather than stored empty.
    g.KeepassUuid = "";
    ASSERT_TRUE(db.UpdateGrupo(g, err));
    ASSERT_TRUE(db.GetGrupo(a, back, err));
    EXPECT_EQ(back.Titulo, "B");
    EXPECT_EQ(back.IdPadre, root);
    EXPECT_EQ(back.KeepassUuid.size(), 36);
    g.Id = 999999;
    EXPECT_FALSE(db.UpdateGrupo(g, err));
    EXPECT_EQ(err, "Grupo no encontrado.");
}

TEST_F(GruposTest, MoveRulesInOrder) {
    const auto deep = chain(root, 8, "d"); // depths 1..8
    const auto sub = chain(root, 3, "s");  // s1 (depth 1) with a subtree of height 2
    const qint64 other = add(root, "otro");
    // Height 2 under depth 7: deepest new depth 10 passes; under depth 8 it would be 11.
    int h = -1;
    // s1 has s2 and s3 below it, so the extra depth is 2: under d8 (depth 8) s3 would land at 11,
    // while under d7 it lands at exactly 10.
    ASSERT_TRUE(db.GetGrupoSubtreeExtraDepth(sub[0], h, err));
    EXPECT_EQ(h, 2);
    EXPECT_FALSE(db.MoveGrupo(sub[0], deep[7], err));
    EXPECT_EQ(err, depthMsg());
    ASSERT_TRUE(db.MoveGrupo(sub[0], deep[6], err)) << s(err);
    int depth = 0;
    ASSERT_TRUE(db.GetGrupoDepth(sub[2], depth, err));
    EXPECT_EQ(depth, 10);

    // Captured here so the refused moves and the no-op move can be shown to write nothing.
    const int writes = db.VaultFileWriteCount();
    // The first case shows that the root check runs before the self-parent check, and the
    // self-parent check before the descendant check; a target of 0 counts as not found.
    struct Case {
        qint64 id, to;
        QString err;
    } cases[] = {
        {root, root, "No se puede mover el grupo raíz."},
        {root, other, "No se puede mover el grupo raíz."},
        {other, other, "Un grupo no puede ser padre de sí mismo."},
        {deep[0], deep[3], "No se puede mover un grupo dentro de sí mismo o de un subgrupo."},
        {other, 0, "Grupo no encontrado."},
        {other, 999999, "Grupo no encontrado."},
        {999999, other, "Grupo no encontrado."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(db.MoveGrupo(c.id, c.to, err)) << c.id << "->" << c.to;
        EXPECT_EQ(err, c.err) << c.id << "->" << c.to;
    }
    // To the current parent: true with no write at all.
    EXPECT_TRUE(db.MoveGrupo(other, root, err));
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(db.VaultFileWriteCount(), writes);
    // A real move writes the file exactly once.
    ASSERT_TRUE(db.MoveGrupo(other, deep[0], err));
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    EXPECT_EQ(db.FormatGrupoPath(other), kRaiz + " / d1 / otro");

    // With the vault closed, even a move to the current parent reports that no database is open.
    db.CloseVault();
    EXPECT_FALSE(db.MoveGrupo(other, root, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
}

TEST_F(GruposTest, UpdateAndMoveIsOneOperation) {
    // d9 sits at depth 9, so A (with A1 one level below it) placed there would put A1 at 11.
    const auto deep = chain(root, 9, "d"); // depths 1..9
    const qint64 a = add(root, "A");
    add(a, "A1"); // A's subtree has height 1
    const qint64 b = add(root, "B");
    TGrupoRec before;
    ASSERT_TRUE(db.GetGrupo(a, before, err));
    int writes = db.VaultFileWriteCount();

    // Refused for depth: neither the changes nor the move stay, and nothing is written.
    TGrupoRec rec = before;
    rec.Titulo = "A nuevo";
    rec.Desactivado = true;
    rec.Icono = "icono";
    rec.KeepassUuid.clear();
    rec.IdPadre = deep[8];
    EXPECT_FALSE(db.UpdateAndMoveGrupo(rec, err));
    EXPECT_EQ(err, depthMsg());
    EXPECT_TRUE(rec.KeepassUuid.isEmpty()); // the caller's record is untouched
    EXPECT_EQ(db.VaultFileWriteCount(), writes);
    // The row still shows the old title, flag 0, no icon, the root as parent and the old
    // identifier.
    EXPECT_EQ(text(db, QString("SELECT titulo || '|' || desactivado || '|' || ifnull(icono, '') || '|' || "
                               "id_padre || '|' || keepass_uuid FROM grupos WHERE id=%1")
                           .arg(a)),
              QString("A|0||%1|%2").arg(root).arg(before.KeepassUuid));

    // Accepted: changes and move in one write; the same parent only updates.
    rec.IdPadre = b;
    // The field changes and the move to B land together in a single write.
    ASSERT_TRUE(db.UpdateAndMoveGrupo(rec, err)) << s(err);
    EXPECT_EQ(db.VaultFileWriteCount(), ++writes);
    EXPECT_EQ(db.FormatGrupoPath(a), kRaiz + " / B / A nuevo");
    // The cleared identifier was refilled with a fresh 36-character one.
    EXPECT_EQ(rec.KeepassUuid.size(), 36);
    rec.Titulo = "A otra vez";
    // The parent is unchanged this time, so this is an update alone, still one write.
    ASSERT_TRUE(db.UpdateAndMoveGrupo(rec, err)) << s(err);
    EXPECT_EQ(db.VaultFileWriteCount(), ++writes);
    EXPECT_EQ(db.FormatGrupoPath(a), kRaiz + " / B / A otra vez");

    // The root keeps its title, place and flag, as with UpdateGrupo.
    TGrupoRec r;
    ASSERT_TRUE(db.GetGrupo(root, r, err));
    r.Titulo = "otro";
    r.IdPadre = b;
    r.Desactivado = true;
    ASSERT_TRUE(db.UpdateAndMoveGrupo(r, err)) << s(err);
    EXPECT_EQ(r.Titulo, kRaiz);
    EXPECT_EQ(r.IdPadre, 0);
    // Only one row has no parent, so the root did not move under B.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM grupos WHERE id_padre IS NULL"), 1);
}

TEST_F(GruposTest, LongChainsAndCyclesInStoredDataAreReportedNotFollowed) {
    // A chain of 13 links, made by another program (inserts refuse depth 11).
    qint64 parent = root;
    std::vector<qint64> ids;
    // Raw inserts skip the depth rule; each new row takes the previous max(id) as its parent,
    // giving depths 1..13.
    for (int i = 1; i <= 13; ++i) {
        rawSql(db, QString("INSERT INTO grupos (titulo, id_padre) VALUES ('c%1', %2)").arg(i).arg(parent));
        ids.push_back(parent = scalar(db, "SELECT max(id) FROM grupos"));
    }
    int depth = -1;
    // Depth 12 is still read; depth 13 fails with the cycle message, so the upward walk is bounded
    // rather than following the chain to its end.
    ASSERT_TRUE(db.GetGrupoDepth(ids[11], depth, err)) << s(err);
    EXPECT_EQ(depth, 12);
    EXPECT_FALSE(db.GetGrupoDepth(ids[12], depth, err));
    EXPECT_EQ(err, kCycle);

    // Two groups that are each other's parent.
    const qint64 a = add(root, "A");
    const qint64 b = add(a, "B");
    // A and B become each other's parents, which detaches both from the root.
    rawSql(db, QString("UPDATE grupos SET id_padre=%1 WHERE id=%2").arg(b).arg(a));
    const qint64 x = add(root, "X");
    // Taken so the checks below can show that no refusal wrote the file.
    const int writes = db.VaultFileWriteCount();
    EXPECT_FALSE(db.GetGrupoDepth(a, depth, err));
    EXPECT_EQ(err, kCycle);
    int h = 0;
    EXPECT_FALSE(db.GetGrupoSubtreeExtraDepth(a, h, err));
    EXPECT_EQ(err, kCycle);
    EXPECT_FALSE(db.MoveGrupo(x, a, err));
    EXPECT_EQ(err, kCycle);
    EXPECT_FALSE(db.MoveGrupo(a, x, err)); // the subtree height walk is bounded too
    EXPECT_EQ(err, kCycle);
    TGrupoRec g = NewGrupoRec();
    g.Titulo = "dentro";
    g.IdPadre = b;
    // The depth walk upward from B loops, so the insert is refused with the cycle message.
    EXPECT_FALSE(db.InsertGrupo(g, err));
    EXPECT_EQ(err, kCycle);
    EXPECT_FALSE(db.DeleteGrupoWithContents(a, err));
    EXPECT_EQ(err, kCycle);
    EXPECT_EQ(db.VaultFileWriteCount(), writes);
    // Unlike the other readers, the path walk returns a truncated path instead of an error.
    const QString path = db.FormatGrupoPath(a);
    EXPECT_EQ(path.count(" / "), 12) << s(path); // 13 titles, the upper part left out
    EXPECT_FALSE(path.startsWith(kRaiz));

    // Clearing takes each child of the root as a subtree deletion does: the long chain goes whole;
    // the detached cycle hangs below no root and stays.
    ASSERT_TRUE(db.ClearAllContent(err)) << s(err);
    // The clear removes the 13-link chain and X, yet writes the file only once.
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    // Three rows remain: the root and the detached pair A and B.
    EXPECT_EQ(count("grupos"), 3);
    EXPECT_EQ(
        scalar(db, QString("SELECT count(*) FROM grupos WHERE id IN (%1, %2, %3)").arg(root).arg(a).arg(b)),
        3);
}

TEST_F(GruposTest, ReadersGiveTheMessageOfADamagedDatabase) {
    const qint64 a = add(root, "A");
    // Renaming the table makes every query on it fail, and the returned error carries the table
    // name.
    rawSql(db, "ALTER TABLE grupos RENAME TO grupos_rotos");
    TGrupoRec g;
    EXPECT_FALSE(db.GetGrupo(a, g, err));
    EXPECT_TRUE(err.contains("grupos")) << s(err);
    int depth = 0;
    EXPECT_FALSE(db.GetGrupoDepth(a, depth, err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(db.FormatGrupoPath(a), kRaiz); // never fails
    TClaveRec c;
    rawSql(db, "ALTER TABLE claves RENAME TO claves_rotas");
    EXPECT_FALSE(db.GetClave(1, c, err));
    EXPECT_TRUE(err.contains("claves")) << s(err);
    EXPECT_FALSE(db.FindClaveByKeepassUuid("x", c, err));
    EXPECT_TRUE(err.contains("claves")) << s(err);
}

TEST_F(GruposTest, PathsReadersAndSearch) {
    const qint64 a = add(root, "A");
    const qint64 b = add(a, "B");
    // The titles contain the LIKE wildcards %, _ and a backslash, plus "xay", which "_" would
    // match if it were not taken literally.
    add(root, "50% off");
    add(root, "x_y");
    add(root, R"(c:\d)");
    add(root, "xay");
    add(root, "alfa");
    EXPECT_EQ(db.FormatGrupoPath(root), kRaiz);
    // Id 0 and an unknown id both fall back to the root's title.
    EXPECT_EQ(db.FormatGrupoPath(0), kRaiz);
    EXPECT_EQ(db.FormatGrupoPath(999999), kRaiz);
    EXPECT_EQ(db.FormatGrupoPath(a), kRaiz + " / A");
    EXPECT_EQ(db.FormatGrupoPath(b), kRaiz + " / A / B");

    TGrupoList list;
    // Children come back sorted by title; the first three show the order.
    ASSERT_TRUE(db.LoadGruposChildren(root, list, err));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].Titulo, "50% off");
    EXPECT_EQ(list[1].Titulo, "A");
    EXPECT_EQ(list[2].Titulo, "alfa");
    // Parent 0 yields an empty list, not an error.
    ASSERT_TRUE(db.LoadGruposChildren(0, list, err));
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(db.LoadAllGrupos(list, err));
    // Eight groups: the root, A, B and the five titles added above.
    EXPECT_EQ(list.size(), 8u);

    // Queries are trimmed, and wildcards match literally. " A " matches case-insensitively and
    // comes back in case-insensitive title order (A, alfa, the root's title, xay); byte order
    // would put the root's title before alfa.
    struct Search {
        const char* q;
        std::vector<QString> hits;
    } searches[] = {
        {"%", {"50% off"}}, {"_", {"x_y"}}, {"\\", {R"(c:\d)"}}, {" A ", {"A", "alfa", kRaiz, "xay"}}};
    for (const auto& c : searches) {
        ASSERT_TRUE(db.SearchGrupos(c.q, list, err)) << c.q;
        std::vector<QString> got;
        for (const auto& g : list)
            got.push_back(g.Titulo);
        EXPECT_EQ(got, c.hits) << c.q;
    }
    // A blank query is refused and the output list is emptied.
    EXPECT_FALSE(db.SearchGrupos(" ", list, err));
    EXPECT_EQ(err, "Indique un texto de búsqueda.");
    EXPECT_TRUE(list.empty());

    int depth = 0;
    // Ids 0 and below are rejected as invalid before any lookup.
    EXPECT_FALSE(db.GetGrupoDepth(0, depth, err));
    EXPECT_EQ(err, "Grupo no válido.");
    EXPECT_FALSE(db.GetGrupoSubtreeExtraDepth(-1, depth, err));
    EXPECT_EQ(err, "Grupo no válido.");

    db.CloseVault();
    EXPECT_EQ(db.FormatGrupoPath(b), kRaiz);
    TGrupoRec g;
    // The stale text proves that a blank identifier gives a plain miss with err cleared, even
    // while the vault is closed.
    err = "stale";
    EXPECT_FALSE(db.FindGrupoByKeepassUuid("  ", g, err));
    EXPECT_TRUE(err.isEmpty());
    EXPECT_FALSE(db.GetGrupo(a, g, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    // Pre-filled so the check below shows that a failed search empties the list.
    list.resize(3);
    EXPECT_FALSE(db.SearchGrupos("a", list, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(db.InsertGrupo(g, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_FALSE(db.DeleteGrupoWithContents(a, err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
    EXPECT_FALSE(db.ClearAllContent(err));
    EXPECT_EQ(err, "No hay base de datos abierta.");
}

TEST_F(GruposTest, SubtreeDeleteRemovesEverythingBelowAndWritesOnce) {
    const qint64 a = add(root, "A");
    const qint64 a1 = add(a, "A1");
    const qint64 a11 = add(a1, "A11");
    const qint64 a2 = add(a, "A2");
    const qint64 keepG = add(root, "queda");
    // One entry in each of A's four groups, plus one kept under "queda".
    for (qint64 g : {a, a1, a11, a2})
        addClave(g, "k" + QString::number(g));
    const qint64 kept = addClave(keepG, "la que queda");
    int pulses = 0;
    // The counter shows that the deletion calls the busy pulse at least four times for these four
    // groups and four entries.
    db.SetOnBusyPulse([&] { ++pulses; });
    const int writes = db.VaultFileWriteCount();
    ASSERT_TRUE(db.DeleteGrupoWithContents(a, err)) << s(err);
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    EXPECT_GE(pulses, 4);
    EXPECT_EQ(count("grupos"), 2);
    EXPECT_EQ(count("claves"), 1);
    EXPECT_EQ(scalar(db, "SELECT id FROM claves"), kept);
    // The child tables and the history keep rows only for the surviving entry.
    for (const char* t : {"clave_adjuntos", "clave_scripts", "clave_secuencias", "historial_claves"})
        EXPECT_EQ(scalar(db, QString("SELECT count(*) FROM %1 WHERE clave_id<>%2").arg(t).arg(kept)), 0) << t;

    // The root is refused, and the already deleted A is reported as missing; neither refusal
    // writes.
    EXPECT_FALSE(db.DeleteGrupoWithContents(root, err));
    EXPECT_EQ(err, "No se puede eliminar el grupo raíz.");
    EXPECT_FALSE(db.DeleteGrupoWithContents(a, err));
    EXPECT_EQ(err, "Grupo no encontrado.");
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);

    // What was deleted reached the file.
    db.CloseVault();
    // Reopening reads the file, so the single write carried the whole deletion.
    ASSERT_TRUE(db.OpenVault(dir.filePath("v.zandordb"), kPw, err)) << s(err);
    EXPECT_EQ(count("grupos"), 2);
}

TEST_F(GruposTest, ClearAllContentLeavesOnlyTheRootAndTheDeviceAndWritesOnce) {
    for (const char* t : {"uno", "dos", "tres"})
        addClave(root, t);
    const qint64 g1 = add(root, "G1");
    add(g1, "G1a");
    const qint64 g2 = add(root, "G2");
    addClave(g1, "en g1");
    addClave(g2, "en g2");
    const int writes = db.VaultFileWriteCount();
    ASSERT_TRUE(db.ClearAllContent(err)) << s(err);
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    EXPECT_EQ(count("grupos"), 1);
    EXPECT_EQ(scalar(db, "SELECT id FROM grupos"), root);
    // The single device row survives the clear.
    EXPECT_EQ(count("dispositivo"), 1);
    for (const char* t :
         {"claves", "clave_adjuntos", "clave_scripts", "clave_secuencias", "historial_claves"})
        EXPECT_EQ(count(t), 0) << t;
    // An empty vault: nothing changes, nothing is written.
    ASSERT_TRUE(db.ClearAllContent(err));
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);

    db.CloseVault();
    ASSERT_TRUE(db.OpenVault(dir.filePath("v.zandordb"), kPw, err)) << s(err);
    EXPECT_EQ(count("grupos"), 1);
    EXPECT_EQ(count("claves"), 0);
}

TEST_F(GruposTest, ClearAllContentStopsAtTheFirstFailureAndStillWritesOnce) {
    const qint64 a = add(root, "A");
    const qint64 b = add(root, "B");
    addClave(a, "en a");
    addClave(b, "en b");
    // B's rows cannot be deleted: A (first in order) is deleted and saved, B stays.
    rawSql(db, QString("CREATE TRIGGER keep_b BEFORE DELETE ON grupos WHEN old.id=%1 BEGIN "
                       "SELECT RAISE(ABORT, 'bloqueado'); END")
                   .arg(b));
    const int writes = db.VaultFileWriteCount();
    EXPECT_FALSE(db.ClearAllContent(err));
    EXPECT_TRUE(err.contains("bloqueado")) << s(err);
    // The clear fails, but A's deletion is still saved, with one write.
    EXPECT_EQ(db.VaultFileWriteCount(), writes + 1);
    EXPECT_EQ(count("grupos"), 2);
    EXPECT_EQ(scalar(db, QString("SELECT count(*) FROM claves WHERE grupo_id=%1").arg(b)), 1); // B whole
    db.CloseVault();
    // After reopening, the file holds the root, B and B's entry.
    ASSERT_TRUE(db.OpenVault(dir.filePath("v.zandordb"), kPw, err)) << s(err);
    EXPECT_EQ(count("grupos"), 2);
    EXPECT_EQ(count("claves"), 1);
}
