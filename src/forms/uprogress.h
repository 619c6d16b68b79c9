#pragma once
// Progress windows: a determinate bar with an optional Cancel, a busy dial, and a wait that runs
// work on a worker thread while the GUI keeps painting. Both windows are non-modal, stay on top
// and translate their own texts.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// ---------------------------------------------------------------------------------------------
// The arithmetic of the bar, kept apart so that it can be checked without a screen.

// Percent for n items done of max (max < 1 counts as none done).
int OvProgressPercentForItems(qint64 done, qint64 max);
// Fill width for a percent on a track: 0 below 1 %, at least 2 pixels from 1 %, the whole track at 100 %.
int OvProgressFillWidth(int percent, int trackWidth);
// Percent and status text of a download; total < 1 means unknown.
int OvProgressBytesPercent(qint64 received, qint64 total);
QString OvProgressBytesText(qint64 received, qint64 total);

// ---------------------------------------------------------------------------------------------
// Shared shape of both windows.
class TFormProgressBase : public QDialog {
    Q_OBJECT
public:
    bool Cancelled() const { return FCancelled; }
    // Called once when the user cancels.
    std::function<void()> OnCancel;

    QLabel* lblStatus = nullptr;
    QWidget* pnlBottom = nullptr;
    QPushButton* btnCancel = nullptr;

    void CloseProgress();
    // Cancel button, Esc or closing the window.
    void DoCancel();

protected:
    TFormProgressBase(QWidget* owner, const QString& title, const QString& message, bool showCancel);
    void BuildBottom(int designCancelWidth, int designCancelLeft);
    void ApplyPendingTexts();
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    virtual void StopAnimation() {}

    bool FCancelled = false;
    bool FAllowClose = false;
    QString FPendingCaption, FPendingMessage, FPendingCancel;
    bool FShowCancelBtn = false;
};

class TFormProgress : public TFormProgressBase {
    Q_OBJECT
public:
    TFormProgress(QWidget* owner, const QString& title, const QString& message, bool showCancel,
                  int itemCount);
    ~TFormProgress() override;

    QWidget* pnlTrack = nullptr;
    QWidget* pnlFill = nullptr;

    int MaxItems() const { return FMax; }
    int Percent() const { return FPercent; }
    void SetMessage(const QString& text);
    void SetBarPercent(int percent);
    void SetProgress(qint64 itemsDone);
    void SetProgressBytes(qint64 received, qint64 total);

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void ApplyBarFromPercent();
    int FMax = 1;
    int FPercent = 0;
};

class TFormProgressIndeterminado : public TFormProgressBase {
    Q_OBJECT
public:
    TFormProgressIndeterminado(QWidget* owner, const QString& title, const QString& message, bool showCancel);
    ~TFormProgressIndeterminado() override;

    QWidget* paintAnim = nullptr;
    QTimer* tmrAnim = nullptr;

    double Angle() const { return FAngle; }
    void SetMessage(const QString& text);
    // One animation step: 8 degrees on, wrapping below 270.
    void TickAnimation();

protected:
    void showEvent(QShowEvent* e) override;
    void StopAnimation() override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void PaintDial();
    double FAngle = -90;
};

// The busy window last shown and still alive (null when none).
TFormProgressIndeterminado* OvActiveIndeterminateProgress();
TFormProgress* OvActiveProgress();

using TProgressWorkProc = std::function<void()>;

// Shows the busy window and runs work on a worker thread until it returns, the GUI staying
// responsive. True when the work ran and the user did not cancel. An exception that escapes the
// work is handed to the GUI thread and shown in the error report; the result is then false.
// Meanwhile the owner's window takes no input and cannot be closed, and a second wait for it does
// not start (false at once). Should the owner be destroyed anyway, its busy window goes with it:
// that counts as a cancel (IsProgressCancelled turns true for the work) and the result is false.
// Commands of a window use it through TOvBusyCommand (ubusy.h).
bool RunIndeterminateWait(QWidget* owner, const QString& title, const QString& message,
                          const TProgressWorkProc& work, bool showCancel);

// For the worker: true when the active busy window has been cancelled.
bool IsProgressCancelled();
