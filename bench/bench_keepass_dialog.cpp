// The KeePass import dialog adds no cost per item: imports a generated KeePass XML of 10,000 entries in
// 500 groups once with the engine's own import and once through the dialog's logic (its message pump
// included), each into an empty vault, and prints both times and their ratio (expected at most 1.5).
//   bench_keepass_dialog [entries] [groups] [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <limits>

#include "bench_keepass_xml.h"
#include "interchange/ukeepassxc.h"
#include "vault/udatabase.h"
#include "workspace/uimportkeepass_logic.h"

namespace {

struct Vaults {
    QTemporaryDir dir;
    int n = 0;
    // A new empty vault with its root group.
    bool Fresh(TVaultDB& db, qint64& rootId, QString& err) {
        db.CloseVault();
        const QString path = dir.filePath(QStringLiteral("bench%1.zandordb").arg(++n));
        return db.CreateVault(path, QStringLiteral("bench-password-1"), {}, err) &&
               db.EnsureRootGrupo(rootId, err);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    QTextStream out(stdout);

    QTemporaryDir work;
    const QString xmlPath = work.filePath(QStringLiteral("bench.xml"));
    {
        QFile f(xmlPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(benchkp::makeXml(entries, groups)) < 0) {
            out << "cannot write " << xmlPath << "\n";
            return 1;
        }
    }

    Vaults vaults;
    TVaultDB db;
    QString err;
    qint64 engineBest = std::numeric_limits<qint64>::max(), dialogBest = engineBest;
    int pumps = 0, writes = 0;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        // The engine on its own.
        qint64 rootId = 0;
        if (!vaults.Fresh(db, rootId, err)) {
            out << "vault: " << err << "\n";
            return 1;
        }
        TKeePassTree tree;
        if (!tree.LoadFromFile(xmlPath, err)) {
            out << "load: " << err << "\n";
            return 1;
        }
        tree.SetAllSelected(true);
        int nc = 0, ng = 0, uc = 0, ug = 0;
        t.start();
        if (!tree.ImportSelected(db, rootId, false, err, nc, ng, uc, ug)) {
            out << "engine import: " << err << "\n";
            return 1;
        }
        engineBest = std::min(engineBest, t.elapsed());

        // The same through the dialog's logic, as the window runs it.
        if (!vaults.Fresh(db, rootId, err)) {
            out << "vault: " << err << "\n";
            return 1;
        }
        TImportKeePassLogic logic(db);
        logic.SetParentGrupoId(rootId);
        if (!logic.LoadXmlFile(xmlPath, err)) {
            out << "load: " << err << "\n";
            return 1;
        }
        logic.MarkAllNodes(true);
        pumps = 0;
        const int writesBefore = db.VaultFileWriteCount();
        QString message;
        t.start();
        const bool ok = logic.RunImport(
            false,
            [&] {
                ++pumps;
                QCoreApplication::processEvents();
            },
            message);
        dialogBest = std::min(dialogBest, t.elapsed());
        writes = db.VaultFileWriteCount() - writesBefore;
        if (!ok) {
            out << "dialog import: " << message << "\n";
            return 1;
        }
        if (r == 0) out << message << "\n";
    }
    db.CloseVault();

    const double ratio = double(dialogBest) / double(std::max<qint64>(engineBest, 1));
    out << "entries " << entries << ", groups " << groups << ", best of " << rounds << " rounds\n";
    out << "engine import:          " << engineBest << " ms\n";
    out << "through the dialog:     " << dialogBest << " ms (" << pumps << " message pumps, " << writes
        << " vault-file write)\n";
    out << "ratio dialog / engine:  " << QString::number(ratio, 'f', 2)
        << (ratio <= 1.5 ? "  (ok)" : "  (ABOVE 1.5)") << "\n";
    return ratio <= 1.5 ? 0 : 2;
}
