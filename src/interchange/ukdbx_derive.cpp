/*
 * Derives a KDBX transformed key in a separate helper process and carries the request and reply
 * between the two sides. On the parent side, KdbxDeriveInChild takes a process-wide mutex so only
 * one helper runs at a time. While it waits for that mutex it polls the cancel callback every 20
 * ms. It then runs runChild on a fresh QThread, which starts the helper, writes the encoded
 * request to its standard input and polls until the helper exits or cancellation kills it. On the
 * helper side, KdbxDeriveHelperMain decodes the request, calls KdbxDerive and writes the reply
 * byte followed by 32 key bytes. Shared atomics record the running count, the peak count and the
 * child's pid for the test accessors, and every buffer holding key material is wiped after use.
 */
#include "interchange/ukdbx_derive.h"

#include "interchange/ukdbxcrypto.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#endif
#if defined(Q_OS_WIN)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* rsDeriveHelperMissing =
    QT_TR_NOOP("No se pudo iniciar el programa auxiliar que calcula la clave de la base KeePass.");

const QByteArray kMagic = QByteArrayLiteral("ZKDF1");
constexpr int kMaxSeed = 1024;
// Upper bound on an encoded request. The helper reads up to one byte more than this, so oversized
// input reaches the decoder and is refused there rather than being silently truncated.
constexpr qsizetype kMaxRequest = 4096;
constexpr char kReplyOk = 'K';
constexpr int kPollMs = 20;

// GOneAtATime serialises the helpers; GRunning and GMostAtOnce count current and peak helpers;
// GChildPid is the running helper's pid, or 0.
std::mutex GOneAtATime;
std::atomic<int> GRunning{0};
std::atomic<int> GMostAtOnce{0};
std::atomic<qint64> GChildPid{0};

std::mutex& helperPathLock() {
    static std::mutex m;
    return m;
}
QString& helperPathOverride() {
    static QString p;
    return p;
}

void put32(QByteArray& b, quint32 v) {
    char d[4];
    qToLittleEndian(v, d);
    b.append(d, 4);
}
void put64(QByteArray& b, quint64 v) {
    char d[8];
    qToLittleEndian(v, d);
    b.append(d, 8);
}

} // namespace

// Layout: magic, kind byte, rounds u64, memory u64, parallelism u32, seed length u32, seed, key
// length u32, key, with all integers little-endian. A 32-byte seed and a 32-byte key give
// 5+1+8+8+4+4+32+4+32 = 98 bytes.
QByteArray KdbxEncodeDeriveRequest(const TKdbxKdfRequest& request, const QByteArray& compositeKey) {
    QByteArray b;
    b.reserve(kMagic.size() + 1 + 8 + 8 + 4 + 4 + request.Seed.size() + 4 + compositeKey.size());
    b.append(kMagic);
    b.append(char(request.Kind));
    put64(b, request.Rounds);
    put64(b, request.MemoryBytes);
    put32(b, request.Parallelism);
    put32(b, quint32(request.Seed.size()));
    b.append(request.Seed);
    put32(b, quint32(compositeKey.size()));
    b.append(compositeKey);
    return b;
}

