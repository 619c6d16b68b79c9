#pragma once
// Pieces shared by the benchmarks.
//
// The anchor of every figure is physical and owes nothing to our code: OpenSSL's AES-256-GCM (EVP)
// over the same bytes, then write(2) and fsync(2) of a plain file, timed in the same process run and
// interleaved with our own figure, so that both see the same machine load. Each figure is printed
// with its ratio to its anchor (the median of the round-by-round ratios).
//
// Vaults are filled as the program fills them: entries made by the key-entry editor's path (defaults
// from the settings, the default icon, a script on some, an attachment on a few), each with its
// history snapshot; groups with the default group icon.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <vector>

#include "vault/udatabase.h"
#include "vault/uiconres.h"

namespace bench {

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Settings of the benchmarks go to a throwaway folder, never to the user's own.
inline void UseThrowawaySettings(const QString& folder) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
    qputenv("HOME", QFile::encodeName(folder));
}

// Resident memory of this process image as the kernel counts it (/proc/self/status), in KiB: the
// current size ("VmRSS") or the peak ("VmHWM"). getrusage's peak would include the parent's memory at
// fork, which a child keeps across exec.
inline long ProcStatusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak count at the current resident size (false where the kernel does not offer it).
inline bool ResetPeakRss() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// ---- The anchor -------------------------------------------------------------------------------------

// AES-256-GCM by OpenSSL: out = nonce-free ciphertext followed by the 16-byte tag, in a new buffer
// of the plaintext's size plus the 50 bytes of header and tag that a container adds.
inline bool AnchorGcm(bool encrypt, const unsigned char* key, const unsigned char* nonce, unsigned char* data,
                      size_t len, unsigned char* tag) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int n = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nonce, encrypt ? 1 : 0) == 1;
    // EVP takes int lengths: feed large buffers in 1 GiB pieces.
    for (size_t done = 0; ok && done < len;) {
        const int piece = int(std::min<size_t>(len - done, size_t(1) << 30));
        ok = EVP_CipherUpdate(ctx, data + done, &n, data + done, piece) == 1;
        done += size_t(piece);
    }
    if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1;
    if (ok) ok = EVP_CipherFinal_ex(ctx, data + len, &n) == 1;
    if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

inline bool AnchorWriteSync(const QString& path, const char* data, size_t len) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < len;) {
        const ssize_t w = ::write(fd, data + done, len - done);
        ok = w > 0;
        if (ok) done += size_t(w);
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

struct TAnchor {
    unsigned char key[32];
    unsigned char nonce[12];
    // The anchor's buffers, made once (outside the timed part) and used again on every run: fresh
    // full-size memory is a cost of its own that the anchor must not pay, or it would hide that cost
    // in the code it judges.
    mutable QByteArray in, out;
    TAnchor() {
        RAND_bytes(key, sizeof key);
        RAND_bytes(nonce, sizeof nonce);
    }
    // Sizes a buffer (its pages touched) unless it has that size already.
    static void Ready(QByteArray& b, qsizetype n) {
        if (b.size() != n) b = QByteArray(n, '\0');
    }

    // What a save must at least do: encrypt the database bytes into a buffer (50 bytes of header and
    // tag around them), write it and fsync. Returns milliseconds, or -1 on failure.
    double Save(const QByteArray& plain, const QString& path) const {
        Ready(out, plain.size() + 50);
        QElapsedTimer t;
        t.start();
        auto* p = reinterpret_cast<unsigned char*>(out.data());
        std::memcpy(p + 34, plain.constData(), size_t(plain.size()));
        if (!AnchorGcm(true, key, nonce, p + 34, size_t(plain.size()), p + 34 + plain.size())) return -1;
        if (!AnchorWriteSync(path, out.constData(), size_t(out.size()))) return -1;
        return Ms(t);
    }

    // What an open (which rewrites the file) must at least do: read the file, decrypt it in place,
    // encrypt the plaintext into a second buffer, write that and fsync. `path` holds a file that Save
    // wrote.
    double Open(const QString& path, const QString& outPath) const {
        const qint64 size = QFile(path).size();
        if (size < 50) return -1;
        Ready(in, size);
        Ready(out, size);
        QElapsedTimer t;
        t.start();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() != size) return -1;
        if (f.read(in.data(), in.size()) != in.size()) return -1;
        f.close();
        const size_t n = size_t(in.size()) - 50;
        auto* p = reinterpret_cast<unsigned char*>(in.data());
        if (!AnchorGcm(false, key, nonce, p + 34, n, p + 34 + n)) return -1;
        auto* q = reinterpret_cast<unsigned char*>(out.data());
        std::memcpy(q + 34, p + 34, n);
        if (!AnchorGcm(true, key, nonce, q + 34, n, q + 34 + n)) return -1;
        if (!AnchorWriteSync(outPath, out.constData(), size_t(out.size()))) return -1;
        return Ms(t);
    }
};

