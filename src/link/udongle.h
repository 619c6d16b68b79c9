#pragma once
// The Zandor dongle on its USB serial port: finding the port, the dongle's "PROV1" line protocol and
// the query of its address, board identifier, firmware and certificate state. Nothing here writes to
// the dongle's memory.
//
// The protocol: the PC sends a command line ("PROV1 MAC", "PROV1 INFO") ended by LF; the dongle may
// print anything (a banner with "Ready." or "Zandor firmware", debug output) and answers with one line
// beginning "OK " or "ERR ". Lines end at LF, so a reply that reaches the port in pieces is read whole;
// CRs are dropped, and a line longer than any reply is noise. Some firmwares end their reply with CR
// alone, or with nothing: the unfinished last line counts too, once the port has been quiet for
// C_PROV1_LAST_LINE_QUIET_MS or when the reply's wait ends.
//
// The query runs on the worker thread of the busy window (RunIndeterminateWait). The worker owns every
// object it touches (the port, the client, its result); the GUI thread reads the result only after the
// work has ended.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QSerialPort;
class QWidget;

// ---- Ports -------------------------------------------------------------------------------------

// USB vendor identifier of the dongle's chip.
inline constexpr quint16 C_DONGLE_USB_VENDOR = 0x303A;
inline constexpr qint32 C_DONGLE_BAUD = 115200;

struct TComPortInfo {
    QString Name;         // what the serial port is opened by: "COM5", "ttyACM0", "/dev/pts/3"
    quint16 VendorId = 0; // USB vendor identifier, when the port has one
    bool HasVendorId = false;
};
using TComPortList = QList<TComPortInfo>;

// The serial ports of the machine, sorted by their number (COM3 before COM12).
TComPortList ListComPorts();
// Sorts by name without regard to letter case, the trailing number compared as a number.
void SortComPorts(TComPortList& ports);
// Empty list: empty text; one port: that port; otherwise the first port of the dongle's vendor,
// else the first port.
QString PreferEspComPort(const TComPortList& ports);

// ---- Serial client -------------------------------------------------------------------------------

// Every wait of a PROV1 conversation, in milliseconds.
struct TProv1Timeouts {
    int SettleMs = 200;   // after opening, before both buffers are purged
    int BannerMs = 8000;  // the dongle's banner (not required)
    int CommandMs = 8000; // a command's reply line
    int WriteMs = 3000;   // a command leaving the port
    int ReadRoundMs = 80; // one read round while a reply is awaited
    int PollMs = 40;      // longest single wait on the port, so that a cancellation is seen soon
};

// Longest line kept while a reply is awaited; a longer one is noise and dropped up to its LF.
inline constexpr int C_PROV1_MAX_LINE = 1024;
// Most bytes one read gathers before it hands them over.
inline constexpr int C_PROV1_READ_CAP = 64 * 1024;
// Quiet time after which an unfinished last line counts as complete.
inline constexpr int C_PROV1_LAST_LINE_QUIET_MS = 150;

// Assembles lines from the bytes of the port: every CR dropped, lines cut at LF, each trimmed of
// blanks and control characters. Lines longer than C_PROV1_MAX_LINE bytes are dropped whole.
class TProv1LineBuffer {
public:
    void Append(const QByteArray& bytes);
    // The next complete line; false when none is complete yet.
    bool NextLine(QString& line);
    // The unfinished last line (bytes after the last LF), trimmed, and takes it out of the buffer;
    // false when there is none (or it is an overlong line being dropped).
    bool TakeUnfinished(QString& line);
    void Clear();

private:
    QList<QByteArray> FLines;
    QByteArray FPending;
    bool FDropping = false;
};

// A reply line begins "OK " or "ERR " (case-sensitive, the blank included).
bool IsProv1ReplyLine(const QString& line);
// "OK MAC " + the address; the address is the trimmed rest and must not be empty.
bool ParseMacFromOk(const QString& line, QString& mac);
// "OK INFO " + blank-separated key=value items (aid, cert, valid, fw; keys in any letter case, any
// order, the last of a key wins). The outputs are cleared first; true when aid has 32 characters.
bool ParseInfoFromOk(const QString& line, QString& aid, qint32& certPresent, qint32& certValid,
                     QString& firmware);

// The message for a port that would not open: "No se pudo abrir %s (err %d)" (translated) with the
// code of the failure, followed by the reason in plain words when the code tells one (no permission:
// on Linux, the group that owns the device, ownerGroup, or "dialout" when not known). A port that is
// not there (not found, or its device gone) gets DongleGoneError instead.
QString DonglePortOpenError(const QString& portName, int serialPortError, const QString& ownerGroup = {});
// The dongle was unplugged or its port no longer exists (translated): for an open, and for a read or
// a write that failed because the device went away.
QString DongleGoneError(const QString& portName);

