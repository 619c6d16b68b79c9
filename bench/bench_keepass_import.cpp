// Imports a generated KeePass XML of 10,000 entries in 500 groups into an empty vault and prints the
// time taken and how many times the vault file was written (one is expected).
//   bench_keepass_import [entries] [groups]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include "bench_keepass_xml.h"
#include "interchange/ukeepassxc.h"
#include "vault/udatabase.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 500;
    QTextStream out(stdout);

    QTemporaryDir dir;
    TVaultDB db;
    QString err;
    if (!db.CreateVault(dir.filePath(QStringLiteral("bench.zandordb")), QStringLiteral("bench-password-1"),
                        {}, err)) {
        out << "CreateVault: " << err << "\n";
        return 1;
    }
    qint64 rootId = 0;
    if (!db.EnsureRootGrupo(rootId, err)) {
        out << "EnsureRootGrupo: " << err << "\n";
        return 1;
    }

    QElapsedTimer t;
    t.start();
    const QByteArray xml = benchkp::makeXml(entries, groups);
    const qint64 genMs = t.restart();
    TKeePassTree tree;
    if (!tree.LoadFromXmlBytes(xml, {}, err)) {
        out << "LoadFromXmlBytes: " << err << "\n";
        return 1;
    }
    tree.SetAllSelected(true);
    const qint64 loadMs = t.restart();

    const int writesBefore = db.VaultFileWriteCount();
    int newClaves = 0, newGrupos = 0, updClaves = 0, updGrupos = 0;
    int progressCalls = 0;
    const bool ok = tree.ImportSelected(db, rootId, false, err, newClaves, newGrupos, updClaves, updGrupos,
                                        [&](int, int) { ++progressCalls; });
    const qint64 importMs = t.restart();
    const int writes = db.VaultFileWriteCount() - writesBefore;
    // What one write of the resulting vault file costs, for comparison.
    QString saveErr;
    db.SaveVault(saveErr);
    const qint64 saveMs = t.restart();

    out << "XML: " << xml.size() << " bytes, generated in " << genMs << " ms\n";
    out << "Tree load: " << loadMs << " ms (" << tree.CountAllClaves() << " entries, "
        << tree.CountSelectedGrupos() << " groups)\n";
    out << "Import: " << (ok ? "ok" : "FAILED: ") << (ok ? QString() : err) << "\n";
    out << "  new groups " << newGrupos << ", new entries " << newClaves << ", updated " << updGrupos << "/"
        << updClaves << ", progress calls " << progressCalls << "\n";
    out << "  time " << importMs << " ms, vault-file writes " << writes << "\n";
    out << "One more save of the vault file (" << QFileInfo(db.VaultPath()).size() << " bytes): " << saveMs
        << " ms\n";
    db.CloseVault();
    return ok ? 0 : 1;
}
