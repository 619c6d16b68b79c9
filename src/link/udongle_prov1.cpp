// The PROV1 client: one serial conversation in blocking mode (it runs on a worker thread, where
// QSerialPort's wait calls need no event loop), its line assembly and its reply parsers.
#include "link/udongle.h"

#include "base/ovlang.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <algorithm>

namespace {

const QString kCancelled = QStringLiteral("Cancelado");
const QString kWriteFailed = QStringLiteral("WriteFile falló");
const QString kReadFailed = QStringLiteral("ReadFile falló");
const QString kSetupFailed = QStringLiteral("SetCommState falló");

// Blanks and control characters off both ends (what the dongle pads its lines with).
QString trimCtl(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a).unicode() <= 0x20)
        ++a;
    while (b > a && s.at(b - 1).unicode() <= 0x20)
        --b;
    return s.mid(a, b - a);
}

bool containsAny(const QByteArray& hay, qsizetype from, std::initializer_list<const char*> needles) {
    for (const char* n : needles)
        if (hay.indexOf(n, from) >= 0) return true;
    return false;
}

// Longest marker minus one: where a marker split over two reads can start.
constexpr qsizetype kMarkerOverlap = 15;

bool hasBanner(const QByteArray& bytes, qsizetype from = 0) {
    return containsAny(bytes, from, {"Ready.", "Zandor firmware"});
}

bool hasAnyMarker(const QByteArray& bytes, qsizetype from) {
    return containsAny(bytes, from, {"OK ", "ERR ", "Ready.", "Zandor firmware"});
}

