// Vault open and save times for 1,000 and 10,000 key entries, next to the raw cost of encrypting and
// writing the same database bytes with the container alone. Run by hand:
//     ./bench_vault_open_save [rounds]
// A save should stay within 3x of the raw container write.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "vault/ucrypto.h"
#include "vault/udatabase.h"

namespace {

const QString kPw = QStringLiteral("bench-password");

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool fill(TVaultDB& db, int count, QString& err) {
    return db.RunOp(err, [&](QString&) {
        TSqlQuery q(db.Conn(),
                    QStringLiteral("INSERT INTO claves (grupo_id, titulo, usuario, clave, url, notas, "
                                   "created_at, updated_at, keepass_uuid) VALUES (1, :t, :u, :c, :url, "
                                   ":n, :ca, :ca, :k)"));
        for (int i = 0; i < count; ++i) {
            q.bindText(QStringLiteral(":t"), QStringLiteral("Entrada %1").arg(i));
            q.bindText(QStringLiteral(":u"), QStringLiteral("usuario%1@example.com").arg(i));
            q.bindText(QStringLiteral(":c"), QString::fromLatin1(RandomBytes(12).toBase64()));
            q.bindText(QStringLiteral(":url"), QStringLiteral("https://servicio%1.example.com/login").arg(i));
            q.bindText(QStringLiteral(":n"), QString(120, QChar('n')));
            q.bindInt64(QStringLiteral(":ca"), 1700000000 + i);
            q.bindText(QStringLiteral(":k"), NewStandardUuid());
            q.exec();
        }
        return true;
    });
}

int runOne(int count, int rounds) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.zandordb"));
    TVaultDB db;
    QString err;
    if (!db.CreateVault(file, kPw, QString(), err) || !fill(db, count, err)) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(err));
        return 1;
    }
    const QByteArray image = db.Conn().serialize();
    db.CloseVault();

    std::vector<double> openMs, saveMs, rawMs;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        if (!db.OpenVault(file, kPw, err)) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(err));
            return 1;
        }
        openMs.push_back(t.nsecsElapsed() / 1e6);
        db.CloseVault();
    }
    // Saves and raw container writes interleaved, so that both see the same machine load.
    if (!db.OpenVault(file, kPw, err)) return 1;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        if (!db.SaveVault(err)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(err));
            return 1;
        }
        saveMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        if (!EncryptBytesToFile(dir.filePath(QStringLiteral("raw.zdr")), image, kPw)) return 1;
        rawMs.push_back(t.nsecsElapsed() / 1e6);
    }
    db.CloseVault();
    const double open = median(openMs), save = median(saveMs), raw = median(rawMs);
    const double ratio = raw > 0 ? save / raw : 0;
    std::printf("%6d entries  db %8.1f KiB  open %8.2f ms  save %8.2f ms  raw container write %8.2f ms  "
                "save/raw %.2f  %s\n",
                count, image.size() / 1024.0, open, save, raw, ratio, ratio <= 3.0 ? "OK" : "OVER 3x");
    return ratio <= 3.0 ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    int rc = 0;
    for (const int n : {1000, 10000})
        rc = std::max(rc, runOne(n, rounds));
    return rc;
}
