// KeePass opening time against keepassxc-cli on the same files, both timed as whole processes. Run by
// hand:
//     ./bench_kdbx [runs]
// Makes, in a temporary folder, a KDBX 4 file (Argon2d, 64 MiB, 2 lanes, 10 iterations) and a
// KDBX 3.1 file (AES-KDF, 6,000,000 rounds) with keepassxc-cli and pykeepass (the fixture script),
// then times, from its start to its exit, a process of ours that opens the file and reads its tree
// (this program run as "--open FILE", the password on its input) and `keepassxc-cli ls` on each,
// and prints the ratio. Ours must not be slower.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_common.h"
#include "interchange/ukdbx.h"
#include "interchange/ukeepassxc.h"

namespace {

const QString kPw = QStringLiteral("bench-password");

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool run(const QString& program, const QStringList& args, const QByteArray& input,
         QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) return false;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (out) *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The fixture script's functions, with bench-sized KDF costs.
bool makeFiles(const QString& dir) {
    const QString fixtures = QStringLiteral(ZM_SOURCE_DIR "/tests/fixtures/kdbx");
    const QString py = QStringLiteral(R"(
import os, sys
sys.path.insert(0, sys.argv[1])
import make_fixtures as m
d = sys.argv[2]; pw = sys.argv[3]
x3 = os.path.join(d, "src3.xml"); x4 = os.path.join(d, "src4.xml")
open(x3, "w", encoding="utf-8").write(m.source_xml(False))
open(x4, "w", encoding="utf-8").write(m.source_xml(True))
m.kxc_import(x3, os.path.join(d, "base31.kdbx"), password=pw)
m.kxc_import(x4, os.path.join(d, "base4.kdbx"), password=pw)
m.resave4(os.path.join(d, "base4.kdbx"), pw, None, os.path.join(d, "argon2d.kdbx"), "argon2d", "aes256", True,
          pw, None, memory=64 << 20, iterations=10, parallelism=2)
m.resave31(os.path.join(d, "base31.kdbx"), pw, None, os.path.join(d, "aeskdf31.kdbx"), "aes256", True, pw, None,
           rounds=6000000)
)");
    return run(QStringLiteral("/usr/bin/python3"), {"-c", py, fixtures, dir, kPw}, {});
}

// Child: opens the file with the password read from the input and loads its tree, as `ls` does.
int openOnce(const QString& file) {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
    const QString pw = QString::fromUtf8(in.readLine()).trimmed();
    QByteArray xml;
    TKdbxBinaryPool pool;
    QString err;
    TKeePassTree tree;
    if (!KdbxOpenFile(file, pw, QString(), xml, pool, err) || !tree.LoadFromXmlBytes(xml, {}, err)) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        return 1;
    }
    std::printf("%d\n", tree.CountAllClaves());
    return 0;
}

double timeOurs(const QString& file, int runs, bool& ok) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double ms = bench::TimeProcess(QCoreApplication::applicationFilePath(), {"--open", file},
                                             kPw.toUtf8() + "\n");
        ok = ms >= 0;
        if (!ok) return 0;
        t.push_back(ms);
    }
    return median(t);
}

double timePeer(const QString& file, int runs, bool& ok) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QByteArray out;
        const double ms = bench::TimeProcess(QStringLiteral("keepassxc-cli"), {"ls", "-q", file},
                                             kPw.toUtf8() + "\n", &out);
        ok = ms >= 0 && out.contains("Correo");
        if (!ok) return 0;
        t.push_back(ms);
    }
    return median(t);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--open") return openOnce(QString::fromLocal8Bit(argv[2]));
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    std::printf(
        "making the files (pykeepass computes 6,000,000 AES rounds in Python; this takes a while)...\n");
    std::fflush(stdout);
    if (!dir.isValid() || !makeFiles(dir.path())) return 1;
    struct Case {
        const char* label;
        const char* file;
    } cases[] = {{"KDBX 4, Argon2d 64 MiB, 2 lanes, 10 iterations", "argon2d.kdbx"},
                 {"KDBX 3.1, AES-KDF 6,000,000 rounds", "aeskdf31.kdbx"}};
    int worse = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        bool ok1 = false, ok2 = false;
        const double ours = timeOurs(path, runs, ok1);
        const double peer = timePeer(path, runs, ok2);
        if (!ok1 || !ok2) return 1;
        std::printf("%-50s ours %8.1f ms   keepassxc-cli ls %8.1f ms   ratio %.2f\n", c.label, ours, peer,
                    ours / peer);
        if (ours > peer) ++worse;
    }
    std::printf("%s\n", worse ? "SLOWER than keepassxc-cli" : "not slower than keepassxc-cli");
    return worse ? 2 : 0;
}
