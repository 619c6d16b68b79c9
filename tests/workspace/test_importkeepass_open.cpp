// Opening KeePass files from the import dialog: the KDBX key is derived on a worker while the window
// keeps running, Cancel walks away from a derivation that cannot be interrupted, failures leave the
// dialog ready for another try, and the program can end while a worker still runs.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ovpickedfile.h"
#include "common/test_setup.h"
#include "common/testutil.h"
#include "forms/uprogress.h"
#include "interchange/ukdbx_derive.h"
#include "workspace/uimportkeepass.h"
#include "workspace/workspace_testutil.h"

using wstest::S;
using wstest::s;

namespace {

// The helper this build made, wherever the test runs from.
const bool kHelperSet = [] {
    KdbxSetDeriveHelperPath(QStringLiteral(ZM_KDBX_DERIVE_EXE));
    return true;
}();

bool ProcessGone(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Waits up to two seconds, the window kept running.
template <typename F> bool WithinTwoSeconds(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return done();
}

QString kdbx(const char* name) {
    return wstest::Fixture("kdbx/", name);
}
const QString kKdbxPassword = QStringLiteral("clave-prueba");
const QString kFixturePassword = QStringLiteral("zandor-test");

// A worker whose open blocks until released, standing for a key derivation that cannot be stopped.
struct BlockedOpen {
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> entered{false};

    void Release() {
        {
            std::lock_guard<std::mutex> g(lock);
            released = true;
        }
        cv.notify_all();
    }
    static TKdbxOpenJob::TOpenProc Proc(const std::shared_ptr<BlockedOpen>& b, const QByteArray& xml) {
        return [b, xml](const QString&, const QString&, const QString&, QByteArray& out, TKdbxBinaryPool&,
                        QString&) {
            b->entered = true;
            std::unique_lock<std::mutex> g(b->lock);
            b->cv.wait(g, [&] { return b->released; });
            out = xml;
            return true;
        };
    }
};

const QByteArray kSmallXml = "<KeePassFile><Root><Group><Name>R</Name><Entry><String><Key>Title</Key>"
                             "<Value>Una</Value></String></Entry></Group></Root></KeePassFile>";

void WaitForNoWorkers() {
    ASSERT_TRUE(wstest::WaitUntil([] { return TKdbxOpenJob::RunningCount() == 0; }));
}

// A KDBX 3.1 file of another program whose key derivation asks for 2^31 - 1 AES rounds.
QString MakeHostileKdbx(const QString& folder) {
    QByteArray b = zmtest::readAll(kdbx("kxc31_aes_pw.kdbx"));
    int p = 12;
    while (p + 3 <= b.size()) {
        const int id = uchar(b[p]);
        const int len = uchar(b[p + 1]) | (uchar(b[p + 2]) << 8);
        if (id == 6 && len == 8) {
            const quint64 rounds = 0x7FFFFFFF;
            for (int i = 0; i < 8; ++i)
                b[p + 3 + i] = char((rounds >> (8 * i)) & 0xFF);
        }
        if (id == 0) break;
        p += 3 + len;
    }
    const QString path = folder + QStringLiteral("/hostile.kdbx");
    EXPECT_TRUE(zmtest::writeAll(path, b));
    return path;
}

class ImportKeePassOpen : public ::testing::Test {
protected:
    void SetUp() override {
        WaitForNoWorkers();
        form = std::make_unique<TFormImportKeePass>(nullptr, &vault.db);
        form->show();
    }
    void TearDown() override {
        form.reset();
        WaitForNoWorkers();
    }
    void Open(const QString& file, const QString& password, const QString& keyFile = {}) {
        form->edtFile->SetFileName(file);
        form->edtPassword->setText(password);
        form->edtKeyFile->SetFileName(keyFile);
        form->btnOpenKdbx->click();
    }
    bool Ready() const {
        return !form->Logic().Busy() && form->btnOpenKdbx->isEnabled() && form->edtPassword->isEnabled() &&
               form->edtFile->isEnabled() && form->btCancelar->isEnabled();
    }

    wstest::TempVault vault;
    TOvScriptedPrompt prompt;
    QStringList shown;
    std::unique_ptr<TFormImportKeePass> form;
};

} // namespace

TEST_F(ImportKeePassOpen, TheKeyIsDerivedOnAWorkerWhileTheWindowKeepsRunning) {
    std::atomic<bool> guiTicked{false};
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { guiTicked = true; });
    tick.start(5);
    std::thread::id kdfThread;
    form->Logic().OpenProc = [&](const QString& f, const QString& pw, const QString& key, QByteArray& xml,
                                 TKdbxBinaryPool& pool, QString& err) {
        const bool ok = KdbxOpenFile(f, pw, key, xml, pool, err, [&](const QString& phase, int, int) {
            if (phase == QStringLiteral("KDF")) kdfThread = std::this_thread::get_id();
        });
        // Returns once the window has shown that it is served meanwhile.
        for (int i = 0; i < 1000 && !guiTicked; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ok;
    };
    wstest::AnswerValidar(prompt, shown); // the attachments read
    guiTicked = false;
    Open(zmtest::fixturePath(QStringLiteral("keepass/fixture.kdbx")), kFixturePassword);

    EXPECT_NE(kdfThread, std::thread::id());
    EXPECT_NE(kdfThread, std::this_thread::get_id());
    EXPECT_TRUE(guiTicked);
    EXPECT_TRUE(form->Logic().Loaded());
    EXPECT_GT(form->gridModel->rowCount(), 5);
    EXPECT_EQ(shown,
              QStringList{S("Se han leído 2 fichero(s) adjunto(s); se importarán con las claves marcadas.")});
    EXPECT_TRUE(Ready());
    EXPECT_TRUE(form->chkSelectAll->isEnabled());
}

TEST_F(ImportKeePassOpen, AFailedOpenTellsWhyAndLeavesTheDialogReadyForAnotherTry) {
    struct Case {
        const char *file, *password, *keyFile, *message;
    } cases[] = {
        {"kxc4_aeskdf_pw.kdbx", "otra", "", "Contraseña incorrecta o fichero dañado."},
        {"pk4_argon2d_chacha_gzip_pw_keybin.kdbx", "clave-prueba", "key_hex64.key",
         "Contraseña incorrecta o fichero dañado."},
        {"pk4_argon2d_chacha_gzip_pw_keybin.kdbx", "clave-prueba", "no-existe.key", nullptr},
        {"key_any.txt", "x", "", "Firma KDBX no válida."}, // not a KDBX file, whatever its name says
    };
    QTemporaryDir dir;
    const QString renamed = dir.filePath(QStringLiteral("texto.kdbx"));
    ASSERT_TRUE(QFile::copy(kdbx("key_any.txt"), renamed));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        shown.clear();
        wstest::AnswerValidar(prompt, shown);
        const QString file = S(c.file) == QStringLiteral("key_any.txt") ? renamed : kdbx(c.file);
        Open(file, S(c.password), *c.keyFile ? kdbx(c.keyFile) : QString());
        ASSERT_EQ(shown.size(), 1);
        if (c.message) EXPECT_EQ(shown[0], S(c.message));
        EXPECT_FALSE(shown[0].isEmpty());
        EXPECT_FALSE(form->Logic().Loaded());
        EXPECT_EQ(form->gridModel->rowCount(), 0);
        EXPECT_TRUE(Ready());
        EXPECT_EQ(form->edtPassword->text(), S(c.password)); // kept for another try
    }
    // The right key file opens it.
    Open(kdbx("pk4_argon2d_chacha_gzip_pw_keybin.kdbx"), kKdbxPassword, kdbx("key_bin32.key"));
    EXPECT_TRUE(form->Logic().Loaded());
    EXPECT_GT(form->gridModel->rowCount(), 0);
}

