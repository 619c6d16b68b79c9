// The dongle link: reply parsing, line assembly, port choice, and whole queries against a fake dongle
// on a pseudo-terminal (noise, CR LF, split and overlong lines, errors, silence, a pulled plug).
#include "common/fake_dongle.h"
#include "forms/uprogress.h"
#include "link/udongle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using zmtest::FakeDongle;

namespace {

const QByteArray kAid = "0123456789abcdef0123456789ABCDEF";
const QByteArray kMacReply = "OK MAC AA:BB:CC:DD:EE:FF\r\n";
const QByteArray kInfoReply = "OK INFO aid=" + kAid + " cert=1 valid=1 fw=1.21\r\n";

QString S(const char* s) {
    return QString::fromUtf8(s);
}

QString goneMessage(const QString& port) {
    return S("El dongle Zandor se ha desconectado o el puerto ") + port + S(" ya no existe.");
}

// Waits short enough for a test, long enough for a loaded machine.
TProv1Timeouts quickTimeouts() {
    TProv1Timeouts t;
    t.SettleMs = 20;
    t.BannerMs = 150;
    t.CommandMs = 400;
    t.WriteMs = 500;
    return t;
}

TDongleProbeEnv envFor(const QString& path, const TProv1Timeouts& t = quickTimeouts()) {
    TDongleProbeEnv env;
    env.ListPorts = [path] { return TComPortList{TComPortInfo{path, 0, false}}; };
    env.Timeouts = t;
    return env;
}

TDongleProbeResult probe(const QString& path, const TProv1Timeouts& t = quickTimeouts()) {
    TFwFieldWorker w(envFor(path, t));
    w.DoProbeWork();
    EXPECT_TRUE(w.Done());
    return w.Result();
}

} // namespace

TEST(DongleReplies, InfoItems) {
    const struct {
        const char* line;
        bool ok;
        const char* aid;
        int cert, valid;
        const char* fw;
    } cases[] = {
        // Firmware first, the identifier under an upper-case key, letters in a number: 0.
        {"OK INFO fw=1.19 AID=0123456789abcdef0123456789ABCDEF cert=1 valid=yes", true,
         "0123456789abcdef0123456789ABCDEF", 1, 0, "1.19"},
        {"OK INFO aid=0123456789abcdef0123456789ABCDE cert=1", false, "0123456789abcdef0123456789ABCDE", 1, 0,
         ""},
        {"OK INFO aid=0123456789abcdef0123456789ABCDEF0", false, "0123456789abcdef0123456789ABCDEF0", 0, 0,
         ""},
        // Items without "=" and unknown keys are ignored; the last of a key wins.
        {"OK INFO   noise aid=x  sn=7 Aid=0123456789abcdef0123456789ABCDEF Cert=2 cert=3 VALID=-1 ", true,
         "0123456789abcdef0123456789ABCDEF", 3, -1, ""},
        {"OK INFO", false, "", 0, 0, ""},
        {"OK INFOaid=0123456789abcdef0123456789ABCDEF", false, "", 0, 0, ""},
        {"ok INFO aid=0123456789abcdef0123456789ABCDEF", false, "", 0, 0, ""},
        {"ERR INFO", false, "", 0, 0, ""},
    };
    for (const auto& c : cases) {
        QString a = S("stale"), fw = S("stale");
        qint32 cert = 9, valid = 9;
        EXPECT_EQ(ParseInfoFromOk(S(c.line), a, cert, valid, fw), c.ok) << c.line;
        EXPECT_EQ(a, S(c.aid)) << c.line;
        EXPECT_EQ(cert, c.cert) << c.line;
        EXPECT_EQ(valid, c.valid) << c.line;
        EXPECT_EQ(fw, S(c.fw)) << c.line;
    }
}

