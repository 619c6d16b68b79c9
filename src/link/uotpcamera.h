#pragma once
// The webcam scanner's rules, without widgets. TOtpScanner drives a frame source (a camera, or
// frames a test hands in): it connects, picks a video format it can decode, and on every tick of
// the scan loop takes the newest frame, shows it, decodes at most one frame per 200 ms and accepts
// a one-time-password QR only after two reads in a row give the same secret. The accepted text is
// the first of those two reads, trimmed; the caller parses it again. Frames go straight from the
// camera to the decoder (never through the clipboard) and nothing is stored anywhere; a failed
// grab or decode only shows in the status line while scanning goes on.
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

// A video format as the scanner reasons about it: size, bits per pixel and a four-character code
// ("RGB" for uncompressed RGB).
struct TVideoFormatDesc {
    int Width = 0;
    int Height = 0;
    int Bits = 0;
    QString FourCC;
    bool IsNull() const { return Width <= 0 || Height <= 0 || FourCC.isEmpty(); }
    bool operator==(const TVideoFormatDesc& o) const = default;
};

// Formats the decoder takes without trouble: RGB with 16, 24 or 32 bits, "I420", "YUY2", "UYVY".
bool FormatOk(const TVideoFormatDesc& f);
// "640x480 YUY2/16bpp"; the translated "sin formato" for a null format.
QString DescribeFormat(const TVideoFormatDesc& f);
// The formats tried, in order, when the current one is not usable.
const QVector<TVideoFormatDesc>& FormatCandidates();
// Whether an offered format stands for a candidate: same size and code; an RGB candidate takes any
// uncompressed RGB of its size whatever its bit count (cameras offer RGB as 32-bit only).
bool FormatMatchesCandidate(const TVideoFormatDesc& offered, const TVideoFormatDesc& candidate);

// Where frames come from. The program uses the camera (uotpcamera_qt); tests hand in frames.
class TOtpFrameSource {
public:
    virtual ~TOtpFrameSource() = default;
    // Opens the selected device (the first one unless another was selected); true when connected.
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    // Starts the frames flowing; true when the camera accepted.
    virtual bool StartPreview() = 0;
    virtual void StopPreview() = 0;
    virtual bool Live() const = 0;
    // The format in use (null when not known yet) and the formats the device offers.
    virtual TVideoFormatDesc CurrentFormat() const = 0;
    virtual QVector<TVideoFormatDesc> Formats() const = 0;
    // Selects one of Formats() while the preview is stopped; false when refused.
    virtual bool SetFormat(int index) = 0;
    // The devices by name, the selected one, and selecting another (used by the next Connect).
    virtual QStringList Devices() const = 0;
    virtual int CurrentDevice() const = 0;
    virtual void SelectDevice(int index) = 0;
    // The newest frame, and in serial its number: every frame the camera delivers gets a higher
    // one, so a grab when no new frame came gives the same frame with the same number. A null image
    // when none arrived.
    virtual QImage GrabFrame(quint64& serial) = 0;
};

inline constexpr int C_SCAN_TICK_MS = 120;
inline constexpr int C_SCAN_DECODE_GAP_MS = 200;
inline constexpr int C_SCAN_CONFIRM_HITS = 2;
inline constexpr int C_SCAN_MIN_FRAME = 8;

class TOtpScanner {
public:
    // The source is not owned and must outlive the scanner.
    explicit TOtpScanner(TOtpFrameSource* source);
    ~TOtpScanner();
    TOtpScanner(const TOtpScanner&) = delete;
    TOtpScanner& operator=(const TOtpScanner&) = delete;

    // Called by the window when something it shows changed.
    std::function<void()> OnStatus;      // Status()
    std::function<void()> OnFrame;       // LastFrame()
    std::function<void()> OnAccepted;    // close with OK: Secret() holds the text
    std::function<void(bool)> OnScanRun; // start (true) or stop (false) the scan timer

    // Showing: connect, make the format usable, start the preview, set the status; the scan runs
    // once live video is reached.
    void Start();
    // One tick of the scan loop; nowMs is a monotonic clock in milliseconds.
    void Tick(qint64 nowMs);
    // Decodes a copy of the last frame; a text found goes to ApplyDecodedText.
    void TryDecode();
    // One decoded QR text: parsed, checked, counted towards the confirmation.
    void ApplyDecodedText(const QString& qrText);

    // Picks one of the offered entries, or returns -1 to leave things as they are.
    using TChooser = std::function<int(const QStringList& items, int current)>;
    // "Formato…": stop the preview, let the user choose a format, then resume.
    void FormatDialog(const TChooser& choose);
    // "Fuente…": stop the preview, make sure the camera is connected, let the user choose a device
    // (a different one reconnects), then resume.
    void SourceDialog(const TChooser& choose);
    // "Usar": true when a read was accepted (capture stops); otherwise the message to show.
    bool Use(QString& msg);
    // Stops the capture for good (once only): scan off, preview off.
    void Stop();

    // True when a format the decoder takes is in use, switching to the first candidate the device
    // offers when the current one is not.
    bool ForceRgbOrYuy2();

    QString Status() const { return FStatus; }
    QString Secret() const { return FSecret; }
    bool Accepted() const { return !FSecret.isEmpty(); }
    bool Closing() const { return FClosing; }
    bool Scanning() const { return FScanning; }
    const QImage& LastFrame() const { return FFrameBmp; }
    int OkGrabs() const { return FOkGrabs; }
    int FailGrabs() const { return FFailGrabs; }
    int Ticks() const { return FTicks; }
    int ConfirmHits() const { return FConfirmHits; }
    QString ConfirmSecret() const { return FConfirmSecret; }

private:
    bool GrabFrameToBitmap();
    // Preview back after the format or source dialog: fresh counters, status, scan when live.
    void ResumeAfterDialog();
    void UpdateStartStatus();
    void SetStatus(const QString& s);
    void SetScanning(bool on);

    TOtpFrameSource* FSource;
    QString FSecret;
    bool FBusy = false;
    QImage FFrameBmp;
    quint64 FFrameSerial = 0;   // the source's number of FFrameBmp
    quint64 FDecodedSerial = 0; // the number of the frame decoded last
    bool FDecodedAny = false;   // whether FDecodedSerial holds one
    int FOkGrabs = 0;
    int FFailGrabs = 0;
    qint64 FLastDecodeTick = 0;
    bool FDecodedOnce = false;
    int FTicks = 0;
    QString FConfirmSecret;
    QString FConfirmRaw;
    int FConfirmHits = 0;
    bool FClosing = false;
    bool FScanning = false;
    bool FRetriedPreview = false;
    QString FStatus;
};

// The camera of this PC as a frame source (Qt Multimedia).
std::unique_ptr<TOtpFrameSource> CreateCameraFrameSource();