TEST_F(ImportKeePassOpen, AKdbxFileWaitsForItsPasswordUnlessAKeyFileIsGiven) {
    const QString file = kdbx("pk4_argon2id_aes_plain_keyhex_only.kdbx");
    form->edtFile->edit->setText(file);
    form->edtPassword->setText(QStringLiteral("   "));
    // Finishing the file field: nothing happens until there is a password.
    Q_EMIT form->edtFile->edit->editingFinished();
    EXPECT_FALSE(form->Logic().Loaded());
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
    // "Abrir base" asks for it.
    wstest::AnswerValidar(prompt, shown);
    form->btnOpenKdbx->click();
    EXPECT_EQ(shown, QStringList{S(rsImportKeePassNeedPassword)});
    EXPECT_EQ(form->focusWidget(), form->edtPassword);

    // A key file alone: the empty password is allowed.
    Open(file, QString(), kdbx("key_hex64.key"));
    EXPECT_TRUE(form->Logic().Loaded());
    EXPECT_EQ(form->Logic().LastLoadedPath(), file);
}

TEST_F(ImportKeePassOpen, CancelReturnsAtOnceAndTheWorkersLateResultIsDropped) {
    auto blocked = std::make_shared<BlockedOpen>();
    form->Logic().OpenProc = BlockedOpen::Proc(blocked, kSmallXml);
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (blocked->entered && OvActiveIndeterminateProgress())
            OvActiveIndeterminateProgress()->btnCancel->click();
    });
    canceller.start(5);
    Open(kdbx("kxc4_aeskdf_pw.kdbx"), kKdbxPassword);
    canceller.stop();

    // Back in the dialog, the worker still inside its open.
    EXPECT_TRUE(blocked->entered);
    EXPECT_EQ(TKdbxOpenJob::RunningCount(), 1);
    EXPECT_FALSE(form->Logic().Loaded());
    EXPECT_EQ(form->gridModel->rowCount(), 0);
    EXPECT_TRUE(Ready());
    EXPECT_TRUE(prompt.Dialogs.isEmpty());
    EXPECT_EQ(OvActiveIndeterminateProgress(), nullptr);

    // The dialog can go away too; nothing waits for the worker.
    form.reset();
    blocked->Release();
    WaitForNoWorkers();
}