TEST(DongleReplies, MacAndReplyLines) {
    QString mac;
    EXPECT_TRUE(ParseMacFromOk(S("OK MAC  AA:BB:CC:DD:EE:FF "), mac));
    EXPECT_EQ(mac, S("AA:BB:CC:DD:EE:FF"));
    for (const char* bad : {"OK MAC ", "OK MAC    ", "OK MACAA:BB", "ERR MAC nope", "OK INFO aid=1"}) {
        EXPECT_FALSE(ParseMacFromOk(S(bad), mac)) << bad;
        EXPECT_TRUE(mac.isEmpty()) << bad;
    }
    for (const char* yes : {"OK ", "OK MAC x", "ERR busy"})
        EXPECT_TRUE(IsProv1ReplyLine(S(yes))) << yes;
    for (const char* no : {"OK", "ERR", "ok x", " OK x", "OKAY", "Ready."})
        EXPECT_FALSE(IsProv1ReplyLine(S(no))) << no;
}

TEST(DongleReplies, LinesAreTakenWhenComplete) {
    TProv1LineBuffer b;
    QString line;
    b.Append("boot\r\n\r\n  OK MAC AA");
    ASSERT_TRUE(b.NextLine(line));
    EXPECT_EQ(line, S("boot"));
    ASSERT_TRUE(b.NextLine(line));
    EXPECT_EQ(line, S(""));
    EXPECT_FALSE(b.NextLine(line)); // the reply has no LF yet
    b.Append(":BB\r");
    b.Append("\n");
    ASSERT_TRUE(b.NextLine(line));
    EXPECT_EQ(line, S("OK MAC AA:BB"));

    // A line longer than any reply is dropped whole, up to its LF; the next line counts again.
    b.Append(QByteArray(C_PROV1_MAX_LINE + 10, 'x'));
    b.Append("OK MAC hidden\nERR late\n");
    ASSERT_TRUE(b.NextLine(line));
    EXPECT_EQ(line, S("ERR late"));
    EXPECT_FALSE(b.NextLine(line));

    // The unfinished last line is handed over on request, once; an overlong one never.
    b.Clear();
    b.Append("boot\nOK MAC AA:BB \r");
    ASSERT_TRUE(b.NextLine(line));
    EXPECT_FALSE(b.NextLine(line));
    ASSERT_TRUE(b.TakeUnfinished(line));
    EXPECT_EQ(line, S("OK MAC AA:BB"));
    EXPECT_FALSE(b.TakeUnfinished(line));
    b.Append(QByteArray(C_PROV1_MAX_LINE + 10, 'x'));
    EXPECT_FALSE(b.TakeUnfinished(line));
    b.Clear();

    // Bytes that are not UTF-8 do no harm.
    b.Append(QByteArray("\xff\xfe\x00OK\n", 6));
    ASSERT_TRUE(b.NextLine(line));
    EXPECT_FALSE(IsProv1ReplyLine(line));
}

TEST(DonglePorts, SortedAndPreferred) {
    TComPortList ports{{S("COM12"), 0x303A, true}, {S("COM3"), 0x1A86, true}, {S("com2"), 0, false}};
    SortComPorts(ports);
    ASSERT_EQ(ports.size(), 3);
    EXPECT_EQ(ports[0].Name, S("com2"));
    EXPECT_EQ(ports[1].Name, S("COM3"));
    EXPECT_EQ(ports[2].Name, S("COM12"));
    EXPECT_EQ(PreferEspComPort(ports), S("COM12"));
    ports[2].VendorId = 0x10C4;
    EXPECT_EQ(PreferEspComPort(ports), S("com2"));
    EXPECT_EQ(PreferEspComPort({{S("ttyUSB0"), 0x10C4, true}}), S("ttyUSB0"));
    EXPECT_EQ(PreferEspComPort({}), QString());

    TComPortList linux{{S("ttyUSB0"), 0, false}, {S("ttyACM10"), 0, false}, {S("ttyACM2"), 0x303A, true}};
    SortComPorts(linux);
    EXPECT_EQ(linux[0].Name, S("ttyACM2"));
    EXPECT_EQ(linux[1].Name, S("ttyACM10"));
    EXPECT_EQ(PreferEspComPort(linux), S("ttyACM2"));
}

