// Sensitive clipboard guard, driven by a fake clock on the offscreen clipboard.
#include "forms/fformtoast.h"
#include "forms/uclipboard.h"
#include "common/testutil.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <QRandomGenerator>
#include <map>

namespace {

class TFakeClock : public TOvClipClock {
public:
    quint64 now = 1000000;
    struct TDue {
        quint64 at;
        QPointer<QObject> ctx;
        std::function<void()> fn;
    };
    std::vector<TDue> due;

    quint64 TickMs() override { return now; }
    void After(int ms, QObject* ctx, std::function<void()> fn) override {
        due.push_back({now + ms, ctx, std::move(fn)});
    }
    void Advance(quint64 ms) {
        const quint64 end = now + ms;
        for (;;) {
            auto next = due.end();
            for (auto it = due.begin(); it != due.end(); ++it)
                if (it->at <= end && (next == due.end() || it->at < next->at)) next = it;
            if (next == due.end()) break;
            now = next->at;
            TDue d = std::move(*next);
            due.erase(next);
            if (d.ctx) d.fn();
            QCoreApplication::processEvents();
        }
        now = end;
        QCoreApplication::processEvents();
    }
};

class ClipboardGuardTest : public ::testing::Test {
protected:
    TFakeClock* clock = nullptr;
    std::unique_ptr<TOvClipGuard> guard;
    int toasts = 0, beeps = 0;
    bool foreground = false;
    QStringList toastTexts;

    void SetUp() override {
        QGuiApplication::clipboard()->clear();
        auto c = std::make_unique<TFakeClock>();
        clock = c.get();
        guard = std::make_unique<TOvClipGuard>(std::move(c));
        guard->OnToast = [this](const QString& m) {
            ++toasts;
            toastTexts << m;
        };
        guard->OnBeep = [this] { ++beeps; };
        guard->IsForeground = [this] { return foreground; };
        guard->InstallHooks();
    }
    void TearDown() override {
        guard.reset();
        QGuiApplication::clipboard()->clear();
    }
    static QString clip() { return QGuiApplication::clipboard()->text(); }
    // Lets queued notifications run, past the ignore window of our own writes.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        clock->Advance(0);
    }
};

TEST_F(ClipboardGuardTest, SecondCopyWithinTheDelaySupersedesTheFirst) {
    guard->PutText("primera", true);
    EXPECT_EQ(clip(), "primera");
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data(C_OV_CLIP_SECRET_MIME), QByteArray("secret"));
    settle();
    clock->Advance(10000);
    guard->PutText("segunda", true);
    settle();
    clock->Advance(5000); // the first schedule's time: superseded, nothing happens
    EXPECT_EQ(clip(), "segunda");
    EXPECT_EQ(beeps, 0);
    clock->Advance(9999);
    EXPECT_EQ(clip(), "segunda");
    clock->Advance(1);
    EXPECT_EQ(clip(), "");
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(guard->Snapshot().isEmpty());
    clock->Advance(60000);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(toasts, 2);
    EXPECT_EQ(toastTexts.value(0), QStringLiteral("El portapapeles se vaciará en 15 segundos."));
}

TEST_F(ClipboardGuardTest, OwnWritesAndClearingsDoNotArmAgain) {
    foreground = true; // the listener would arm any text while we are in front
    guard->PutText("clave", false);
    const qint32 token = guard->Token();
    settle();
    settle();
    EXPECT_EQ(guard->Token(), token);
    EXPECT_EQ(toasts, 0);
    clock->Advance(C_OV_CLIP_TTL_MS);
    settle();
    EXPECT_EQ(clip(), "");
    EXPECT_EQ(beeps, 1);
    clock->Advance(60000);
    EXPECT_EQ(beeps, 1);
}

TEST_F(ClipboardGuardTest, ListenerArmsOnlyInFrontOrForTheFocusedEditsText) {
    QLineEdit edit;
    edit.setText("texto del campo");
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QCoreApplication::processEvents();
    clock->Advance(1000);

    // Another application copies something unrelated while we are in the background.
    foreground = false;
    QGuiApplication::clipboard()->setText("ajeno");
    settle();
    EXPECT_TRUE(guard->Snapshot().isEmpty());
    EXPECT_EQ(toasts, 0);

    // The focused edit's text arrives on the clipboard (e.g. through its context menu).
    ASSERT_EQ(QApplication::focusWidget(), &edit);
    QGuiApplication::clipboard()->setText("texto del campo");
    settle();
    EXPECT_EQ(guard->Snapshot(), "texto del campo");
    EXPECT_EQ(toasts, 1);

    // In front, any new text is armed (once the ignore state of the last arming has passed).
    guard->ClearIfOurs();
    settle();
    clock->Advance(1000);
    foreground = true;
    QGuiApplication::clipboard()->setText("otro");
    settle();
    EXPECT_EQ(guard->Snapshot(), "otro");
    clock->Advance(C_OV_CLIP_TTL_MS);
    EXPECT_EQ(clip(), "");
}

