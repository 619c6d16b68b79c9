// Vault save and open on realistic vaults (see bench_common.h) of 1,000, 10,000 and 100,000 entries,
// each next to its physical anchor:
//   save: OpenSSL AES-256-GCM over the same database bytes, write and fsync;
//   open (an open rewrites the file): read, decrypt, encrypt, write and fsync.
// Also the vault file's size, and the peak memory of an open: a child process opens the vault and
// reports how far the kernel's count of its peak resident memory rose during the open.
// Run by hand:
//     ./bench_vault_open_save [rounds] [entries ...]
// Goals: save <= 1.5x its anchor, open <= 2x, the open's peak <= 2.5x the file, the file of 10,000
// entries <= 20 MB.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "bench_common.h"

namespace {

const QString kPw = QStringLiteral("bench-password");

// Child: opens the vault once and prints "<resident KiB before> <peak KiB during the open>".
int openOnce(const QString& file) {
    if (!bench::ResetPeakRss()) {
        std::fprintf(stderr, "the kernel does not reset the peak count here\n");
        return 1;
    }
    const long before = bench::ProcStatusKiB("VmRSS:");
    TVaultDB db;
    QString err;
    if (!db.OpenVault(file, kPw, err)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(err));
        return 1;
    }
    const long peak = bench::ProcStatusKiB("VmHWM:");
    db.CloseVault();
    std::printf("%ld %ld\n", before, peak);
    return 0;
}

// Median over a few child processes of the peak growth during an open, and of the whole peak.
bool openPeak(const QString& file, double& growthMiB, double& wholeMiB) {
    std::vector<double> growth, whole;
    for (int i = 0; i < 3; ++i) {
        QByteArray out;
        if (bench::TimeProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-once"), file},
                               {}, &out) < 0)
            return false;
        const QList<QByteArray> parts = out.trimmed().split(' ');
        if (parts.size() != 2) return false;
        growth.push_back((parts[1].toDouble() - parts[0].toDouble()) / 1024.0);
        whole.push_back(parts[1].toDouble() / 1024.0);
    }
    growthMiB = bench::Median(growth);
    wholeMiB = bench::Median(whole);
    return true;
}

int runSize(int count, int rounds) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.zandordb"));
    TVaultDB db;
    QString err;
    QElapsedTimer t;
    t.start();
    if (!db.CreateVault(file, kPw, QString(), err) || !bench::FillRealistic(db, count, err)) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(err));
        return 1;
    }
    const double fillMs = bench::Ms(t);
    const QByteArray image = db.Conn().serialize(); // the bytes every save encrypts
    const double fileMB = double(QFileInfo(file).size()) / 1e6;
    std::printf("%d entries: vault file %.1f MB (database %.1f MB), filled in %.0f ms\n", count, fileMB,
                double(image.size()) / 1e6, fillMs);

    const bench::TAnchor anchor;
    const QString anchorFile = dir.filePath(QStringLiteral("anchor.bin"));
    const QString anchorOut = dir.filePath(QStringLiteral("anchor-out.bin"));
    bench::TPaired save, open;
    for (int r = 0; r < rounds; ++r) {
        t.restart();
        if (!db.SaveVault(err)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(err));
            return 1;
        }
        const double ours = bench::Ms(t);
        save.Add(ours, anchor.Save(image, anchorFile));
    }
    db.CloseVault();
    for (int r = 0; r < rounds; ++r) {
        t.restart();
        if (!db.OpenVault(file, kPw, err)) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(err));
            return 1;
        }
        const double ours = bench::Ms(t);
        db.CloseVault();
        open.Add(ours, anchor.Open(anchorFile, anchorOut));
    }
    save.Print("save", 1.5);
    open.Print("open", 2.0);

    double growth = 0, whole = 0;
    if (!openPeak(file, growth, whole)) return 1;
    const double fileMiB = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    const double ratio = growth / fileMiB;
    std::printf(
        "  %-34s %9.1f MiB  (whole process %.1f MiB)  file %.1f MiB   ratio %5.2f   (goal <= 2.5) %s\n",
        "peak memory of an open", growth, whole, fileMiB, ratio, ratio <= 2.5 ? "ok" : "OVER");
    if (count == 10000)
        std::printf("  %-34s %9.1f MB   (goal <= 20) %s\n", "vault file", fileMB,
                    fileMB <= 20 ? "ok" : "OVER");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir settings;
    bench::UseThrowawaySettings(settings.path());
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--open-once") return openOnce(QString::fromLocal8Bit(argv[2]));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty()) sizes = {1000, 10000, 100000};
    int rc = 0;
    for (const int n : sizes)
        rc = std::max(rc, runSize(n, rounds));
    return rc;
}