bool KdbxDecodeDeriveRequest(const QByteArray& bytes, TKdbxKdfRequest& request, QByteArray& compositeKey) {
    // Outputs are reset first, so every false return leaves them empty.
    KdbxSecureZero(compositeKey);
    request = {};
    qsizetype at = kMagic.size();
    // True when n more bytes remain after at. It is written as a subtraction so a huge n cannot
    // overflow the comparison.
    const auto need = [&](qsizetype n) { return n >= 0 && n <= bytes.size() - at; };
    if (bytes.size() > kMaxRequest || !bytes.startsWith(kMagic) || !need(1 + 8 + 8 + 4 + 4)) return false;
    const char* d = bytes.constData();
    const quint8 kind = quint8(d[at]);
    if (kind != kdbxKdfAes && kind != kdbxKdfArgon2d && kind != kdbxKdfArgon2id) return false;
    request.Kind = TKdbxKdfKind(kind);
    request.Rounds = qFromLittleEndian<quint64>(d + at + 1);
    request.MemoryBytes = qFromLittleEndian<quint64>(d + at + 9);
    request.Parallelism = qFromLittleEndian<quint32>(d + at + 17);
    const quint32 seedLen = qFromLittleEndian<quint32>(d + at + 21);
    // Skips the fixed part: 1 kind byte, 8 + 8 for the counts, 4 for parallelism and 4 for the
    // seed length, 25 bytes in all.
    at += 25;
    if (seedLen > quint32(kMaxSeed) || !need(qsizetype(seedLen) + 4)) return false;
    request.Seed = bytes.mid(at, qsizetype(seedLen));
    at += qsizetype(seedLen);
    const quint32 keyLen = qFromLittleEndian<quint32>(d + at);
    at += 4;
    // The key must be exactly 32 bytes and must end the request; any trailing byte is refused.
    if (keyLen != 32 || bytes.size() - at != 32) return false;
    compositeKey = bytes.mid(at, 32);
    return true;
}

int KdbxDeriveHelperMain() {
#if defined(Q_OS_LINUX)
    // Ends with the program that started it, whatever way that one ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
#if defined(Q_OS_WIN)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // One byte beyond kMaxRequest, so an oversized request is still seen as oversized after the
    // read.
    QByteArray in(kMaxRequest + 1, '\0');
    qsizetype got = 0;
    while (got < in.size()) {
        const size_t n = std::fread(in.data() + got, 1, size_t(in.size() - got), stdin);
        // fread returns 0 at end of input or on an error; either one ends the read.
        if (n == 0) break;
        got += qsizetype(n);
    }
    in.resize(got);
    TKdbxKdfRequest request;
    QByteArray composite, key;
    // Exit status is 2 when decoding or derivation fails, and 3 when the reply cannot be fully
    // written and flushed.
    const bool ok = KdbxDecodeDeriveRequest(in, request, composite) && KdbxDerive(request, composite, key) &&
                    key.size() == 32;
    KdbxSecureZero(in);
    KdbxSecureZero(composite);
    if (!ok) return 2;
    QByteArray reply(1, kReplyOk);
    reply.append(key);
    KdbxSecureZero(key);
    const bool written =
        std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout) == size_t(reply.size()) &&
        std::fflush(stdout) == 0;
    KdbxSecureZero(reply);
    return written ? 0 : 3;
}

QString KdbxDeriveHelperName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("zandormanager-kdbx-derive.exe");
#else
    return QStringLiteral("zandormanager-kdbx-derive");
#endif
}

