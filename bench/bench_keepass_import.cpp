// Imports a generated KeePass XML of 10,000 entries in 500 groups into an empty vault and prints the
// time taken and how many times the vault file was written (one is expected).
//   bench_keepass_import [entries] [groups]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include "interchange/ukeepassxc.h"
#include "vault/udatabase.h"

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

} // namespace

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
    const QByteArray xml = makeXml(entries, groups);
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