// ---- Realistic vaults -----------------------------------------------------------------------------

// A key entry as the editor makes it, numbered i, in the given group.
inline TClaveRec EditorEntry(qint64 grupo, int i, const QByteArray& icon) {
    TClaveRec r = NewClaveRec();
    ApplyNewClaveDefaults(r);
    r.GrupoId = grupo;
    r.Icono = icon;
    r.Titulo = QStringLiteral("Entrada %1 %2").arg(i).arg(i % 10 == 0 ? QStringLiteral("banco") : QString());
    r.Usuario = QStringLiteral("usuario%1@ejemplo.es").arg(i);
    r.Clave = QString::fromLatin1(QByteArray::number(qint64(i) * 7919 + 104729, 36) + "-Xy9!k");
    r.Url = QStringLiteral("https://servicio%1.ejemplo.es/login").arg(i);
    r.Notas = QStringLiteral("Cuenta de servicio %1; renovar cada año. Contacto: soporte@ejemplo.es").arg(i);
    if (i % 5 == 0) {
        TScriptRec s = NewScriptRec();
        s.Descripcion = QStringLiteral("Inicio");
        s.Script = QStringLiteral("{USER}{TAB}{PASS}{ENTER}");
        r.Scripts = {s};
    }
    if (i % 50 == 0) {
        TAdjuntoRec a = NewAdjuntoRec();
        a.Nombre = QStringLiteral("doc%1.txt").arg(i);
        a.Datos = QByteArray(2048, char('a' + i % 26));
        r.Adjuntos = {a};
        SyncLegacyAdjuntoFromList(r);
    }
    return r;
}

// Fills an open vault with `count` entries in 20 groups (each entry with the history snapshot of its
// creation); one file write at the end. Returns the entries' KeePass UUIDs.
inline bool FillRealistic(TVaultDB& db, int count, QString& err, std::vector<QString>* uuids = nullptr) {
    qint64 root = 0;
    if (!db.EnsureRootGrupo(root, err)) return false;
    QByteArray keyIcon, folderIcon;
    LoadDefaultIconBytes(keyIcon);
    LoadDefaultGrupoIconBytes(folderIcon);
    TVaultBulkScope bulk(db);
    std::vector<qint64> groups;
    for (int g = 0; g < 20; ++g) {
        TGrupoRec gr = NewGrupoRec();
        gr.Titulo = QStringLiteral("Grupo %1").arg(g);
        gr.IdPadre = g < 10 ? root : groups[size_t(g - 10)];
        gr.Icono = folderIcon;
        if (!db.InsertGrupo(gr, err)) return false;
        groups.push_back(gr.Id);
    }
    for (int i = 0; i < count; ++i) {
        TClaveRec r = EditorEntry(groups[size_t(i) % groups.size()], i, keyIcon);
        if (!db.InsertClave(r, err)) return false;
        if (uuids) uuids->push_back(r.KeepassUuid);
    }
    return bulk.End(err);
}

// Runs a program to its end and returns its wall time in milliseconds (-1 when it failed).
inline double TimeProcess(const QString& program, const QStringList& args, const QByteArray& input = {},
                          QByteArray* out = nullptr) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted()) return -1;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double ms = Ms(t);
    if (out) *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

// One figure measured round by round next to its anchor.
struct TPaired {
    std::vector<double> Ours, Anchor, Ratio;
    void Add(double ours, double anchor) {
        Ours.push_back(ours);
        Anchor.push_back(anchor);
        if (anchor > 0) Ratio.push_back(ours / anchor);
    }
    // The median of our figure, of the anchor's, and of the round-by-round ratios; a goal of 0 is none.
    void Print(const char* label, double goal) const {
        const double ratio = Median(Ratio);
        std::printf("  %-34s %9.2f ms   anchor %9.2f ms   ratio %5.2f", label, Median(Ours), Median(Anchor),
                    ratio);
        if (goal > 0) std::printf("   (goal <= %.1f) %s", goal, ratio <= goal ? "ok" : "OVER");
        std::printf("\n");
    }
};

} // namespace bench
