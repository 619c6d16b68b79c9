/*
 * Performs blocking HTTP(S) GETs for the text and file entry points through one transfer class.
 * TOvHttpTransfer::run validates the address and walks redirects hop by hop; fetchOnce sends one
 * request and spins a local event loop until the reply finishes. Signal handlers read headers and
 * body blocks into the caller's onHeaders/onBlock callbacks, while three timers (connect, receive,
 * stop poll) can abort the reply. The only state shared between calls is the extra CA list,
 * guarded by a mutex because transfers may run on worker threads.
 */
#include "appsvc/uhttp.h"

#include "base/ovlang.h"
#include "base/uatomicfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <memory>

namespace {

// Every buildRequest takes this lock to read gExtraCa, and OvHttpSetExtraCaCertificates takes it
// to replace the list.
QMutex gCaMutex;
QList<QSslCertificate> gExtraCa;

// With hop counted from 0, the fetch at hop 10 that redirects again is refused, so at most 10
// redirects are followed.
constexpr int C_MAX_REDIRECTS = 10;
constexpr int C_INTERRUPT_POLL_MS = 50;

// Proxy from the system settings, for this manager only (the application-wide factory is left alone).
class TSystemProxyFactory : public QNetworkProxyFactory {
public:
    // Asked for each request, so a change in the system proxy settings applies to the next hop.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

QString msgOpenFailed(const QString& address) {
    return QStringLiteral("No se pudo abrir URL: ") + address;
}
QString msgInterrupted() {
    return QStringLiteral("La transferencia se interrumpió antes de terminar.");
}
QString msgCancelled() {
    return QStringLiteral("Descarga cancelada");
}
QString msgTooLarge() {
    return QStringLiteral("El fichero a descargar es demasiado grande.");
}

bool isHttpScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// Total length from the headers: the numeric Content-Length when above 0, else 0.
qint64 QueryContentLength(const QNetworkReply* reply) {
    // The parsed header is tried first, then the raw value trimmed; "0", a negative or a
    // non-numeric length all give 0, which callers read as unknown.
    bool ok = false;
    const qint64 n = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && n > 0) return n;
    const QByteArray raw = reply->rawHeader("Content-Length").trimmed();
    const qint64 m = raw.toLongLong(&ok);
    return ok && m > 0 ? m : 0;
}

// One GET with manual redirect handling, so that credentials can be dropped when the host changes.
class TOvHttpTransfer {
public:
    // A time-out of 0 takes the default; the credentials are encoded once here and attached per
    // hop by buildRequest.
    TOvHttpTransfer(const QString& address, const QString& user, const QString& password, quint32 connectMs,
                    quint32 receiveMs)
        : m_address(address), m_auth(BuildBasicAuthHeader(user, password)),
          m_connectMs(connectMs ? connectMs : C_OV_HTTP_DEFAULT_CONNECT_MS),
          m_receiveMs(receiveMs ? receiveMs : C_OV_HTTP_DEFAULT_RECEIVE_MS) {
        // QNetworkAccessManager takes ownership of the factory.
        m_nam.setProxyFactory(new TSystemProxyFactory);
        // Qt must not follow redirects itself, so run() can check each target and drop
        // credentials.
        m_nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_nam.setCookieJar(nullptr);
        m_connectTimer.setSingleShot(true);
        m_receiveTimer.setSingleShot(true);
        QObject::connect(&m_connectTimer, &QTimer::timeout, [this] { timeOut(); });
        QObject::connect(&m_receiveTimer, &QTimer::timeout, [this] { timeOut(); });
        // A worker thread asked to stop (the program is ending) gives up its transfer promptly.
        m_stopPollTimer.setInterval(C_INTERRUPT_POLL_MS);
        // Interruption is checked first; isCancelled is asked only when set, after pending events
        // run so a Cancel button can be clicked.
        QObject::connect(&m_stopPollTimer, &QTimer::timeout, [this] {
            bool stop = QThread::currentThread()->isInterruptionRequested();
            if (!stop && isCancelled) {
                QCoreApplication::processEvents();
                stop = isCancelled();
            }
            // When m_failed is already set, an abort is in progress and its error message is kept.
            if (!stop || m_failed) return;
            m_blockErr = msgCancelled();
            abortWith();
        });
    }

    // Called once the final response's headers arrived with a 2xx code; false aborts (err set).
    std::function<bool(QNetworkReply*)> onHeaders;
    // Called for each block of the final 2xx response; false aborts (err set).
    std::function<bool(const QByteArray&)> onBlock;
    // Asked periodically; true cancels the transfer.
    std::function<bool()> isCancelled;