// A wait that ended without data because the device failed (unplugged, hung up), not by time-out.
bool portBroken(const QSerialPort& p) {
    const QSerialPort::SerialPortError e = p.error();
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

// Errors that mean the device is not there: never found, or gone from the system.
bool goneError(int serialPortError) {
    return serialPortError == QSerialPort::DeviceNotFoundError ||
           serialPortError == QSerialPort::ResourceError;
}

// The port's device node: a path as given, else under /dev. Empty where ports are no files.
QString portNode(const QString& portName) {
#ifdef Q_OS_UNIX
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
#else
    Q_UNUSED(portName);
    return {};
#endif
}

// The device went away: the port says so, or its node (or the link to it) has disappeared, which
// is how an unplugged USB port or a closed pseudo-terminal shows on Linux.
bool portGone(const QSerialPort& p, const QString& portName) {
    if (goneError(p.error())) return true;
    const QString node = portNode(portName);
    return !node.isEmpty() && !QFileInfo::exists(node);
}

qint32 int32Or0(const QString& s) {
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace

// ---- Line assembly ------------------------------------------------------------------------------

void TProv1LineBuffer::Append(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (c == '\r') continue;
        if (c == '\n') {
            if (!FDropping) FLines.append(FPending);
            FPending.clear();
            FDropping = false;
            continue;
        }
        if (FDropping) continue;
        FPending.append(c);
        if (FPending.size() > C_PROV1_MAX_LINE) {
            FPending.clear();
            FDropping = true;
        }
    }
}

bool TProv1LineBuffer::TakeUnfinished(QString& line) {
    if (FDropping || FPending.isEmpty()) return false;
    line = trimCtl(QString::fromUtf8(FPending));
    FPending.clear();
    return true;
}

bool TProv1LineBuffer::NextLine(QString& line) {
    if (FLines.isEmpty()) return false;
    line = trimCtl(QString::fromUtf8(FLines.takeFirst()));
    return true;
}

void TProv1LineBuffer::Clear() {
    FLines.clear();
    FPending.clear();
    FDropping = false;
}

// ---- Replies --------------------------------------------------------------------------------------

bool IsProv1ReplyLine(const QString& line) {
    return line.startsWith(QLatin1String("OK ")) || line.startsWith(QLatin1String("ERR "));
}

bool ParseMacFromOk(const QString& line, QString& mac) {
    mac.clear();
    if (!line.startsWith(QLatin1String("OK MAC "))) return false;
    mac = trimCtl(line.mid(7));
    return !mac.isEmpty();
}

bool ParseInfoFromOk(const QString& line, QString& aid, qint32& certPresent, qint32& certValid,
                     QString& firmware) {
    aid.clear();
    firmware.clear();
    certPresent = 0;
    certValid = 0;
    if (!line.startsWith(QLatin1String("OK INFO "))) return false;
    const QStringList items = trimCtl(line.mid(8)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = item.left(eq).toLower();
        const QString value = item.mid(eq + 1);
        if (key == QLatin1String("aid"))
            aid = value;
        else if (key == QLatin1String("fw"))
            firmware = value;
        else if (key == QLatin1String("cert"))
            certPresent = int32Or0(value);
        else if (key == QLatin1String("valid"))
            certValid = int32Or0(value);
    }
    return aid.size() == 32;
}

// ---- Messages -------------------------------------------------------------------------------------

QString DonglePortOpenError(const QString& portName, int serialPortError, const QString& ownerGroup) {
    if (goneError(serialPortError)) return DongleGoneError(portName);
    const QString base = FormatTR(QStringLiteral("No se pudo abrir %s (err %d)"), portName, serialPortError);
    if (serialPortError != QSerialPort::PermissionError) return base;
    QString msg = FormatTR(QStringLiteral("%s: este usuario no tiene permiso para abrir el puerto."), base);
#ifdef Q_OS_LINUX
    const QString group = ownerGroup.trimmed().isEmpty() ? QStringLiteral("dialout") : ownerGroup.trimmed();
    msg +=
        QLatin1Char(' ') +
        FormatTR(QStringLiteral("En Linux, el usuario debe pertenecer al grupo %s, propietario del puerto, y "
                                "volver a iniciar la sesión."),
                 group);
#else
    Q_UNUSED(ownerGroup);
#endif
    return msg;
}

QString DongleGoneError(const QString& portName) {
    return FormatTR(QStringLiteral("El dongle Zandor se ha desconectado o el puerto %s ya no existe."),
                    portName);
}

// ---- Client ---------------------------------------------------------------------------------------

TProv1Client::TProv1Client(const TProv1Timeouts& timeouts) : FTimeouts(timeouts) {}

TProv1Client::~TProv1Client() {
    Disconnect();
}

void TProv1Client::Log(const QString& text) {
    if (OnLog) OnLog(text);
}

bool TProv1Client::Cancelled() {
    if (!OnCancelCheck || !OnCancelCheck()) return false;
    FLastError = kCancelled;
    return true;
}

bool TProv1Client::Connect(const QString& portName, qint32 baud) {
    Disconnect();
    FLastError.clear();
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(portName);
    if (!port->open(QIODevice::ReadWrite)) {
        // The device node's group is the one an administrator adds the user to.
        const QString group = QFileInfo(QSerialPortInfo(*port).systemLocation()).group();
        FLastError = DonglePortOpenError(portName, static_cast<int>(port->error()), group);
        Log(FLastError);
        return false;
    }
    const bool configured = port->setBaudRate(baud) && port->setDataBits(QSerialPort::Data8) &&
                            port->setParity(QSerialPort::NoParity) &&
                            port->setStopBits(QSerialPort::OneStop) &&
                            port->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        FLastError = kSetupFailed;
        Log(FLastError);
        port->close();
        return false;
    }
    // Pseudo-terminals and some adapters have no modem lines; their refusal does not matter.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    port->clearError();
    // A port that floods the line cannot make the buffer grow without bound.
    port->setReadBufferSize(C_PROV1_READ_CAP);
    FPort = std::move(port);
    FPortName = portName;
    FPortFailed = false;
    FPortFailure.clear();
    QThread::msleep(static_cast<unsigned long>(std::max(0, FTimeouts.SettleMs)));
    Purge(true);
    FConnected = true;
    Log(QStringLiteral("open ") + portName);
    return true;
}

void TProv1Client::Disconnect() {
    if (FPort) {
        if (FPort->isOpen()) FPort->close();
        FPort.reset();
    }
    FConnected = false;
}

void TProv1Client::PortFailed(bool writing) {
    FPortFailed = true;
    FPortFailure =
        portGone(*FPort, FPortName) ? DongleGoneError(FPortName) : (writing ? kWriteFailed : kReadFailed);
}

void TProv1Client::Purge(bool transmitToo) {
    if (!FPort) return;
    FPort->clear(transmitToo ? QSerialPort::AllDirections : QSerialPort::Input);
    FPort->clearError();
}

