// The PC's camera as the scanner's frame source, on Qt Multimedia: a capture session feeds a video
// sink, the sink's newest frame is kept and turned into a picture only when the scan loop asks.
#include "link/uotpcamera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMutex>
#include <QMutexLocker>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Maps a frame size and Qt pixel format to a format description. All ten 32-bit RGB byte orders
// share FourCC "RGB" at 32 bits. Each listed YUV, grey or JPEG format gets its own FourCC and bits
// per pixel, and any other format gets "?" with 0 bits. Example: 640x480 NV12 gives Width 640,
// Height 480, "NV12" and 12. An invalid format clears FourCC and leaves Bits as the description
// was built.
TVideoFormatDesc describePixelFormat(QSize size, QVideoFrameFormat::PixelFormat pf) {
    TVideoFormatDesc d;
    d.Width = size.width();
    d.Height = size.height();
    switch (pf) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        d.FourCC = QStringLiteral("RGB");
        d.Bits = 32;
        break;
    case QVideoFrameFormat::Format_YUYV:
        d.FourCC = QStringLiteral("YUY2");
        d.Bits = 16;
        break;
    case QVideoFrameFormat::Format_UYVY:
        d.FourCC = QStringLiteral("UYVY");
        d.Bits = 16;
        break;
    case QVideoFrameFormat::Format_YUV420P:
        d.FourCC = QStringLiteral("I420");
        d.Bits = 12;
        break;
    case QVideoFrameFormat::Format_YV12:
        d.FourCC = QStringLiteral("YV12");
        d.Bits = 12;
        break;
    case QVideoFrameFormat::Format_NV12:
        d.FourCC = QStringLiteral("NV12");
        d.Bits = 12;
        break;
    case QVideoFrameFormat::Format_NV21:
        d.FourCC = QStringLiteral("NV21");
        d.Bits = 12;
        break;
    case QVideoFrameFormat::Format_YUV422P:
        d.FourCC = QStringLiteral("Y42B");
        d.Bits = 16;
        break;
    case QVideoFrameFormat::Format_Y8:
        d.FourCC = QStringLiteral("Y800");
        d.Bits = 8;
        break;
    case QVideoFrameFormat::Format_Jpeg:
        d.FourCC = QStringLiteral("MJPG");
        d.Bits = 24;
        break;
    case QVideoFrameFormat::Format_Invalid:
        d.FourCC.clear();
        break;
    default:
        d.FourCC = QStringLiteral("?");
        d.Bits = 0;
        break;
    }
    return d;
}

// Connect opens the selected camera and hooks the video sink, and StartPreview and StopPreview run
// and halt it. GrabFrame hands out the newest frame with a delivery count that the sink callback
// keeps under FLock.
class TQtCameraSource : public TOtpFrameSource {
public:
    // The session feeds FSink for the whole life of the object; Connect and Disconnect only swap
    // the camera in it.
    TQtCameraSource() { FSession.setVideoSink(&FSink); }

    // Disconnect runs here so the sink callback, which captures this, is cut off before the
    // members it writes are destroyed.
    ~TQtCameraSource() override { Disconnect(); }

    bool Connect() override {
        // Disconnect first drops any earlier camera and sink connection, so calling Connect twice
        // does not attach a second callback that would count each frame twice.
        Disconnect();
        FDevices = QMediaDevices::videoInputs();
        if (FDevices.isEmpty()) return false;
        // An out-of-range selection, such as 2 with two cameras or -1, falls back to the first
        // camera and is stored, so CurrentDevice then reports 0.
        if (FDevice < 0 || FDevice >= FDevices.size()) FDevice = 0;
        auto cam = std::make_unique<QCamera>(FDevices[FDevice]);
        // On a construction error the camera is dropped here and FCamera stays empty, so Connected
        // stays false.
        if (cam->error() != QCamera::NoError) return false;
        FCamera = std::move(cam);
        // A camera error only clears FLive, so Live turns false while Connected stays true. The
        // camera is the context object, so this connection ends with it.
        QObject::connect(FCamera.get(), &QCamera::errorOccurred, FCamera.get(), [this] { FLive = false; });
        FSession.setCamera(FCamera.get());
        // The sink may deliver on the camera's own thread: keep only the newest frame.
        FSinkConn = QObject::connect(
            &FSink, &QVideoSink::videoFrameChanged, &FSink,
            [this](const QVideoFrame& f) {
                QMutexLocker lock(&FLock);
                FLatest = f;
                // GrabFrame returns this count, so a caller that sees the same number twice knows
                // no new frame arrived in between.
                ++FSerial;
            },
            Qt::DirectConnection);
        return true;
    }

