// Replays the inputs kept from fuzzing (tests/fixtures/kdbx/fuzz): "kdbx-*" through the KDBX
// target's dispatch, "keyfile-*" as key-file contents. Each must end with a result or a message.
#include <gtest/gtest.h>

#include <QDir>

#include "../fuzz/fuzz_kdbx_modes.h"
#include "common/testutil.h"

namespace {

QStringList inputs(const QString& prefix) {
    QDir dir(QStringLiteral(ZM_FIXTURES "/kdbx/fuzz"));
    QStringList out;
    for (const QString& name : dir.entryList({prefix + "*"}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

TEST(KdbxFuzzRegressions, KdbxInputs) {
    for (const QString& path : inputs("kdbx-")) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray data = zmtest::readAll(path);
        RunKdbxFuzzInput(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
    }
}

TEST(KdbxFuzzRegressions, KeyFileInputs) {
    for (const QString& path : inputs("keyfile-")) {
        SCOPED_TRACE(path.toStdString());
        QByteArray data = zmtest::readAll(path);
        QByteArray key;
        QString err;
        if (!KdbxKeyFromKeyFileBytes(data, key, err))
            EXPECT_EQ(err.toStdString(), "Keyfile inválido.");
    }
}

} // namespace