TEST_F(ClipboardGuardTest, CtrlCAndCtrlInsertInOurEditsGoThroughTheGuard) {
    QLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    edit.setText("s3cr3t");
    edit.show();
    edit.setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), &edit);

    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool handled;
    } cases[] = {
        {Qt::Key_C, Qt::ControlModifier, true},
        {Qt::Key_Insert, Qt::ControlModifier, true},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::Key_C, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->clear();
        settle();
        guard->ClearIfOurs();
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(&edit, &press);
        // Without a selection the whole text is copied, marked as secret.
        EXPECT_EQ(clip(), c.handled ? QString("s3cr3t") : QString()) << c.key << " " << int(c.mods);
        EXPECT_EQ(guard->Snapshot(), c.handled ? QString("s3cr3t") : QString());
        settle();
        clock->Advance(2000);
    }
    EXPECT_EQ(toasts, 2);

    QPlainTextEdit memo;
    memo.setPlainText("uno dos tres");
    memo.show();
    memo.setFocus();
    QCoreApplication::processEvents();
    QTextCursor cur = memo.textCursor();
    cur.setPosition(4);
    cur.setPosition(7, QTextCursor::KeepAnchor);
    memo.setTextCursor(cur);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&memo, &press);
    EXPECT_EQ(clip(), "dos");
}

TEST_F(ClipboardGuardTest, PendingTextIsClearedWhenTheGuardGoes) {
    guard->PutText("pendiente", false);
    settle();
    guard.reset();
    EXPECT_EQ(clip(), "");
    EXPECT_EQ(beeps, 1);
}

TEST_F(ClipboardGuardTest, ClearIfOursLeavesForeignTextAlone) {
    QGuiApplication::clipboard()->setText("de otro programa");
    settle();
    EXPECT_FALSE(guard->ClearIfOurs());
    EXPECT_EQ(clip(), "de otro programa");
    guard->PutText("nuestro", false);
    EXPECT_TRUE(guard->ClearIfOurs());
    EXPECT_EQ(clip(), "");
    // Its pending clearing was cancelled with it.
    QGuiApplication::clipboard()->setText("después");
    settle();
    clock->Advance(C_OV_CLIP_TTL_MS * 2);
    EXPECT_EQ(clip(), "después");
}

// The guard's copy of a secret is its own and is wiped when cleared: once the clipboard moved on and
// the one who copied the secret wiped theirs, no copy is left in memory.
TEST_F(ClipboardGuardTest, AClearedSecretLeavesNoCopyInMemory) {
    if (zmtest::countInOwnMemory("x") < 0) GTEST_SKIP() << "no /proc to read this process's memory";
    // The secret's UTF-16 bytes, held only masked.
    QByteArray masked;
    for (int i = 0; i < 20; ++i) {
        const char16_t unit = char16_t(u'a' + QRandomGenerator::global()->bounded(26));
        masked.append(char((unit & 0xFF) ^ 0x5A)).append(char((unit >> 8) ^ 0x5A));
    }
    {
        QString secret(masked.size() / 2, Qt::Uninitialized);
        for (int i = 0; i < secret.size(); ++i)
            secret[i] = QChar(char16_t(uchar(masked[2 * i] ^ 0x5A) | (uchar(masked[2 * i + 1] ^ 0x5A) << 8)));
        guard->PutText(secret, false);
        // Another program's text replaces it on the clipboard; the guard's clearing is still pending.
        QGuiApplication::clipboard()->setText("de otro programa");
        // The one who copied it wipes their own text where it is theirs alone.
        if (secret.isDetached()) secret.fill(QChar(0));
    }
    EXPECT_TRUE(guard->ClearIfOurs());
    settle();
    EXPECT_EQ(zmtest::countInOwnMemory(masked), 0);
}

TEST_F(ClipboardGuardTest, TheDefaultAnnouncementIsAToast) {
    TOvClipGuard plain(std::make_unique<TFakeClock>());
    plain.OnBeep = {};
    plain.PutText("clave", true);
    TFormToast* toast = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<TFormToast*>(w)) toast = t;
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->MessageText(), QStringLiteral("El portapapeles se vaciará en 15 segundos."));
    EXPECT_EQ(toast->DurationMs(), 5000);
    delete toast;
}

TEST_F(ClipboardGuardTest, EmptyTextEmptiesAndSchedulesNothing) {
    QGuiApplication::clipboard()->setText("algo");
    guard->PutText("", true);
    EXPECT_EQ(clip(), "");
    EXPECT_EQ(toasts, 0);
    EXPECT_TRUE(clock->due.empty());
    EXPECT_EQ(OvClipboardTtlSeconds(), 15);
}

} // namespace
