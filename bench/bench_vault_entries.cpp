// Key-entry operations on vaults of 1,000 and 10,000 entries: inserting one entry (with its save),
// loading all, searching, looking up by KeePass identifier with and without its index, and clearing
// the vault. Run by hand:
//     ./bench_vault_entries [rounds]
// The ratio "insert / save" shows what a single change costs beyond the one file write it makes;
// it should stay close to 1.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "vault/udatabase.h"

namespace {

const QString kPw = QStringLiteral("bench-password");

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

TClaveRec sampleEntry(qint64 grupo, int i) {
    TClaveRec r = NewClaveRec();
    r.GrupoId = grupo;
    r.Titulo = QStringLiteral("Entrada %1 %2").arg(i).arg(i % 10 == 0 ? QStringLiteral("banco") : QString());
    r.Usuario = QStringLiteral("usuario%1@ejemplo.es").arg(i);
    r.Clave = QStringLiteral("S3cr3t-%1-xyz").arg(i);
    r.Url = QStringLiteral("https://servicio%1.ejemplo.es/login").arg(i);
    r.Notas = QString(120, QLatin1Char('n'));
    if (i % 5 == 0) {
        TScriptRec s = NewScriptRec();
        s.Descripcion = QStringLiteral("Inicio");
        s.Script = QStringLiteral("{USER}{TAB}{PASS}{ENTER}");
        r.Scripts = {s};
    }
    if (i % 20 == 0) {
        TAdjuntoRec a = NewAdjuntoRec();
        a.Nombre = QStringLiteral("doc%1.pdf").arg(i);
        a.Datos = QByteArray(4096, char('a' + i % 26));
        r.Adjuntos = {a};
    }
    return r;
}

// Fills the vault with entries spread over a few groups; one file write at the end.
bool fill(TVaultDB& db, int count, std::vector<QString>& uuids, QString& err) {
    qint64 root = 0;
    if (!db.EnsureRootGrupo(root, err)) return false;
    TVaultBulkScope bulk(db);
    std::vector<qint64> groups;
    for (int g = 0; g < 20; ++g) {
        TGrupoRec gr = NewGrupoRec();
        gr.Titulo = QStringLiteral("Grupo %1").arg(g);
        gr.IdPadre = g < 10 ? root : groups[size_t(g - 10)];
        if (!db.InsertGrupo(gr, err)) return false;
        groups.push_back(gr.Id);
    }
    for (int i = 0; i < count; ++i) {
        TClaveRec r = sampleEntry(groups[size_t(i) % groups.size()], i);
        if (!db.InsertClave(r, err)) return false;
        uuids.push_back(r.KeepassUuid);
    }
    return bulk.End(err);
}

void runSize(int count, int rounds) {
    QTemporaryDir dir;
    TVaultDB db;
    QString err;
    if (!db.CreateVault(dir.filePath(QStringLiteral("b.zandordb")), kPw, QString(), err)) {
        std::fprintf(stderr, "create: %s\n", qPrintable(err));
        return;
    }
    std::vector<QString> uuids;
    QElapsedTimer t;
    t.start();
    if (!fill(db, count, uuids, err)) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(err));
        return;
    }
    const double fillMs = ms(t);
    qint64 root = 0;
    db.EnsureRootGrupo(root, err);

    std::vector<double> save, insert, load, search, findIdx, findScan;
    for (int r = 0; r < rounds; ++r) {
        t.restart();
        db.SaveVault(err);
        save.push_back(ms(t));

        TClaveRec e = sampleEntry(root, 100000 + r);
        t.restart();
        if (!db.InsertClave(e, err)) std::fprintf(stderr, "insert: %s\n", qPrintable(err));
        insert.push_back(ms(t));

        TClaveList list;
        t.restart();
        db.LoadClaves(list, err);
        load.push_back(ms(t));

        t.restart();
        db.SearchClaves(QStringLiteral("banco"), list, err);
        search.push_back(ms(t));
    }

    // Look-ups by identifier, as the KeePass import makes them: the whole lookup (entry with its
    // lists), then the bare row query with the index and by a table scan.
    const int lookups = std::min<int>(500, int(uuids.size()));
    auto uuidAt = [&](int i) { return uuids[size_t(i) * uuids.size() / size_t(lookups)]; };
    TClaveRec found;
    t.restart();
    for (int i = 0; i < lookups; ++i)
        db.FindClaveByKeepassUuid(uuidAt(i), found, err);
    const double findMs = ms(t) / lookups;
    auto bareLookups = [&]() {
        QElapsedTimer bt;
        bt.start();
        for (int i = 0; i < lookups; ++i) {
            TSqlQuery q(db.Conn(), QStringLiteral("SELECT id FROM claves WHERE keepass_uuid=:ku LIMIT 1"));
            q.bindText(QStringLiteral(":ku"), uuidAt(i));
            q.next();
        }
        return ms(bt) / lookups;
    };
    findIdx.push_back(bareLookups());
    db.Conn().exec(QStringLiteral("DROP INDEX IF EXISTS idx_claves_keepass_uuid"));
    findScan.push_back(bareLookups());

    const double saveMs = median(save), insertMs = median(insert);
    std::printf("%6d entries  fill %8.0f ms  save %7.1f ms  insert one %7.1f ms  ratio insert/save %.2f\n",
                count, fillMs, saveMs, insertMs, saveMs > 0 ? insertMs / saveMs : 0.0);
    std::printf("               load all %7.1f ms  search %7.1f ms  find by uuid %.3f ms\n", median(load),
                median(search), findMs);
    std::printf("               uuid row look-up %.4f ms with the index, %.4f ms by a table scan\n",
                median(findIdx), median(findScan));

    if (count >= 10000) {
        const int writes = db.VaultFileWriteCount();
        t.restart();
        const bool ok = db.ClearAllContent(err);
        std::printf("               ClearAllContent %s in %.0f ms with %d file write(s)\n",
                    ok ? "ok" : qPrintable(err), ms(t), db.VaultFileWriteCount() - writes);
    }
    db.CloseVault();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    for (int n : {1000, 10000})
        runSize(n, rounds);
    return 0;
}