TEST(DongleProbe, AnswersOfTheDongle) {
    const QByteArray aid31 = kAid.left(31);
    const struct {
        const char* name;
        FakeDongle::Script banner, mac, info;
        bool ok;
        const char* err;
        const char* firmware;
    } cases[] = {
        {"plain",
         {{0, "Zandor firmware 1.21\r\nReady.\r\n"}},
         {{0, kMacReply}},
         {{0, kInfoReply}},
         true,
         "",
         "1.21"},
        {"no banner, LF only",
         {},
         {{0, "OK MAC AA:BB:CC:DD:EE:FF\n"}},
         {{0, "OK INFO aid=" + kAid + "\n"}},
         true,
         "",
         ""},
        {"debug lines and blanks before the reply",
         {{0, "rst:0x1\r\nboot\r\n"}},
         {{0, "[dbg] MAC?\r\n\r\nOK\r\n   OK MAC AA:BB:CC:DD:EE:FF\r\n"}},
         {{0, "INFO follows\r\n OK INFO aid=" + kAid + " cert=1 valid=0 fw=2.0\r\n"}},
         true,
         "",
         "2.0"},
        // A reply arriving in pieces is read whole: the identifier is cut after 16 characters.
        {"split replies",
         {},
         {{0, "OK MAC AA:BB"}, {60, ":CC:DD:EE:FF\r"}, {30, "\n"}},
         {{0, "OK INFO aid=" + kAid.left(16)}, {60, kAid.mid(16) + " fw=1.3\r\n"}},
         true,
         "",
         "1.3"},
        {"error answer",
         {},
         {{0, "ERR not provisioned\r\n"}},
         {},
         false,
         "PROV1 MAC: ERR not provisioned",
         ""},
        {"info error",
         {},
         {{0, kMacReply}},
         {{0, "ERR INFO busy\r\n"}},
         false,
         "PROV1 INFO: ERR INFO busy",
         ""},
        {"short identifier",
         {},
         {{0, kMacReply}},
         {{0, "OK INFO aid=" + aid31 + " fw=1\r\n"}},
         false,
         "PROV1 INFO: OK INFO aid=0123456789abcdef0123456789ABCDE fw=1",
         ""},
        {"empty address", {}, {{0, "OK MAC   \r\n"}}, {}, false, "PROV1 MAC: OK MAC", ""},
        {"OK without a blank is no reply", {}, {{0, "OK\r\n"}}, {}, false, "Timeout PROV1: PROV1 MAC", ""},
        {"silence", {}, {}, {}, false, "Timeout PROV1: PROV1 MAC", ""},
        {"silent on INFO", {}, {{0, kMacReply}}, {}, false, "Timeout PROV1: PROV1 INFO", ""},
        // An overlong line is noise, even when it hides a reply; the next line counts.
        {"overlong line",
         {{0, QByteArray(100000, '#') + "\r\n"}},
         {{0,
           QByteArray(5000, 'x') + "OK MAC 11:22:33:44:55:66 " + QByteArray(3000, 'y') + "\r\n" + kMacReply}},
         {{0, kInfoReply}},
         true,
         "",
         "1.21"},
        // Firmwares that end their replies with CR alone, or with nothing: the last line counts once
        // the dongle has gone quiet; lines before it still end at LF.
        {"replies ended by CR alone",
         {{0, "Ready.\r\n"}},
         {{0, "[dbg] MAC?\r\nOK MAC AA:BB:CC:DD:EE:FF\r"}},
         {{0, "OK INFO aid=" + kAid + " fw=1.5\r"}},
         true,
         "",
         "1.5"},
        {"replies ended by nothing",
         {},
         {{0, "OK MAC AA:BB"}, {60, ":CC:DD:EE:FF"}},
         {{0, "OK INFO aid=" + kAid.left(20)}, {60, kAid.mid(20)}},
         true,
         "",
         ""},
        {"error without its LF", {}, {{0, "ERR busy"}}, {}, false, "PROV1 MAC: ERR busy", ""},
        {"noise without its LF is no reply",
         {},
         {{0, "booting..."}},
         {},
         false,
         "Timeout PROV1: PROV1 MAC",
         ""},
    };
    for (const auto& c : cases) {
        FakeDongle dongle;
        ASSERT_TRUE(dongle.IsOpen());
        dongle.SetBanner(c.banner);
        dongle.On("PROV1 MAC", c.mac);
        dongle.On("PROV1 INFO", c.info);
        QElapsedTimer t;
        t.start();
        const TDongleProbeResult r = probe(dongle.Path());
        // Never longer than the banner wait and two command waits, with room for a slow machine.
        EXPECT_LT(t.elapsed(), 150 + 2 * 400 + 1500) << c.name;
        EXPECT_EQ(r.Ok, c.ok) << c.name;
        EXPECT_EQ(r.ErrMsg, S(c.err)) << c.name;
        EXPECT_EQ(r.Port, dongle.Path()) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.Mac, S("AA:BB:CC:DD:EE:FF")) << c.name;
            EXPECT_EQ(r.ArduinoId, QString::fromLatin1(kAid)) << c.name;
            EXPECT_EQ(r.Firmware, S(c.firmware)) << c.name;
        }
        // Each command goes out once, as a line.
        const QList<QByteArray> sent = dongle.Commands();
        ASSERT_FALSE(sent.isEmpty()) << c.name;
        EXPECT_EQ(sent.first(), QByteArray("PROV1 MAC")) << c.name;
        if (c.ok) EXPECT_EQ(sent, (QList<QByteArray>{"PROV1 MAC", "PROV1 INFO"})) << c.name;
    }
}

