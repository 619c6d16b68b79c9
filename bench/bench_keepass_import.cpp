// KeePass import of a generated KeePass XML (10,000 entries in 500 groups by default) into an empty
// vault, next to one save of the resulting vault and to the physical anchor of that save (OpenSSL's
// AES-256-GCM over the same database bytes, write and fsync; see bench_common.h). The import writes
// the vault file once, at its end, and that write is part of its time. Run by hand:
//   bench_keepass_import [rounds] [entries] [groups]
// Goal: the import takes at most 3 saves of the vault it makes.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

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
    if (!db.CreateVault(dir.filePath(QStringLiteral("bench.zandordb")), QStringLiteral("bench-password-1"), {},
                        err) ||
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
    const bool ok = tree.ImportSelected(db, rootId, false, err, newClaves, newGrupos, updClaves, updGrupos, {});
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

int main(int argc, char** argv) {
    QTemporaryDir settings;
    bench::UseThrowawaySettings(settings.path());
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int groups = argc > 3 ? std::atoi(argv[3]) : 500;
    const QByteArray xml = benchkp::makeXml(entries, groups);
    std::vector<double> ratioSave, ratioAnchor, imports, saves, anchors;
    TRound r;
    for (int i = 0; i < rounds; ++i) {
        if (!runRound(xml, r)) return 1;
        imports.push_back(r.ImportMs);
        saves.push_back(r.SaveMs);
        anchors.push_back(r.AnchorMs);
        ratioSave.push_back(r.ImportMs / r.SaveMs);
        ratioAnchor.push_back(r.ImportMs / r.AnchorMs);
    }
    const double ratio = bench::Median(ratioSave);
    std::printf("KeePass import of %d entries in %d groups: vault file %.1f MB, %d vault-file write(s)\n", entries,
                groups, double(r.FileBytes) / 1e6, r.Writes);
    std::printf("  import %9.1f ms   one save %7.1f ms   ratio %5.2f   (goal <= 3.0) %s\n", bench::Median(imports),
                bench::Median(saves), ratio, ratio <= 3.0 ? "ok" : "OVER");
    std::printf("  import %9.1f ms   anchor   %7.1f ms   ratio %5.2f\n", bench::Median(imports),
                bench::Median(anchors), bench::Median(ratioAnchor));
    return 0;
}