TEST(ImportKeePassOpenJob, AnAbandonedJobDropsItsResult) {
    WaitForNoWorkers();
    auto blocked = std::make_shared<BlockedOpen>();
    std::shared_ptr<TKdbxOpenJob> job = TKdbxOpenJob::Start(QStringLiteral("x.kdbx"), QStringLiteral("pw"),
                                                            {}, BlockedOpen::Proc(blocked, kSmallXml));
    ASSERT_TRUE(wstest::WaitUntil([&] { return blocked->entered.load(); }));
    EXPECT_FALSE(job->WaitFor(10));
    job->Abandon();
    blocked->Release();
    EXPECT_TRUE(job->WaitFor(10000));
    EXPECT_EQ(job->TakeTree(), nullptr);
    job.reset();
    WaitForNoWorkers();

    // Not abandoned: the tree is there, once.
    blocked = std::make_shared<BlockedOpen>();
    blocked->Release();
    job = TKdbxOpenJob::Start(QStringLiteral("x.kdbx"), QStringLiteral("pw"), {},
                              BlockedOpen::Proc(blocked, kSmallXml));
    ASSERT_TRUE(job->WaitFor(10000));
    EXPECT_TRUE(job->Ok()) << s(job->Err());
    std::unique_ptr<TKeePassTree> tree = job->TakeTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->CountAllClaves(), 1);
    EXPECT_EQ(job->TakeTree(), nullptr);
}