TEST(DongleProbe, CertificateFlagsAsSent) {
    FakeDongle dongle;
    dongle.On("PROV1 MAC", {{0, kMacReply}});
    dongle.On("PROV1 INFO", {{0, "OK INFO cert=1 valid=x fw=1.19 AID=" + kAid + "\r\n"}});
    const TDongleProbeResult r = probe(dongle.Path());
    ASSERT_TRUE(r.Ok) << r.ErrMsg.toStdString();
    EXPECT_EQ(r.CertPresent, 1);
    EXPECT_EQ(r.CertValid, 0);
    EXPECT_EQ(r.Firmware, S("1.19"));
}

TEST(DongleProbe, PortsThatFail) {
    // No port at all: nothing is opened.
    TDongleProbeEnv none;
    none.ListPorts = [] { return TComPortList{}; };
    TFwFieldWorker w0(none);
    w0.DoProbeWork();
    EXPECT_FALSE(w0.Result().Ok);
    EXPECT_EQ(w0.Result().ErrMsg, S("No hay puertos COM. Enchufe el dongle Zandor por USB."));
    EXPECT_TRUE(w0.Result().Port.isEmpty());

    // A port that is gone.
    const TDongleProbeResult gone = probe(S("/dev/zm-no-such-port"));
    EXPECT_FALSE(gone.Ok);
    EXPECT_EQ(gone.ErrMsg, goneMessage(S("/dev/zm-no-such-port")));

    // Pulled out while a command waits for its reply.
    FakeDongle dongle;
    dongle.HangUpOn("PROV1 MAC");
    TProv1Timeouts longWait = quickTimeouts();
    longWait.CommandMs = 8000;
    QElapsedTimer t;
    t.start();
    const TDongleProbeResult pulled = probe(dongle.Path(), longWait);
    EXPECT_FALSE(pulled.Ok);
    EXPECT_EQ(pulled.ErrMsg, goneMessage(dongle.Path()));
    EXPECT_LT(t.elapsed(), 4000); // it does not wait for the time-out

    // Pulled out before a command is sent.
    auto gone2 = std::make_unique<FakeDongle>();
    const QString path2 = gone2->Path();
    TProv1Client client(quickTimeouts());
    ASSERT_TRUE(client.Connect(path2, C_DONGLE_BAUD)) << client.LastError().toStdString();
    gone2.reset();
    QString mac;
    EXPECT_FALSE(client.CmdMac(mac));
    EXPECT_EQ(client.LastError(), goneMessage(path2));
    // The port is not used again: the next command says the same at once.
    EXPECT_FALSE(client.CmdMac(mac));
    EXPECT_EQ(client.LastError(), goneMessage(path2));
}