bool TProv1Client::WriteStr(const QString& text) {
    const auto fail = [this] {
        FLastError = FPortFailed ? FPortFailure : kWriteFailed;
        Log(FLastError);
        return false;
    };
    if (!FConnected || FPortFailed) return fail();
    const QByteArray bytes = text.toUtf8();
    FPort->clearError();
    if (FPort->write(bytes) != bytes.size()) {
        PortFailed(true);
        return fail();
    }
    QElapsedTimer t;
    t.start();
    while (FPort->bytesToWrite() > 0) {
        const qint64 left = FTimeouts.WriteMs - t.elapsed();
        if (left <= 0) return fail();
        FPort->clearError();
        if (!FPort->waitForBytesWritten(static_cast<int>(std::min<qint64>(left, FTimeouts.PollMs))) &&
            portBroken(*FPort)) {
            PortFailed(true);
            return fail();
        }
    }
    return true;
}

QByteArray TProv1Client::ReadAvailable(int timeoutMs) {
    QByteArray out;
    if (!FConnected || FPortFailed) return out;
    QElapsedTimer t;
    t.start();
    while (!Cancelled()) {
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0) break;
        if (FPort->bytesAvailable() <= 0) {
            FPort->clearError();
            if (!FPort->waitForReadyRead(static_cast<int>(std::min<qint64>(left, FTimeouts.PollMs))) &&
                portBroken(*FPort)) {
                PortFailed(false);
                FLastError = FPortFailure;
                Log(FLastError);
                break;
            }
            continue;
        }
        const qsizetype before = out.size();
        out += FPort->read(std::min<qint64>(512, C_PROV1_READ_CAP - out.size()));
        if (hasAnyMarker(out, std::max<qsizetype>(0, before - kMarkerOverlap)) ||
            out.size() >= C_PROV1_READ_CAP)
            break;
    }
    return out;
}

bool TProv1Client::WaitReady(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QByteArray tail;
    for (;;) {
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0 || FPortFailed || !FConnected) return false;
        tail += ReadAvailable(static_cast<int>(left));
        if (hasBanner(tail)) {
            Log(QStringLiteral("banner"));
            return true;
        }
        if (FPortFailed || Cancelled()) return false;
        tail = tail.right(kMarkerOverlap);
    }
}

QString TProv1Client::SendCommand(const QString& command, int timeoutMs) {
    FLastError.clear();
    Purge(false);
    Log(QStringLiteral("> ") + command);
    if (!WriteStr(command + QLatin1Char('\n'))) return {};
    TProv1LineBuffer lines;
    const auto reply = [this](const QString& line) {
        Log(QStringLiteral("< ") + line);
        return line;
    };
    QElapsedTimer t, quiet;
    t.start();
    quiet.start();
    for (;;) {
        if (Cancelled()) return {};
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0) break;
        const QByteArray bytes =
            ReadAvailable(static_cast<int>(std::min<qint64>(left, FTimeouts.ReadRoundMs)));
        if (!bytes.isEmpty()) quiet.restart();
        lines.Append(bytes);
        if (FPortFailed) return {};
        QString line;
        while (lines.NextLine(line))
            if (IsProv1ReplyLine(line)) return reply(line);
        // A last line without its LF counts once the dongle has gone quiet.
        if (quiet.elapsed() >= C_PROV1_LAST_LINE_QUIET_MS && lines.TakeUnfinished(line) &&
            IsProv1ReplyLine(line))
            return reply(line);
    }
    // The wait is over: an unfinished last line still counts.
    QString last;
    if (lines.TakeUnfinished(last) && IsProv1ReplyLine(last)) return reply(last);
    // Translated here, as the other messages of the client: a whole text with the command in it is
    // in no catalogue. The command stays as the protocol writes it.
    FLastError = TranslateTR(QStringLiteral("Timeout PROV1: ")) + command;
    Log(FLastError);
    return {};
}

bool TProv1Client::CmdMac(QString& mac) {
    mac.clear();
    const QString line = SendCommand(QStringLiteral("PROV1 MAC"), FTimeouts.CommandMs);
    // No reply line at all: the transport's message (time-out, cancellation, failed write or read).
    if (line.isEmpty()) return false;
    if (ParseMacFromOk(line, mac)) return true;
    FLastError = QStringLiteral("PROV1 MAC: ") + line;
    return false;
}

bool TProv1Client::CmdInfo(QString& rawLine, QString& aid, qint32& certPresent, qint32& certValid,
                           QString& firmware) {
    rawLine = SendCommand(QStringLiteral("PROV1 INFO"), FTimeouts.CommandMs);
    if (rawLine.isEmpty()) {
        ParseInfoFromOk(QString(), aid, certPresent, certValid, firmware);
        return false;
    }
    if (ParseInfoFromOk(rawLine, aid, certPresent, certValid, firmware)) return true;
    FLastError = QStringLiteral("PROV1 INFO: ") + rawLine;
    return false;
}
