#pragma once
// A borderless, semi-transparent, stay-on-top notice that closes itself after a few seconds.
// It never takes the focus and never blocks: the caller's work goes on while it is shown.
#include "base/ovlang.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QVariantList>
#include <QWidget>

class QLabel;
class QTimer;

enum TOvToastStyle { tsInfo = 0, tsWarning = 1, tsError = 2, tsQuestion = 3 };
enum TOvToastPosition { tpOwnerCenter = 0, tpOwnerBottom = 1, tpScreenCenter = 2, tpScreenBottom = 3 };

inline constexpr int C_OV_TOAST_DEFAULT_MS = 5000;
inline constexpr int C_OV_TOAST_MIN_MS = 1000;
inline constexpr int C_OV_TOAST_DEFAULT_WIDTH = 480;
inline constexpr int C_OV_TOAST_DEFAULT_HEIGHT = 72;

QColor OvToastStyleColor(TOvToastStyle style);
QString OvToastStyleIcon(TOvToastStyle style);
// Top-left corner of a toast of the given size on the reference rectangle (the owner form's
// bounds, or the work area): centred, or 48 pixels above the bottom; at least 8 pixels in from the
// left, top and right edges.
QPoint OvToastPlace(const QRect& ref, const QSize& toast, TOvToastPosition pos);

class TFormToast : public QWidget {
    Q_OBJECT
public:
    TFormToast(QObject* owner, TOvToastStyle style, const QString& message,
               int durationMs = C_OV_TOAST_DEFAULT_MS);

    TOvToastStyle Style() const { return FStyle; }
    QString MessageText() const { return FMessageText; }
    int DurationMs() const { return FDurationMs; }
    void SetDurationMs(int ms) { FDurationMs = std::max(ms, C_OV_TOAST_MIN_MS); }
    TOvToastPosition ToastPosition() const { return FToastPosition; }
    void SetToastPosition(TOvToastPosition p) { FToastPosition = p; }
    void SetToastSize(int w, int h) {
        FToastWidth = w;
        FToastHeight = h;
    }
    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& c) {
        FBackgroundColor = c;
        FBgColorOverride = true;
    }
    QLabel* lblMsg = nullptr;
    QLabel* imgIcon = nullptr;
    QTimer* tmrClose = nullptr;

    // Sizes, styles, places and shows the toast, and starts its timer.
    void Run();
    void Dismiss();
    // The form the toast is placed over: the owner when it is a widget, else the active window.
    QWidget* ResolveOwnerForm() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ApplySize();
    void ApplyStyleVisuals();
    void ApplyMessage();
    void PlaceOnScreen();

    TOvToastStyle FStyle;
    QString FMessageText;
    int FDurationMs = C_OV_TOAST_DEFAULT_MS;
    TOvToastPosition FToastPosition = tpOwnerCenter;
    int FToastWidth = C_OV_TOAST_DEFAULT_WIDTH;
    int FToastHeight = C_OV_TOAST_DEFAULT_HEIGHT;
    QColor FBackgroundColor;
    bool FBgColorOverride = false;
    QPointer<QObject> FAnchorOwner;
};

// Shows a toast with a message (translated when shown); nothing for a blank message. Returns the
// toast, which frees itself when it closes.
TFormToast* ShowFormToast(QObject* owner, TOvToastStyle style, const QString& message,
                          int durationMs = C_OV_TOAST_DEFAULT_MS);
// The message is FormatTR(fmt, args).
TFormToast* ShowFormToastFmtTR(QObject* owner, TOvToastStyle style, const QString& fmt,
                               const QVariantList& args, int durationMs = C_OV_TOAST_DEFAULT_MS);