    // Runs the whole exchange. Fills status and err; true when a 2xx body arrived completely.
    bool run(int& status, QString& err) {
        status = 0;
        // Surrounding spaces are dropped; anything but http/https with a host fails before any
        // request.
        QUrl url(m_address.trimmed());
        if (!url.isValid() || !isHttpScheme(url) || url.host().isEmpty()) {
            err = msgOpenFailed(m_address);
            return false;
        }
        // The host of the first address is the only one that ever receives the Authorization
        // header.
        m_originHost = url.host();
        for (int hop = 0;; ++hop) {
            // Checked between hops as well, since the poll timer only runs inside fetchOnce.
            if (QThread::currentThread()->isInterruptionRequested()) {
                err = msgCancelled();
                return false;
            }
            const int outcome = fetchOnce(url, status, err);
            // kDone and kFailed end the walk; only kRedirect continues.
            if (outcome != kRedirect) return outcome == kDone;
            const QUrl next = url.resolved(m_location);
            // Follow only to http(s), never from https down to http, and not forever.
            const bool downgrade = url.scheme().toLower() == QLatin1String("https") &&
                                   next.scheme().toLower() != QLatin1String("https");
            // A refused redirect reports the 3xx code through StatusOk, e.g. "HTTP 302".
            if (hop >= C_MAX_REDIRECTS || !next.isValid() || !isHttpScheme(next) || next.host().isEmpty() ||
                downgrade) {
                StatusOk(status, err);
                return false;
            }
            url = next;
        }
    }

private:
    enum { kDone, kFailed, kRedirect };

