// KeePass import of a generated KeePass XML (10,000 entries in 500 groups by default) into an empty
// vault, next to one save of the resulting vault and to the physical anchor of that save (OpenSSL's
// AES-256-GCM over the same database bytes, write and fsync; see bench_common.h). The import writes
// the vault file once, at its end, and that write is part of its time. For scale it also times SQLite
// alone (its C API, none of our code) doing the least work an import needs on rows of the same
// sizes, in one transaction: per group a look-up by KeePass UUID and its row; per entry a look-up,
// the entry's row and its history row. The file write is not part of that figure; the import is
// also set against that figure plus the physical anchor of the write. Run by hand:
//   bench_keepass_import [rounds] [entries] [groups]
// Goals: the import takes at most 3 saves of the vault it makes, and at most 2x SQLite alone.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

#include "bench_common.h"
#include "bench_keepass_xml.h"
#include "interchange/ukeepassxc.h"

namespace {

// One import into a new vault; the figures of that round.
struct TRound {
    double ImportMs = 0, SaveMs = 0, AnchorMs = 0;
    qint64 FileBytes = 0;
    int Writes = 0;
};

bool runRound(const QByteArray& xml, TRound& out) {
    QTemporaryDir dir;
    TVaultDB db;
    QString err;
    qint64 rootId = 0;
    if (!db.CreateVault(dir.filePath(QStringLiteral("bench.zandordb")), QStringLiteral("bench-password-1"),
                        {}, err) ||
        !db.EnsureRootGrupo(rootId, err)) {
        std::fprintf(stderr, "setup: %s\n", qPrintable(err));
        return false;
    }
    TKeePassTree tree;
    if (!tree.LoadFromXmlBytes(xml, {}, err)) {
        std::fprintf(stderr, "LoadFromXmlBytes: %s\n", qPrintable(err));
        return false;
    }
    tree.SetAllSelected(true);
    const int writesBefore = db.VaultFileWriteCount();
    int newClaves = 0, newGrupos = 0, updClaves = 0, updGrupos = 0;
    QElapsedTimer t;
    t.start();
    const bool ok =
        tree.ImportSelected(db, rootId, false, err, newClaves, newGrupos, updClaves, updGrupos, {});
    out.ImportMs = bench::Ms(t);
    if (!ok) {
        std::fprintf(stderr, "import: %s\n", qPrintable(err));
        return false;
    }
    out.Writes = db.VaultFileWriteCount() - writesBefore;
    out.FileBytes = QFileInfo(db.VaultPath()).size();
    // One save of the vault the import made, and its anchor, a few times each in turn.
    const QByteArray image = db.Conn().serialize();
    const bench::TAnchor anchor;
    std::vector<double> saves, anchors;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        if (!db.SaveVault(err)) return false;
        saves.push_back(bench::Ms(t));
        anchors.push_back(anchor.Save(image, dir.filePath(QStringLiteral("anchor.bin"))));
    }
    out.SaveMs = bench::Median(saves);
    out.AnchorMs = bench::Median(anchors);
    db.CloseVault();
    return true;
}

} // namespace

