#pragma once
// HTTP(S) GET of one resource: a small text, or a file streamed to disk with progress and cancel.
// Both calls block the calling thread (running a local event loop), bypass every cache, use the
// system's proxy settings and keep TLS certificate checks on. On a worker thread whose interruption
// was requested (QThread::requestInterruption) a transfer ends at once with "Descarga cancelada".
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>

// Progress of a file download: bytes received so far, total (0 when the server gave no usable
// length); setting cancel stops the transfer.
using TOvHttpProgressEvent = std::function<void(qint64 received, qint64 total, bool& cancel)>;

inline constexpr const char* C_OV_HTTP_USER_AGENT = "OvEltaUpdate/1.0";
inline constexpr int C_OV_HTTP_BLOCK = 8192;
// Time-outs used when a caller passes 0.
inline constexpr quint32 C_OV_HTTP_DEFAULT_CONNECT_MS = 30000;
inline constexpr quint32 C_OV_HTTP_DEFAULT_RECEIVE_MS = 60000;
// Largest text that OvHttpGetText accepts (it is meant for small documents).
inline constexpr qint64 C_OV_HTTP_MAX_TEXT = 16 * 1024 * 1024;
// Largest file that OvHttpGetFile writes: far above any installer, far below a full disk.
inline constexpr qint64 C_OV_HTTP_MAX_FILE = 512LL * 1024 * 1024;

// Fetches address into text (UTF-8). The status output holds the HTTP code that was read (0 when
// none). User and password go as HTTP Basic credentials, only over HTTPS and only to the host of
// the address (never after a redirect to another host).
bool OvHttpGetText(const QString& address, QString& text, int& statusCode, QString& err,
                   const QString& user = {}, const QString& password = {}, quint32 connectTimeoutMs = 0,
                   quint32 receiveTimeoutMs = 0);

// Downloads address into destPath, written atomically: the file appears only when the whole
// body arrived; a failure, a cancel or an interrupted transfer leaves whatever was there before.
// Missing folders of destPath are created first. A file that cannot be created or written (full
// disk, read-only folder) fails with the whole message in the interface language, its path and the
// system's reason included.
// isCancelled, when given, is asked every 50 ms (after pending events were processed, so that a
// Cancel button can be pressed), also while no data arrives; true ends with "Descarga cancelada".
// A body longer than maxBytes (announced or not) fails with "El fichero a descargar es demasiado
// grande." as soon as that is known; nothing beyond an announced Content-Length is written.
bool OvHttpGetFile(const QString& address, const QString& destPath, int& statusCode, QString& err,
                   const TOvHttpProgressEvent& progress = {}, const QString& user = {},
                   const QString& password = {}, quint32 connectTimeoutMs = 0, quint32 receiveTimeoutMs = 0,
                   const std::function<bool()>& isCancelled = {}, qint64 maxBytes = C_OV_HTTP_MAX_FILE);

// "Authorization: Basic ..." value for a user and password; empty when the trimmed user is empty.
QByteArray BuildBasicAuthHeader(const QString& user, const QString& password);

// 200..299 pass; 0 and every other code fail with their message.
bool StatusOk(int code, QString& err);

// Certificate authorities trusted in addition to the system's. Meant for tests that run a local
// HTTPS server with a throwaway CA; the program itself never calls it.
void OvHttpSetExtraCaCertificates(const QList<QSslCertificate>& certificates);