    QNetworkRequest buildRequest(const QUrl& url) const {
        QNetworkRequest req(url);
        req.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(C_OV_HTTP_USER_AGENT));
        // No cache is read or written, so each hop goes to the network.
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        req.setRawHeader("Cache-Control", "no-cache");
        req.setRawHeader("Pragma", "no-cache");
        // Bytes exactly as served: a downloaded installer is checked by its digest.
        req.setRawHeader("Accept-Encoding", "identity");
        // Credentials travel only encrypted and only to the host they were given for.
        if (!m_auth.isEmpty() && url.scheme().toLower() == QLatin1String("https") &&
            url.host().compare(m_originHost, Qt::CaseInsensitive) == 0)
            req.setRawHeader("Authorization", m_auth);
        // Built per request so CAs set between transfers take effect; peer verification is forced
        // on.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        {
            QMutexLocker lock(&gCaMutex);
            if (!gExtraCa.isEmpty()) ssl.addCaCertificates(gExtraCa);
        }
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        req.setSslConfiguration(ssl);
        return req;
    }

    // All per-hop flags are reset, since one transfer object serves every hop of a redirect chain.
    int fetchOnce(const QUrl& url, int& status, QString& err) {
        m_failed = false;
        m_timedOut = false;
        m_headersSeen = false;
        m_inCallback = false;
        m_final = false;
        m_blockErr.clear();
        QEventLoop loop;
        m_reply = m_nam.get(buildRequest(url));
        // The reply is released with deleteLater on every return path, as its signals may still be
        // queued.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> guard(
            m_reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
        QNetworkReply* reply = m_reply;
        // Covers the time until requestSent; armReceive then swaps it for the receive timer.
        m_connectTimer.start(static_cast<int>(m_connectMs));
        // The stop poll runs only when a cancel callback exists or on a non-main thread, where
        // interruption can be requested.
        if (isCancelled || (QCoreApplication::instance() &&
                            QThread::currentThread() != QCoreApplication::instance()->thread()))
            m_stopPollTimer.start();
        QObject::connect(reply, &QNetworkReply::requestSent, [this] { armReceive(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, [this] { headers(); });
        QObject::connect(reply, &QNetworkReply::readyRead, [this] { readBlocks(false); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that already finished needs no loop; user input is kept out while waiting.
        if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_connectTimer.stop();
        m_receiveTimer.stop();
        m_stopPollTimer.stop();

        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Message choice: a callback's own text first, then "interrupted" when headers were seen,
        // else "could not open".
        if (m_failed) { // our own abort: cancel, time-out or a refused block
            err = !m_blockErr.isEmpty() ? m_blockErr
                                        : (m_headersSeen ? msgInterrupted() : msgOpenFailed(m_address));
            return kFailed;
        }
        // A 3xx without a usable target falls through and fails as an HTTP code.
        if (status >= 300 && status < 400) {
            const QVariant loc = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
            if (loc.isValid() && !loc.toUrl().isEmpty()) {
                m_location = loc.toUrl();
                return kRedirect;
            }
        }
        if (status == 0) {
            err = reply->error() != QNetworkReply::NoError
                      ? msgOpenFailed(m_address)
                      : QStringLiteral("Sin codigo HTTP (fallo de red o respuesta no HTTP)");
            return kFailed;
        }
        if (!StatusOk(status, err)) return kFailed;
        // Headers not yet handled (metaDataChanged missed) are handled now, then the remaining
        // body is drained.
        if (!m_headersSeen) headers();
        if (m_failed) {
            err = m_blockErr;
            return kFailed;
        }
        readBlocks(true);
        if (m_failed) {
            err = m_blockErr.isEmpty() ? msgInterrupted() : m_blockErr;
            return kFailed;
        }
        // A body cut short (connection lost, length not reached) is a failure, not a short success.
        if (reply->error() != QNetworkReply::NoError || (m_total > 0 && m_received != m_total)) {
            err = msgInterrupted();
            return kFailed;
        }
        err.clear();
        return kDone;
    }

    // Every header or data event restarts the receive timer, so it limits idle time between data,
    // not the whole download.
    void armReceive() {
        m_connectTimer.stop();
        m_receiveTimer.start(static_cast<int>(m_receiveMs));
    }

    // The callbacks may process events (a progress window does): a readyRead delivered meanwhile must
    // not start a second reader; the running one picks the new data up.
    void headers() {
        // Runs once per hop; when the status attribute is not there yet it returns and waits for a
        // later signal.
        if (m_headersSeen || !m_reply || m_inCallback) return;
        const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) return;
        m_headersSeen = true;
        armReceive();
        const int status = code.toInt();
        // Only a 2xx response reaches the callbacks; other bodies are discarded by readBlocks.
        m_final = status >= 200 && status < 300;
        if (!m_final) return;
        // The length and counter reset per final response, feeding the callbacks' size checks.
        m_total = QueryContentLength(m_reply);
        m_received = 0;
        if (onHeaders) {
            m_inCallback = true;
            const bool go = onHeaders(m_reply);
            m_inCallback = false;
            if (!go) abortWith();
        }
        readBlocks(false);
    }

    // Reads in C_OV_HTTP_BLOCK pieces; m_received grows before onBlock runs, so a callback sees
    // the count including its block.
    void readBlocks(bool atEnd) {
        if (!m_reply || m_failed || m_inCallback) return;
        if (!m_headersSeen) headers();
        if (m_failed) return;
        if (!m_final) {
            m_reply->readAll(); // body of a redirect or an error page: not ours to keep
            return;
        }
        armReceive();
        m_inCallback = true;
        // m_inCallback stays set for the whole loop, so a readyRead delivered while a callback
        // processes events returns at once and this loop picks up the new data.
        while (m_reply && m_reply->bytesAvailable() > 0 && !m_failed) {
            const QByteArray block = m_reply->read(C_OV_HTTP_BLOCK);
            if (block.isEmpty()) break;
            m_received += block.size();
            if (onBlock && !onBlock(block)) abortWith();
        }
        m_inCallback = false;
        Q_UNUSED(atEnd);
    }

    // m_failed is set before abort(), so the finished path in fetchOnce reports this as a failure.
    void abortWith() {
        m_failed = true;
        if (m_reply && !m_reply->isFinished()) m_reply->abort();
    }

    void timeOut() {
        m_timedOut = true;
        abortWith();
    }

public:
    // Public so the entry points' callbacks can set the error text and read the sizes.
    QString m_blockErr;
    qint64 m_total = 0;
    qint64 m_received = 0;

private:
    QString m_address;
    QByteArray m_auth;
    quint32 m_connectMs;
    quint32 m_receiveMs;
    QString m_originHost;
    QNetworkAccessManager m_nam;
    QTimer m_connectTimer;
    QTimer m_receiveTimer;
    QTimer m_stopPollTimer;
    QPointer<QNetworkReply> m_reply;
    QUrl m_location;
    bool m_failed = false;
    bool m_timedOut = false;
    bool m_headersSeen = false;
    bool m_final = false;
    bool m_inCallback = false;
};

} // namespace

// Example: user "u", password "p" give "Basic dTpw" (Base64 of "u:p"); an empty password still
// sends credentials.
QByteArray BuildBasicAuthHeader(const QString& user, const QString& password) {
    if (user.trimmed().isEmpty()) return {};
    return QByteArray("Basic ") + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// The bounds are inclusive: 200 and 299 pass, 300 fails as "HTTP 300".
bool StatusOk(int code, QString& err) {
    if (code >= 200 && code <= 299) {
        err.clear();
        return true;
    }
    if (code == 0)
        err = QStringLiteral("Sin codigo HTTP (fallo de red o respuesta no HTTP)");
    else
        err = QStringLiteral("HTTP %1").arg(code);
    return false;
}

void OvHttpSetExtraCaCertificates(const QList<QSslCertificate>& certificates) {
    QMutexLocker lock(&gCaMutex);
    gExtraCa = certificates;
}

// The outputs are cleared first, so a failure never leaves a previous call's text behind.
bool OvHttpGetText(const QString& address, QString& text, int& statusCode, QString& err, const QString& user,
                   const QString& password, quint32 connectTimeoutMs, quint32 receiveTimeoutMs) {
    text.clear();
    statusCode = 0;
    err.clear();
    QByteArray body;
    TOvHttpTransfer t(address, user, password, connectTimeoutMs, receiveTimeoutMs);
    // Each 2xx response starts an empty body.
    t.onHeaders = [&](QNetworkReply*) {
        body.clear();
        return true;
    };
    t.onBlock = [&](const QByteArray& block) {
        // Checked before appending, so the body never exceeds C_OV_HTTP_MAX_TEXT; a block that
        // would cross it aborts the transfer.
        if (body.size() + block.size() > C_OV_HTTP_MAX_TEXT) {
            t.m_blockErr = QStringLiteral("Respuesta demasiado grande.");
            return false;
        }
        body += block;
        return true;
    };
    if (!t.run(statusCode, err)) return false;
    // The bytes are decoded as UTF-8 only once the whole body arrived.
    text = QString::fromUtf8(body);
    return true;
}

bool OvHttpGetFile(const QString& address, const QString& destPath, int& statusCode, QString& err,
                   const TOvHttpProgressEvent& progress, const QString& user, const QString& password,
                   quint32 connectTimeoutMs, quint32 receiveTimeoutMs,
                   const std::function<bool()>& isCancelled, qint64 maxBytes) {
    statusCode = 0;
    err.clear();
    const QFileInfo info(destPath);
    // Cleared so that a failure of mkpath reports its own errno; when none was set (e.g. an empty
    // path), ENOENT is reported.
    errno = 0;
    if (destPath.trimmed().isEmpty() || !QDir().mkpath(info.absolutePath())) {
        err = FileErrorText(OV_TR("No se puede crear el fichero %1: %2"), destPath,
                            FileErrorReason(errno ? errno : ENOENT));
        return false;
    }
    // Created only in the 2xx headers callback, so redirects and error pages never touch destPath.
    std::unique_ptr<TAtomicFile> file;
    TOvHttpTransfer t(address, user, password, connectTimeoutMs, receiveTimeoutMs);
    t.isCancelled = isCancelled;
    t.onHeaders = [&](QNetworkReply*) {
        // Refused before a byte is written: a body larger than the limit is announced.
        if (t.m_total > maxBytes) {
            t.m_blockErr = msgTooLarge();
            return false;
        }
        bool cancel = false;
        // An initial progress of 0 bytes lets the caller cancel before any file is created.
        if (progress) progress(0, t.m_total, cancel);
        if (cancel) {
            t.m_blockErr = msgCancelled();
            return false;
        }
        file = std::make_unique<TAtomicFile>(destPath);
        if (!file->Open()) {
            t.m_blockErr = file->Error();
            file.reset();
            return false;
        }
        return true;
    };
    t.onBlock = [&](const QByteArray& block) {
        // An endless body (or one longer than it said) must not fill the disk.
        if (t.m_received > maxBytes) {
            t.m_blockErr = msgTooLarge();
            return false;
        }
        // Example: Content-Length 100 and blocks totalling 120 refuse the block that crosses 100,
        // leaving it unwritten.
        if (t.m_total > 0 && t.m_received > t.m_total) {
            t.m_blockErr = msgInterrupted();
            return false;
        }
        if (!file->Write(block.constData(), block.size())) {
            t.m_blockErr = file->Error();
            return false;
        }
        bool cancel = false;
        if (progress) progress(t.m_received, t.m_total, cancel);
        if (cancel) {
            t.m_blockErr = msgCancelled();
            return false;
        }
        return true;
    };
    const bool ok = t.run(statusCode, err);
    if (!ok) {
        // Any partial file is discarded, leaving what was at destPath before.
        if (file) file->Cancel();
        return false;
    }
    if (!file) { // a body that never reached its headers' callback
        err = msgInterrupted();
        return false;
    }
    // Only Commit makes the downloaded file appear at destPath; its failure keeps the file's own
    // message.
    if (!file->Commit()) {
        err = file->Error();
        return false;
    }
    return true;
}