// SQLite alone: the statements of an import of `entries` entries in `groups` groups, into the schema of
// a vault held in memory, inside one transaction; milliseconds (-1 when something failed).
double sqliteAloneMs(int entries, int groups) {
    QFile ddlFile(QStringLiteral(ZM_SOURCE_DIR "/sql/databaseddl.sql"));
    if (!ddlFile.open(QIODevice::ReadOnly)) return -1;
    const QByteArray ddl = ddlFile.readAll();
    QByteArray keyIcon, folderIcon;
    LoadDefaultIconBytes(keyIcon);
    LoadDefaultGrupoIconBytes(folderIcon);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    bool ok = sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, ddl.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db,
                           "CREATE INDEX idx_claves_keepass_uuid ON claves (keepass_uuid);"
                           "CREATE INDEX idx_grupos_keepass_uuid ON grupos (keepass_uuid)",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    auto prep = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        ok = ok && sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
        return st;
    };
    auto run = [&](sqlite3_stmt* st) {
        ok = ok && sqlite3_step(st) != SQLITE_ERROR;
        sqlite3_reset(st);
    };
    sqlite3_stmt* findG = prep("SELECT id FROM grupos WHERE keepass_uuid = ?1 LIMIT 1");
    sqlite3_stmt* insG = prep("INSERT INTO grupos (titulo, notas, id_padre, created_at, icono, keepass_uuid, "
                              "desactivado) VALUES (?1, '', 1, ?2, ?3, ?4, 0)");
    sqlite3_stmt* findC = prep("SELECT id FROM claves WHERE keepass_uuid = ?1 LIMIT 1");
    sqlite3_stmt* insC =
        prep("INSERT INTO claves (grupo_id, icono, titulo, usuario, clave, clave_otp, otp_desc, url, "
             "enviar_enter, "
             "enviar_tab, pin_uso_clave, fecha_caducidad, notas, texto_libre, script, script_paso_a_paso, "
             "requiere_biometria, ocultar_clave, keyboard_layout, created_at, updated_at, bt_mac, favorito, "
             "desactivada, adjunto, adjunto_nombre, keepass_uuid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '', ?7, 0, "
             "0, '', "
             "NULL, ?8, '', '', 0, 0, 0, '', ?9, ?9, '', 0, 0, NULL, '', ?10)");
    sqlite3_stmt* insH = prep("INSERT INTO historial_claves (clave_id, titulo, snapshot_json, created_at) "
                              "VALUES (?1, ?2, ?3, ?4)");
    const QByteArray snapshot(560, 'j'); // the length of a history snapshot of these entries
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    auto text = [](sqlite3_stmt* st, int i, const QByteArray& v) {
        sqlite3_bind_text(st, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    };
    for (int g = 0; ok && g < groups; ++g) {
        const QByteArray uuid = benchkp::uuidFor("G", g).toLatin1();
        text(findG, 1, uuid);
        run(findG);
        text(insG, 1, "Grupo " + QByteArray::number(g));
        sqlite3_bind_int64(insG, 2, 1700000000);
        sqlite3_bind_blob(insG, 3, folderIcon.constData(), int(folderIcon.size()), SQLITE_TRANSIENT);
        text(insG, 4, uuid);
        run(insG);
    }
    for (int e = 0; ok && e < entries; ++e) {
        const QByteArray uuid = benchkp::uuidFor("E", e).toLatin1();
        text(findC, 1, uuid);
        run(findC);
        sqlite3_bind_int64(insC, 1, 2 + e % qMax(1, groups));
        sqlite3_bind_blob(insC, 2, keyIcon.constData(), int(keyIcon.size()), SQLITE_TRANSIENT);
        text(insC, 3, "Entrada " + QByteArray::number(e));
        text(insC, 4, "usuario" + QByteArray::number(e));
        text(insC, 5, "clave-" + QByteArray::number(e * 7919));
        text(insC, 6, e % 10 == 0 ? QByteArray("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP") : QByteArray());
        text(insC, 7, "https://ejemplo" + QByteArray::number(e % 97) + ".com");
        text(insC, 8, "Notas de la entrada " + QByteArray::number(e));
        sqlite3_bind_int64(insC, 9, 1700000000);
        text(insC, 10, uuid);
        run(insC);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        sqlite3_bind_int64(insH, 1, id);
        text(insH, 2, "Entrada " + QByteArray::number(e));
        text(insH, 3, snapshot);
        sqlite3_bind_int64(insH, 4, 1700000000);
        run(insH);
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double ms = bench::Ms(t);
    for (sqlite3_stmt* st : {findG, insG, findC, insC, insH})
        sqlite3_finalize(st);
    sqlite3_close(db);
    return ok ? ms : -1;
}

int main(int argc, char** argv) {
    QTemporaryDir settings;
    bench::UseThrowawaySettings(settings.path());
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int groups = argc > 3 ? std::atoi(argv[3]) : 500;
    const QByteArray xml = benchkp::makeXml(entries, groups);
    std::vector<double> ratioSave, ratioAnchor, ratioAlone, ratioAloneWrite, imports, saves, anchors, alone;
    TRound r;
    for (int i = 0; i < rounds; ++i) {
        if (!runRound(xml, r)) return 1;
        const double sqliteMs = sqliteAloneMs(entries, groups);
        if (sqliteMs < 0) return 1;
        imports.push_back(r.ImportMs);
        saves.push_back(r.SaveMs);
        anchors.push_back(r.AnchorMs);
        alone.push_back(sqliteMs);
        ratioSave.push_back(r.ImportMs / r.SaveMs);
        ratioAnchor.push_back(r.ImportMs / r.AnchorMs);
        ratioAlone.push_back(r.ImportMs / sqliteMs);
        ratioAloneWrite.push_back(r.ImportMs / (sqliteMs + r.AnchorMs));
    }
    const double ratio = bench::Median(ratioSave);
    std::printf("KeePass import of %d entries in %d groups: vault file %.1f MB, %d vault-file write(s)\n",
                entries, groups, double(r.FileBytes) / 1e6, r.Writes);
    std::printf("  import %9.1f ms   one save %7.1f ms   ratio %5.2f   (goal <= 3.0) %s\n",
                bench::Median(imports), bench::Median(saves), ratio, ratio <= 3.0 ? "ok" : "OVER");
    std::printf("  import %9.1f ms   anchor   %7.1f ms   ratio %5.2f\n", bench::Median(imports),
                bench::Median(anchors), bench::Median(ratioAnchor));
    const double alonePaired = bench::Median(ratioAlone);
    std::printf(
        "  SQLite alone, the least work on the same rows without the file write: %.1f ms (%.2f saves)\n"
        "  import / SQLite alone %.2f   (goal <= 2.0) %s\n"
        "  import / (SQLite alone + physical anchor of the write) %.2f\n",
        bench::Median(alone), bench::Median(alone) / bench::Median(saves), alonePaired,
        alonePaired <= 2.0 ? "ok" : "OVER", bench::Median(ratioAloneWrite));
    return 0;
}
