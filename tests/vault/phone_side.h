#pragma once
// Runs the phone's side of the payloads (tests/fixtures/phone/phone_side.py, written on
// python3-cryptography independently of our code) and hands back what it printed.
#include "common/testutil.h"

#include <QProcess>
#include <QStringList>

namespace zmtest {

struct PhoneResult {
    bool ok = false;      // the script opened and checked the payload
    QByteArray plaintext; // what it printed
    QString error;        // its reason when it refused
};

inline PhoneResult runPhoneSide(const QStringList& args) {
    QProcess proc;
    proc.start(QStringLiteral("/usr/bin/python3"),
               QStringList{fixturePath(QStringLiteral("phone/phone_side.py"))} + args);
    PhoneResult r;
    if (!proc.waitForStarted(10000) || !proc.waitForFinished(120000)) {
        proc.kill();
        proc.waitForFinished(5000);
        r.error = QStringLiteral("phone script did not run");
        return r;
    }
    r.plaintext = proc.readAllStandardOutput();
    r.error = QString::fromUtf8(proc.readAllStandardError());
    r.ok = proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    return r;
}

} // namespace zmtest