// The dongle's port is a link to its device, as udev makes one for a USB port: pulling the plug in
// the middle of a query takes both away. That query and the next one say so plainly.
TEST(DongleProbe, UnpluggedDuringAQuery) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString port = dir.filePath(S("ttyACM0"));
    TProv1Timeouts longWait = quickTimeouts();
    longWait.CommandMs = 8000;
    for (const QByteArray& pulledOn : {QByteArray("PROV1 MAC"), QByteArray("PROV1 INFO")}) {
        FakeDongle dongle;
        ASSERT_TRUE(dongle.LinkAt(port));
        dongle.On("PROV1 MAC", {{0, kMacReply}});
        dongle.HangUpOn(pulledOn);
        QElapsedTimer t;
        t.start();
        const TDongleProbeResult during = probe(port, longWait);
        EXPECT_LT(t.elapsed(), 4000) << pulledOn.constData();
        EXPECT_FALSE(during.Ok);
        EXPECT_EQ(during.ErrMsg.toStdString(), goneMessage(port).toStdString()) << pulledOn.constData();
        const TDongleProbeResult next = probe(port);
        EXPECT_FALSE(next.Ok);
        EXPECT_EQ(next.ErrMsg.toStdString(), goneMessage(port).toStdString()) << pulledOn.constData();
    }
}

TEST(DongleProbe, OpenFailuresSayWhy) {
    const struct {
        int error;
        const char* group;
        const char* msg;
    } cases[] = {
        {QSerialPort::PermissionError, "uucp",
         "No se pudo abrir ttyACM0 (err 2): este usuario no tiene permiso para abrir el puerto. En Linux, el "
         "usuario debe pertenecer al grupo uucp, propietario del puerto, y volver a iniciar la sesión."},
        {QSerialPort::PermissionError, "",
         "No se pudo abrir ttyACM0 (err 2): este usuario no tiene permiso para abrir el puerto. En Linux, el "
         "usuario debe pertenecer al grupo dialout, propietario del puerto, y volver a iniciar la sesión."},
        {QSerialPort::OpenError, "dialout", "No se pudo abrir ttyACM0 (err 3)"},
        {QSerialPort::UnknownError, "", "No se pudo abrir ttyACM0 (err 8)"},
        // A port that is not there, or whose device has just gone.
        {QSerialPort::DeviceNotFoundError, "dialout",
         "El dongle Zandor se ha desconectado o el puerto ttyACM0 ya no existe."},
        {QSerialPort::ResourceError, "",
         "El dongle Zandor se ha desconectado o el puerto ttyACM0 ya no existe."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DonglePortOpenError(S("ttyACM0"), c.error, S(c.group)), S(c.msg)) << c.error;

    // A port this user may not open, as the probe meets it (only without the administrator's rights,
    // which open anything).
    if (::geteuid() == 0) return;
    FakeDongle dongle;
    ASSERT_EQ(::chmod(dongle.Path().toLocal8Bit().constData(), 0), 0);
    const TDongleProbeResult r = probe(dongle.Path());
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.ErrMsg.contains(S("(err 2): este usuario no tiene permiso"))) << r.ErrMsg.toStdString();
}

TEST(DongleProbe, FloodWithoutLineBreaks) {
    FakeDongle dongle;
    FakeDongle::Script flood;
    for (int i = 0; i < 40; ++i)
        flood.append({0, QByteArray(8192, 'z')});
    dongle.On("PROV1 MAC", flood);
    const TDongleProbeResult r = probe(dongle.Path());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ErrMsg, S("Timeout PROV1: PROV1 MAC"));
}

