#pragma once
// Sensitive clipboard guard: text that the program (or the user, with Ctrl+C / Ctrl+Insert in one
// of our edits) puts on the clipboard is emptied again 15 seconds later, unless newer text was
// scheduled meanwhile. Secret text carries the "x-kde-passwordManagerHint: secret" MIME hint so
// that clipboard managers do not keep it.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

inline constexpr int C_OV_CLIP_TTL_MS = 15000;
// Notifications of clipboard changes arriving this soon after our own write are ours.
inline constexpr int C_OV_CLIP_IGNORE_MS = 800;
inline constexpr const char* C_OV_CLIP_SECRET_MIME = "x-kde-passwordManagerHint";

// Time source of the guard: a monotonic tick and one-shot timers on the GUI thread. Tests give a
// fake one that they advance by hand.
class TOvClipClock {
public:
    virtual ~TOvClipClock() = default;
    virtual quint64 TickMs() = 0;
    // Runs fn on the GUI thread after ms, unless ctx is destroyed first.
    virtual void After(int ms, QObject* ctx, std::function<void()> fn) = 0;
};

// Real clock: QElapsedTimer and QTimer.
std::unique_ptr<TOvClipClock> OvClipMakeSystemClock();

class TOvClipGuard : public QObject {
    Q_OBJECT
public:
    explicit TOvClipGuard(std::unique_ptr<TOvClipClock> clock = nullptr, QObject* parent = nullptr);
    ~TOvClipGuard() override;

    // Puts text on the clipboard and schedules its clearing; the toast announces it when asked.
    void PutText(const QString& text, bool showToast);
    // Empties the clipboard when a clearing is pending (the text is ours) and cancels the pending
    // clearing in any case. True when something was emptied.
    bool ClearIfOurs();
    void InstallHooks();
    void UninstallHooks();
    // The system clipboard changed.
    void HandleClipboardUpdate();
    // The key hook; true when the key was handled (Ctrl+C / Ctrl+Insert in one of our edits).
    bool OnAppKeyDown(QObject* target, int key, Qt::KeyboardModifiers mods);

    // Seams for the announcement, the sound and the foreground test.
    std::function<void(const QString& message)> OnToast;
    std::function<void()> OnBeep;
    std::function<bool()> IsForeground;

    QString Snapshot() const { return FSnapshot; }
    qint32 Token() const { return FToken; }
    bool HooksInstalled() const { return FHooksInstalled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WinSetText(const QString& text);
    void WinEmpty();
    QString WinGetText() const;
    bool AppIsForeground() const;
    bool TextMatchesActiveEdit(const QString& text) const;
    bool ShouldIgnoreClipEvent() const;
    bool ShouldArmForClipboardText(const QString& text) const;
    void ClearForToken(qint32 token);
    // The snapshot is a copy of the guard's own, wiped when it is cleared or replaced.
    void SetSnapshot(const QString& text);
    void WipeSnapshot();
    void ScheduleClear(const QString& text, bool showToast);
    void ArmFromClipboardChange();
    void AsyncClipChange(int data);
    void BeginIgnoreClip();
    void QueueClearIgnore();
    qint32 NextToken();

    std::unique_ptr<TOvClipClock> FClock;
    QString FSnapshot;
    qint32 FToken = 0;
    bool FHooksInstalled = false;
    bool FIgnoreClip = false;
    quint64 FIgnoreUntilTick = 0;
    QMetaObject::Connection FListener;
};

// Text of the focused edit (QLineEdit, QTextEdit, QPlainTextEdit) to copy: its selection when
// there is one, else its whole text. False when the widget is not an edit.
bool OvClipEditTextToCopy(QObject* widget, QString& text);

// The process-wide guard, created on first use.
TOvClipGuard& OvClipGuard();
void OvClipboardPutText(const QString& text, bool showToast);
void OvClipboardInstallAppHooks();
int OvClipboardTtlSeconds();
// Empties the clipboard when it still holds text of ours whose clearing is pending.
bool OvClipboardClearIfOurs();
// Frees the guard (clearing pending text at once). The program calls it at the end, while the
// GUI application still exists.
void OvClipboardFreeGuard();
