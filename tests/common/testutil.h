#pragma once
// Shared helpers for the test executables.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Defined where the tests run under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define ZM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZM_TEST_ASAN 1
#endif
#endif

namespace zmtest {

// Folder of committed fixtures (tests/fixtures).
QString fixturePath(const QString& relative);

// Reads a whole file; empty on failure.
QByteArray readAll(const QString& path);

// Writes a whole file; false on failure.
bool writeAll(const QString& path, const QByteArray& data);

// Runs a program (no shell), feeds it input, waits up to two minutes and returns its standard
// output; rc gets the exit code, or -1 when it did not end normally.
QByteArray runProcess(const QString& program, const QStringList& args, int* rc = nullptr,
                      const QByteArray& input = {}, const QString& workDir = {});

// How often a secret occurs in this process's writable memory (heap, stacks, anonymous maps, the data
// of the program and its libraries). Only pages the process holds are read, so that a search never
// costs more memory than the process already has: untouched reserved memory and a sanitizer's shadow
// are left out. The secret is given masked (each byte XOR 0x5A), so that the search itself holds no
// copy of it; -1 where the process cannot read its own memory (no /proc).
int countInOwnMemory(const QByteArray& maskedSecret);
// Each byte XOR 0x5A: masks a secret for countInOwnMemory, and unmasks it again.
QByteArray maskBytes(const QByteArray& bytes);

// The settings root that every test executable points QSettings at.
QString settingsRoot();

// Processes events until pred holds or the time is up.
template <class P> bool waitUntil(P pred, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

// Opens the named pipe for writing and closes it again, which lets a reader blocked in its open go
// (a test of a reader that must never block fails then instead of hanging).
void unblockFifo(const QString& fifo);

} // namespace zmtest