TEST(DongleProbe, RepliesWithoutLfDoNotWaitForTheTimeOut) {
    // The program's own waits: the reply is taken once the dongle is quiet, not after 8 s.
    FakeDongle dongle;
    dongle.On("PROV1 MAC", {{0, "OK MAC AA:BB:CC:DD:EE:FF\r"}});
    dongle.On("PROV1 INFO", {{0, "OK INFO aid=" + kAid + "\r"}});
    TProv1Timeouts programWaits = quickTimeouts();
    programWaits.CommandMs = 8000;
    QElapsedTimer t;
    t.start();
    const TDongleProbeResult r = probe(dongle.Path(), programWaits);
    EXPECT_TRUE(r.Ok) << r.ErrMsg.toStdString();
    EXPECT_EQ(r.Mac, S("AA:BB:CC:DD:EE:FF"));
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(DongleClient, LogAndCancel) {
    FakeDongle dongle;
    dongle.SetBanner({{0, "Ready.\r\n"}});
    dongle.On("PROV1 MAC", {{0, kMacReply}});
    TProv1Client client(quickTimeouts());
    QStringList log;
    client.OnLog = [&](const QString& s) { log << s; };
    ASSERT_TRUE(client.Connect(dongle.Path(), C_DONGLE_BAUD)) << client.LastError().toStdString();
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(client.WaitReady(2000));
    QString mac;
    EXPECT_TRUE(client.CmdMac(mac));
    EXPECT_EQ(log, (QStringList{S("open ") + dongle.Path(), S("banner"), S("> PROV1 MAC"),
                                S("< OK MAC AA:BB:CC:DD:EE:FF")}));

    client.Disconnect();

    // A cancellation ends a long wait at once.
    TProv1Timeouts slow = quickTimeouts();
    slow.CommandMs = 20000;
    TProv1Client waiting(slow);
    ASSERT_TRUE(waiting.Connect(dongle.Path(), C_DONGLE_BAUD));
    QElapsedTimer t;
    t.start();
    waiting.OnCancelCheck = [&] { return t.elapsed() > 100; };
    QString raw, aid, fw;
    qint32 cp = 0, cv = 0;
    EXPECT_FALSE(waiting.CmdInfo(raw, aid, cp, cv, fw));
    EXPECT_EQ(waiting.LastError(), S("Cancelado"));
    EXPECT_LT(t.elapsed(), 2000);
    waiting.Disconnect();
    EXPECT_FALSE(waiting.Connected());
    EXPECT_FALSE(waiting.WriteStr(S("PROV1 MAC\n")));
    EXPECT_EQ(waiting.LastError(), S("WriteFile falló"));
}

// The query as the settings window runs it: behind the busy window, on a worker thread.
TEST(DongleProbe, BehindTheBusyWindow) {
    FakeDongle dongle;
    dongle.On("PROV1 MAC", {{0, kMacReply}});
    dongle.On("PROV1 INFO", {{0, kInfoReply}});
    SetDongleProbeEnv(envFor(dongle.Path()));
    TDongleProbeResult r;
    EXPECT_TRUE(ProbeDongleFirmware(r));
    EXPECT_EQ(r.Mac, S("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(r.Firmware, S("1.21"));
    EXPECT_EQ(OvActiveIndeterminateProgress(), nullptr);

    // A silent dongle with the program's long waits: Cancel ends the query soon, as cancelled.
    FakeDongle silent;
    TProv1Timeouts longWaits = quickTimeouts();
    longWaits.BannerMs = 8000;
    longWaits.CommandMs = 8000;
    SetDongleProbeEnv(envFor(silent.Path(), longWaits));
    QTimer::singleShot(150, [] {
        if (TFormProgressIndeterminado* f = OvActiveIndeterminateProgress()) {
            EXPECT_EQ(f->windowTitle(), S("Dispositivo ZANDOR"));
            f->btnCancel->click();
        }
    });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(ProbeDongleFirmware(r));
    EXPECT_EQ(r.ErrMsg, S("Cancelado"));
    EXPECT_LT(t.elapsed(), 3000);

    // A failure with no text of its own gets the general one.
    TDongleProbeEnv failing;
    failing.ListPorts = []() -> TComPortList { throw std::runtime_error(""); };
    SetDongleProbeEnv(failing);
    EXPECT_FALSE(ProbeDongleFirmware(r));
    EXPECT_EQ(r.ErrMsg, S("Dispositivo ZANDOR no encontrado o no se ha podido leer la versión"));
    ResetDongleProbeEnv();
}
