// Replays the inputs kept from fuzzing (tests/fixtures/kdbx/fuzz): "kdbx-*" through the KDBX
// target's dispatch, "keyfile-*" as key-file contents. Each must end with a clean refusal (false with
// the reader's message) or a valid result (true, no message); a document handed back must in turn
// load into the KeePass tree or be refused by it with a message, as the import dialog would see it.
#include <gtest/gtest.h>

#include <QDir>

#include "../fuzz/fuzz_kdbx_modes.h"
#include "common/testutil.h"
#include "interchange/ukeepassxc.h"

namespace {

QStringList inputs(const QString& prefix) {
    QDir dir(QStringLiteral(ZM_FIXTURES "/kdbx/fuzz"));
    QStringList out;
    for (const QString& name : dir.entryList({prefix + "*"}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

TEST(KdbxFuzzRegressions, KdbxInputs) {
    const QStringList files = inputs("kdbx-");
    // One handful of samples per dispatch mode is kept; an empty or missing folder is a fault.
    ASSERT_GE(files.size(), 5);
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray data = zmtest::readAll(path);
        ASSERT_FALSE(data.isEmpty());
        const KdbxFuzzOutcome r = RunKdbxFuzzCase(reinterpret_cast<const uint8_t*>(data.constData()),
                                                  static_cast<size_t>(data.size()));
        if (!r.ok) {
            EXPECT_FALSE(r.err.trimmed().isEmpty());
            continue;
        }
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        TKeePassTree tree;
        QString err;
        if (!tree.LoadFromXmlBytes(r.xml, {}, err)) EXPECT_FALSE(err.trimmed().isEmpty());
    }
}

TEST(KdbxFuzzRegressions, KeyFileInputs) {
    const QStringList files = inputs("keyfile-");
    ASSERT_GE(files.size(), 5);
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QByteArray data = zmtest::readAll(path);
        QByteArray key;
        QString err;
        if (KdbxKeyFromKeyFileBytes(data, key, err)) {
            EXPECT_FALSE(key.isEmpty()); // an XML key file's data may have any length
            EXPECT_TRUE(err.isEmpty());
        } else {
            EXPECT_EQ(err.toStdString(), "Keyfile inválido.");
        }
    }
}

} // namespace