TEST(ImportKeePassOpenDeathTest, TheProgramEndsAtOnceWhileAWorkerStillDerivesAKey) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString hostile = MakeHostileKdbx(dir.path());
    EXPECT_EXIT(
        {
            std::shared_ptr<TKdbxOpenJob> job = TKdbxOpenJob::Start(hostile, kKdbxPassword, {});
            // Well inside the two billion AES rounds when the program ends; the exit status is kept.
            job->WaitFor(300);
            const int status = job->Finished() ? 99 : 7;
            // The child ends without unwinding: its own folders go here.
            dir.remove();
            zmtest::settingsDir().remove();
            std::exit(status);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(ImportKeePassOpen, CancelKillsTheKeyDerivationAndTheNextOpenWorks) {
    QTemporaryDir dir;
    const QString hostile = MakeHostileKdbx(dir.path());
    QTimer canceller;
    qint64 pid = 0;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (KdbxDeriveChildPid() != 0 && OvActiveIndeterminateProgress()) {
            pid = KdbxDeriveChildPid();
            OvActiveIndeterminateProgress()->btnCancel->click();
        }
    });
    // Three cancelled opens leave no derivation running.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        pid = 0;
        canceller.start(5);
        Open(hostile, kKdbxPassword);
        canceller.stop();
        ASSERT_NE(pid, 0);
        EXPECT_TRUE(Ready());
        EXPECT_FALSE(form->Logic().Loaded());
        EXPECT_TRUE(WithinTwoSeconds([&] { return ProcessGone(pid); }));
        // The worker, and its copy of the password, are gone too.
        EXPECT_TRUE(WithinTwoSeconds([] { return TKdbxOpenJob::RunningCount() == 0; }));
        EXPECT_EQ(KdbxDeriveChildrenRunning(), 0);
    }
    EXPECT_TRUE(prompt.Dialogs.isEmpty());

    wstest::AnswerValidar(prompt, shown);
    Open(kdbx("kxc4_aeskdf_pw.kdbx"), kKdbxPassword);
    EXPECT_TRUE(form->Logic().Loaded());
    EXPECT_GT(form->gridModel->rowCount(), 0);
}

TEST(ImportKeePassOpenJob, OneKeyDerivationRunsAtATime) {
    WaitForNoWorkers();
    QTemporaryDir dir;
    const QString hostile = MakeHostileKdbx(dir.path());
    std::shared_ptr<TKdbxOpenJob> first = TKdbxOpenJob::Start(hostile, kKdbxPassword, {});
    ASSERT_TRUE(wstest::WaitUntil([] { return KdbxDeriveChildPid() != 0; }));
    const qint64 firstPid = KdbxDeriveChildPid();
    std::shared_ptr<TKdbxOpenJob> second = TKdbxOpenJob::Start(hostile, kKdbxPassword, {});
    // The second waits while the first derives.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(KdbxDeriveChildrenRunning(), 1);
        EXPECT_EQ(KdbxDeriveChildPid(), firstPid);
    }
    EXPECT_EQ(TKdbxOpenJob::RunningCount(), 2);
    // Once the first is abandoned, its helper is killed and the second's starts.
    first->Abandon();
    // (The first's pid stays published for a moment after its helper is gone: wait for another.)
    ASSERT_TRUE(WithinTwoSeconds([&] {
        const qint64 pid = KdbxDeriveChildPid();
        return ProcessGone(firstPid) && pid != 0 && pid != firstPid;
    }));
    const qint64 secondPid = KdbxDeriveChildPid();
    EXPECT_NE(secondPid, firstPid);
    EXPECT_FALSE(second->Finished());
    second->Abandon();
    EXPECT_TRUE(WithinTwoSeconds([&] { return ProcessGone(secondPid); }));
    EXPECT_TRUE(WithinTwoSeconds([] { return TKdbxOpenJob::RunningCount() == 0; }));
    EXPECT_EQ(KdbxDeriveChildrenMostAtOnce(), 1);
}

TEST_F(ImportKeePassOpen, APipePickedAsAKeePassFileGivesAMessageAtOnce) {
    QTemporaryDir dir;
    bool unblocked = false;
    for (const char* name : {"tuberia.xml", "tuberia.kdbx"}) {
        SCOPED_TRACE(name);
        const QString fifo = dir.filePath(S(name));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Should the read block on the pipe, a writer lets it go and the test fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            unblocked = true;
            zmtest::unblockFifo(fifo);
        });
        guard.start(10000);
        shown.clear();
        wstest::AnswerValidar(prompt, shown);
        Open(fifo, kKdbxPassword);
        guard.stop();
        EXPECT_FALSE(unblocked);
        EXPECT_EQ(shown, QStringList{S(C_PICKED_NOT_REGULAR_MSG)});
        EXPECT_FALSE(form->Logic().Loaded());
        EXPECT_TRUE(Ready());
    }
}