QString KdbxDeriveHelperPath() {
    {
        // The lock covers only the read of the override; the default path is built after it is
        // released.
        std::lock_guard<std::mutex> g(helperPathLock());
        if (!helperPathOverride().isEmpty()) return helperPathOverride();
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(KdbxDeriveHelperName());
}

void KdbxSetDeriveHelperPath(const QString& path) {
    std::lock_guard<std::mutex> g(helperPathLock());
    helperPathOverride() = path;
}

namespace {
TKdbxChildDeriveResult runChild(const TKdbxKdfRequest& request, const QByteArray& compositeKey,
                                QByteArray& transformedKey, const std::function<bool()>& stopAsked);
} // namespace

TKdbxChildDeriveResult KdbxDeriveInChild(const TKdbxKdfRequest& request, const QByteArray& compositeKey,
                                         QByteArray& transformedKey, const std::function<bool()>& cancelled) {
    KdbxSecureZero(transformedKey);
    // An empty cancelled callback counts as never cancelled.
    const std::function<bool()> stopAsked = [&] { return cancelled && cancelled(); };
    std::unique_lock<std::mutex> one(GOneAtATime, std::defer_lock);
    // try_lock with polling is used instead of a blocking lock so a cancel can still end the wait
    // while another derivation holds the mutex.
    while (!one.try_lock()) {
        if (stopAsked()) return TKdbxChildDeriveResult::cdCancelled;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // Re-checked once the lock is held, because a cancel may have arrived during the last sleep.
    if (stopAsked()) return TKdbxChildDeriveResult::cdCancelled;
    // QProcess wants a thread with an event dispatcher; the caller may be a plain worker.
    TKdbxChildDeriveResult result = TKdbxChildDeriveResult::cdFailed;
    // The lambda captures by reference. Those references stay valid because wait() returns only
    // after the thread has finished.
    std::unique_ptr<QThread> runner(
        QThread::create([&] { result = runChild(request, compositeKey, transformedKey, stopAsked); }));
    runner->start();
    runner->wait();
    return result;
}

namespace {

TKdbxChildDeriveResult runChild(const TKdbxKdfRequest& request, const QByteArray& compositeKey,
                                QByteArray& transformedKey, const std::function<bool()>& stopAsked) {
    QProcess child;
    child.setProgram(KdbxDeriveHelperPath());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QIODevice::ReadWrite);
    // When the helper does not start within 30 s, the call returns before any counter or pid is
    // touched.
    if (!child.waitForStarted(30000)) return TKdbxChildDeriveResult::cdNoHelper;
    const int now = GRunning.fetch_add(1) + 1;
    int most = GMostAtOnce.load();
    // Raises the peak to now only when now is larger. A failed compare_exchange reloads most, and
    // the loop tests again.
    while (now > most && !GMostAtOnce.compare_exchange_weak(most, now)) {
    }
    GChildPid = child.processId();

    QByteArray requestBytes = KdbxEncodeDeriveRequest(request, compositeKey);
    child.write(requestBytes);
    KdbxSecureZero(requestBytes);
    // Closing stdin gives the helper end-of-input, which ends its read loop.
    child.closeWriteChannel();
    bool stopped = false;
    while (child.state() != QProcess::NotRunning) {
        if (stopAsked()) {
            stopped = true;
            // Kills the helper, then waits up to 5 s for it to be reaped.
            child.kill();
            child.waitForFinished(5000);
            break;
        }
        child.waitForFinished(kPollMs);
    }
    QByteArray reply = child.readAllStandardOutput();
    const bool ok = !stopped && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                    reply.size() == 33 && reply[0] == kReplyOk;
    if (ok) transformedKey = reply.mid(1);
    KdbxSecureZero(reply);
    // The pid and counter are reset on every path that follows a successful start.
    GChildPid = 0;
    GRunning.fetch_sub(1);
    if (stopped) return TKdbxChildDeriveResult::cdCancelled;
    return ok ? TKdbxChildDeriveResult::cdOk : TKdbxChildDeriveResult::cdFailed;
}

} // namespace

TKdbxDeriveProc KdbxChildDeriveProc(std::function<bool()> cancelled) {
    return [cancelled = std::move(cancelled)](const TKdbxKdfRequest& request, const QByteArray& compositeKey,
                                              QByteArray& transformedKey, QString& err) {
        const TKdbxChildDeriveResult r = KdbxDeriveInChild(request, compositeKey, transformedKey, cancelled);
        // Only a missing helper sets err. For other failures err stays as it was, so the open
        // reports its KDF message.
        if (r == TKdbxChildDeriveResult::cdNoHelper) err = QString::fromUtf8(rsDeriveHelperMissing);
        return r == TKdbxChildDeriveResult::cdOk;
    };
}

int KdbxDeriveChildrenRunning() {
    return GRunning.load();
}

qint64 KdbxDeriveChildPid() {
    return GChildPid.load();
}

int KdbxDeriveChildrenMostAtOnce() {
    return GMostAtOnce.load();
}
