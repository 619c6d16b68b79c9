// Files the administrator picks: a named pipe, a device or a huge file gives the reader's message at
// once instead of freezing the window or filling the memory; a folder is called a folder.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/ovlang.h"
#include "base/ovpickedfile.h"
#include "forms/forms_testlang.h"
#include "interchange/ukdbx.h"
#include "interchange/ukeepassxc.h"
#include "interchange/uvaultxml_import.h"
#include "link/uqrdecode.h"
#include "workspace/uapplock.h"
#include "workspace/ueditorfiles.h"
#include "workspace/uscriptedit_data.h"
#include "workspace/workspace_testutil.h"

using wstest::S;
using wstest::s;

namespace {

// Runs a reader on a thread of its own: a reader that blocks on the pipe fails the test instead of
// hanging it (a writer opened on the pipe then lets it go).
QString ReadGuarded(const std::function<QString()>& read, const QString& fifo) {
    std::packaged_task<QString()> task(read);
    std::future<QString> result = task.get_future();
    std::thread t(std::move(task));
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader blocked";
        for (int i = 0;
             i < 100 && result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
            zmtest::unblockFifo(fifo);
        }
    }
    t.join();
    return result.get();
}

struct Reader {
    const char* name;
    std::function<QString(const QString& path)> read; // the message it gives
    const char* tooBig;                               // the message for a file over its cap (null: no cap)
    qint64 bigSize;
};

} // namespace

TEST(PickedFiles, APipeOrAHugeFileGivesTheReadersMessageAtOnce) {
    wstest::TempVault vault;
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.xml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const qint64 huge = qint64(64) * 1024 * 1024 * 1024; // sparse: no disk is used
    const QString scriptTooBig = FormatTR(S("El script no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);

    const Reader readers[] = {
        {"attachment",
         [](const QString& p) {
             QByteArray b;
             QString err;
             LoadAdjuntoFromPath(p, b, err);
             return err;
         },
         "El fichero supera el máximo de 1024 KB.", 1024 * 1024 + 1},
        {"script",
         [](const QString& p) {
             QString text, err;
             LoadScriptFile(p, text, err);
             return err;
         },
         nullptr, huge},
        {"icon picture",
         [](const QString& p) {
             QByteArray bmp;
             QString err;
             IconBmpFromPictureFile(p, bmp, err);
             return err;
         },
         nullptr, 0},
        {"QR picture",
         [](const QString& p) {
             QString text, msg;
             DecodeQrFromFile(p, text, msg);
             return msg;
         },
         nullptr, 0},
        {"vault XML import",
         [&](const QString& p) {
             QString err;
             EXPECT_FALSE(ImportVaultXml(vault.db, p, QString(), err));
             return TranslateTR(err);
         },
         C_PICKED_TOO_BIG_512_MSG, huge},
        {"KeePass XML",
         [](const QString& p) {
             TKeePassTree tree;
             QString err;
             EXPECT_FALSE(tree.LoadFromFile(p, err));
             return TranslateTR(err);
         },
         C_PICKED_TOO_BIG_512_MSG, huge},
        {"KDBX",
         [](const QString& p) {
             QByteArray xml;
             TKdbxBinaryPool pool;
             QString err;
             EXPECT_FALSE(KdbxOpenFile(p, QStringLiteral("x"), {}, xml, pool, err));
             return TranslateTR(err);
         },
         C_PICKED_TOO_BIG_512_MSG, huge},
    };
    const QString notRegular = TranslateTR(QString::fromUtf8(C_PICKED_NOT_REGULAR_MSG));
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ReadGuarded([&] { return r.read(fifo); }, fifo), notRegular);
        EXPECT_EQ(ReadGuarded([&] { return r.read(QStringLiteral("/dev/zero")); }, fifo), notRegular);
        if (r.bigSize == 0) continue;
        const QString big = dir.filePath(QStringLiteral("big.bin"));
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(r.bigSize));
        f.close();
        const QString expected = r.tooBig ? TranslateTR(QString::fromUtf8(r.tooBig)) : scriptTooBig;
        EXPECT_EQ(ReadGuarded([&] { return r.read(big); }, fifo), expected);
        QFile::remove(big);
    }
}

TEST(PickedFiles, ARegularFileIsReadWholeWithinItsCap) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QByteArray content(5 * 1024 * 1024 + 7, 'x'); // more than one read block
    content[0] = 'a';
    content[content.size() - 1] = 'z';
    ASSERT_TRUE(zmtest::writeAll(path, content));
    QByteArray got;
    EXPECT_EQ(ReadPickedFile(path, content.size(), got), TPickedFileStatus::pfOk);
    EXPECT_EQ(got, content);
    EXPECT_EQ(ReadPickedFile(path, content.size() - 1, got), TPickedFileStatus::pfTooBig);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(ReadPickedFile(path, C_PICKED_FILE_ANY_SIZE, got, [] { return true; }),
              TPickedFileStatus::pfCancelled);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(ReadPickedFile(dir.filePath(QStringLiteral("no.txt")), 10, got), TPickedFileStatus::pfMissing);
    EXPECT_EQ(ReadPickedFile(dir.path(), 10, got),
              TPickedFileStatus::pfMissing); // a folder, as the readers say
}

// A folder where a file is expected exists: every reader that used to say the file does not exist
// says it is a folder, with its path, in the interface language.
TEST(PickedFiles, AFolderIsCalledAFolderWithItsPath) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("carpeta.zandordb"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const std::pair<const char*, std::function<QString()>> readers[] = {
        {"vault start form", [&] { return SubmitVaultStart(Vault, false, folder, S("abcde"), {}).Message; }},
        {"attachment",
         [&] {
             QByteArray b;
             QString err;
             EXPECT_FALSE(LoadAdjuntoFromPath(folder, b, err));
             return err;
         }},
        {"KeePass XML",
         [&] {
             TKeePassTree tree;
             QString err;
             EXPECT_FALSE(tree.LoadFromFile(folder, err));
             return err;
         }},
        {"KDBX",
         [&] {
             QByteArray xml;
             TKdbxBinaryPool pool;
             QString err;
             EXPECT_FALSE(KdbxOpenFile(folder, S("x"), {}, xml, pool, err));
             return err;
         }},
        {"QR picture",
         [&] {
             QString text, msg;
             EXPECT_FALSE(DecodeQrFromFile(folder, text, msg));
             return msg;
         }},
    };
    const std::pair<const char*, const char*> langs[] = {
        {"en", "The path is a folder, not a file: "},
        {"de", "Der Pfad ist ein Ordner, keine Datei: "},
        {"fr", "Le chemin est un dossier, pas un fichier : "},
    };
    for (const auto& [code, sentence] : langs) {
        TScopedTestLanguage lang(S(code));
        ASSERT_TRUE(lang.Active);
        for (const auto& [name, read] : readers)
            // As the windows show it: through the catalogue.
            EXPECT_EQ(s(TranslateTR(read())), s(S(sentence) + folder)) << code << " " << name;
    }
}