    void Disconnect() override {
        StopPreview();
        QObject::disconnect(FSinkConn);
        // The camera is taken out of the session before it is destroyed.
        FSession.setCamera(nullptr);
        FCamera.reset();
    }

    // True as soon as a camera object exists; whether frames flow is what Live tells.
    bool Connected() const override { return FCamera != nullptr; }

    bool StartPreview() override {
        if (!FCamera) return false;
        FCamera->start();
        // Success is judged by the camera's error state right after start.
        FLive = FCamera->error() == QCamera::NoError;
        return FLive;
    }

    void StopPreview() override {
        if (FCamera) FCamera->stop();
        FLive = false;
        QMutexLocker lock(&FLock);
        // Dropping the held frame keeps GrabFrame from returning a picture from before the stop;
        // FSerial is not reset.
        FLatest = QVideoFrame();
    }

    bool Live() const override { return FCamera && FLive; }

    TVideoFormatDesc CurrentFormat() const override {
        if (!FCamera) return {};
        const QCameraFormat f = FCamera->cameraFormat();
        if (!f.isNull()) return describePixelFormat(f.resolution(), f.pixelFormat());
        // The back end chose by itself: the frames tell.
        QMutexLocker lock(&FLock);
        // Before the first frame arrives nothing is known, so the description is empty.
        if (!FLatest.isValid()) return {};
        return describePixelFormat(FLatest.size(), FLatest.pixelFormat());
    }

    // Entries follow the order of OfferedFormats, so position i here is the index SetFormat(i)
    // takes.
    QVector<TVideoFormatDesc> Formats() const override {
        QVector<TVideoFormatDesc> out;
        for (const QCameraFormat& f : OfferedFormats())
            out << describePixelFormat(f.resolution(), f.pixelFormat());
        return out;
    }

    bool SetFormat(int index) override {
        const QList<QCameraFormat> offered = OfferedFormats();
        if (!FCamera || index < 0 || index >= offered.size()) return false;
        FCamera->setCameraFormat(offered[index]);
        // True only when the camera reports exactly the requested format back after the change; no
        // camera or an index outside the list gives false.
        return FCamera->cameraFormat() == offered[index];
    }

    // Reads the current system device list rather than the one Connect stored.
    QStringList Devices() const override {
        QStringList names;
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            names << d.description();
        return names;
    }

    int CurrentDevice() const override { return FDevice; }
    // Only stores the index; it takes effect on the next Connect, which also replaces an
    // out-of-range value by 0.
    void SelectDevice(int index) override { FDevice = index; }

    // The frame is copied under the lock and converted after the lock is released, so the sink
    // callback is not held up during conversion. serial is set even when the result is an empty
    // image.
    QImage GrabFrame(quint64& serial) override {
        QVideoFrame frame;
        {
            QMutexLocker lock(&FLock);
            frame = FLatest;
            serial = FSerial;
        }
        if (!frame.isValid()) return {};
        return frame.toImage();
    }

private:
    // One entry per size and pixel format (the fastest frame rate), in the device's order.
    QList<QCameraFormat> OfferedFormats() const {
        QList<QCameraFormat> out;
        if (!FCamera) return out;
        // Example: 640x480 NV12 listed at 15 and then at 30 frames per second leaves one entry,
        // the 30 one, at the place of the first.
        for (const QCameraFormat& f : FCamera->cameraDevice().videoFormats()) {
            auto same = std::find_if(out.begin(), out.end(), [&](const QCameraFormat& o) {
                return o.resolution() == f.resolution() && o.pixelFormat() == f.pixelFormat();
            });
            if (same == out.end())
                out << f;
            else if (f.maxFrameRate() > same->maxFrameRate())
                *same = f;
        }
        return out;
    }

    QList<QCameraDevice> FDevices;
    // Index into FDevices of the camera to open; set by SelectDevice, corrected by Connect.
    int FDevice = 0;
    std::unique_ptr<QCamera> FCamera;
    QMediaCaptureSession FSession;
    QVideoSink FSink;
    QMetaObject::Connection FSinkConn;
    // Mutable so the const CurrentFormat can lock it.
    mutable QMutex FLock;
    // Written by the sink callback, read by GrabFrame and CurrentFormat, cleared by StopPreview,
    // each time under FLock.
    QVideoFrame FLatest;
    quint64 FSerial = 0; // counts the frames delivered (under FLock)
    // Set by StartPreview, cleared by StopPreview and by a camera error.
    bool FLive = false;
};

} // namespace

// Hands out the Qt camera source through the TOtpFrameSource interface; it starts without a camera
// until Connect.
std::unique_ptr<TOtpFrameSource> CreateCameraFrameSource() {
    return std::make_unique<TQtCameraSource>();
}
