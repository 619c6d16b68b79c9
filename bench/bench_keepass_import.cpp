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
#include "interchange/ukeepassxc.h"

namespace {

QString uuidFor(const char* kind, int n) {
    // 16 bytes in Base64, as KeePass writes UUIDs.
    QByteArray raw(16, '\0');
    raw[0] = kind[0];
    for (int i = 0; i < 4; ++i)
        raw[15 - i] = char((n >> (8 * i)) & 0xFF);
    return QString::fromLatin1(raw.toBase64());
}

QByteArray makeXml(int entries, int groups) {
    // Groups: a first level of sqrt-ish size, the rest spread below them; entries spread evenly.
    const int top = qMax(1, groups / 25);
    QByteArray x;
    x.reserve(entries * 700);
    x += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeePassFile><Meta><Generator>bench</Generator></Meta>"
         "<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Root</Name>\n";
    int g = 0, e = 0;
    auto writeEntries = [&](int count) {
        for (int i = 0; i < count && e < entries; ++i, ++e) {
            x += "<Entry><UUID>" + uuidFor("E", e).toLatin1() + "</UUID>";
            x += "<String><Key>Title</Key><Value>Entrada " + QByteArray::number(e) + "</Value></String>";
            x += "<String><Key>UserName</Key><Value>usuario" + QByteArray::number(e) + "</Value></String>";
            x += "<String><Key>Password</Key><Value>clave-" + QByteArray::number(e * 7919) +
                 "</Value></String>";
            x += "<String><Key>URL</Key><Value>https://ejemplo" + QByteArray::number(e % 97) +
                 ".com</Value></String>";
            x += "<String><Key>Notes</Key><Value>Notas de la entrada " + QByteArray::number(e) +
                 "</Value></String>";
            if (e % 10 == 0)
                x += "<String><Key>otp</Key><Value>otpauth://totp/x?secret=JBSWY3DPEHPK3PXP</Value></String>";
            x += "</Entry>\n";
        }
    };
    const int perGroup = (entries + groups - 1) / groups;
    const int subPerTop = (groups - top + top - 1) / top;
    for (int t = 0; t < top && g < groups; ++t) {
        x += "<Group><UUID>" + uuidFor("G", g).toLatin1() + "</UUID><Name>Grupo " + QByteArray::number(g) +
             "</Name>";
        ++g;
        writeEntries(perGroup);
        for (int s = 0; s < subPerTop && g < groups; ++s) {
            x += "<Group><UUID>" + uuidFor("G", g).toLatin1() + "</UUID><Name>Grupo " +
                 QByteArray::number(g) + "</Name>";
            ++g;
            writeEntries(perGroup);
            x += "</Group>\n";
        }
        x += "</Group>\n";
    }
    writeEntries(entries - e);
    x += "</Group></Root></KeePassFile>\n";
    return x;
}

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
    const QByteArray xml = makeXml(entries, groups);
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