// One PROV1 conversation over a serial port (any port name QSerialPort opens, a pseudo-terminal
// included). Every operation returns its failure in LastError.
class TProv1Client {
public:
    using TLogProc = std::function<void(const QString&)>;
    using TCancelCheck = std::function<bool()>;

    explicit TProv1Client(const TProv1Timeouts& timeouts = {});
    ~TProv1Client();
    TProv1Client(const TProv1Client&) = delete;
    TProv1Client& operator=(const TProv1Client&) = delete;

    // Opens the port at the baud rate with 8N1, no flow control, DTR and RTS on; waits SettleMs and
    // purges both buffers.
    bool Connect(const QString& portName, qint32 baud);
    void Disconnect();
    bool Connected() const { return FConnected; }
    QString LastError() const { return FLastError; }
    const TProv1Timeouts& Timeouts() const { return FTimeouts; }

    // Optional: receives the opened port, each command sent and reply received, time-outs.
    TLogProc OnLog;
    // Optional: polled during every wait; true ends the wait with "Cancelado".
    TCancelCheck OnCancelCheck;

    // Writes the text's UTF-8 bytes; true only when all of them left within WriteMs.
    bool WriteStr(const QString& text);
    // Reads until the bytes read contain "OK ", "ERR ", "Ready." or "Zandor firmware", the time-out
    // passes, C_PROV1_READ_CAP bytes came, the port fails or the wait is cancelled.
    QByteArray ReadAvailable(int timeoutMs);
    // Waits for the banner; true when it was seen.
    bool WaitReady(int timeoutMs);
    // Purges the receive buffer, sends the command + LF and returns the first reply line, or empty
    // (LastError then says why: time-out, cancellation, a failed write or read).
    QString SendCommand(const QString& command, int timeoutMs);
    bool CmdMac(QString& mac);
    bool CmdInfo(QString& rawLine, QString& aid, qint32& certPresent, qint32& certValid, QString& firmware);

private:
    bool Cancelled();
    void Log(const QString& text);
    void Purge(bool transmitToo);
    // A read or write failed: the port is not used again, and every later operation fails with
    // the reason (the dongle gone, or the failed operation).
    void PortFailed(bool writing);

    TProv1Timeouts FTimeouts;
    std::unique_ptr<QSerialPort> FPort;
    QString FPortName;
    bool FConnected = false;
    bool FPortFailed = false;
    QString FPortFailure;
    QString FLastError;
};

// ---- Probe ---------------------------------------------------------------------------------------

struct TDongleProbeResult {
    bool Ok = false;
    QString Port;
    QString Mac;
    QString ArduinoId;
    QString Firmware;
    qint32 CertPresent = 0;
    qint32 CertValid = 0;
    QString ErrMsg;
};

// Where a probe finds its ports and how long it waits. The program runs with the defaults; tests and
// the bench put a pseudo-terminal in the port list and shorten the waits.
struct TDongleProbeEnv {
    std::function<TComPortList()> ListPorts; // null: ListComPorts
    TProv1Timeouts Timeouts;
};
void SetDongleProbeEnv(const TDongleProbeEnv& env);
TDongleProbeEnv DongleProbeEnv();
void ResetDongleProbeEnv();

// The work of one query, run on the worker thread. It owns its environment and result; Done() turns
// true (with release order) when the result is final.
class TFwFieldWorker {
public:
    explicit TFwFieldWorker(TDongleProbeEnv env, TProv1Client::TCancelCheck cancelCheck = {});
    // Lists the ports, opens the preferred one, waits for the banner, asks MAC and INFO. Never throws.
    void DoProbeWork();
    bool Done() const { return FDone.load(std::memory_order_acquire); }
    // Valid once Done().
    const TDongleProbeResult& Result() const { return FResult; }

private:
    void Probe();
    TDongleProbeEnv FEnv;
    TProv1Client::TCancelCheck FCancelCheck;
    TDongleProbeResult FResult;
    std::atomic<bool> FDone{false};
};

// Queries the dongle behind the cancellable busy window "Dispositivo ZANDOR" (owned by owner, else the
// active window). A cancelled query gives ErrMsg "Cancelado". Returns out.Ok.
bool ProbeDongleFirmware(TDongleProbeResult& out, QWidget* owner = nullptr);
