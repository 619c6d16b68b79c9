#pragma once
// Deriving a KDBX key in a child process that can be stopped.
//
// A file chooses its own key derivation, and a hostile one asks for billions of AES rounds or
// gigabytes of Argon2 memory; the computation itself cannot be interrupted. So the import derives in
// a small helper program installed beside the program: the request (counts, seed and composite key)
// goes to it through its standard input, never on its command line or in a file, and only the
// derived key (or the failure) comes back. Cancelling kills the helper, which gives its processor
// time and memory back at once. One helper runs at a time: a second derivation waits for the first.
#include "interchange/ukdbx.h"

#include <QString>
#include <functional>

// The request as the helper reads it, and back.
QByteArray KdbxEncodeDeriveRequest(const TKdbxKdfRequest& request, const QByteArray& compositeKey);
bool KdbxDecodeDeriveRequest(const QByteArray& bytes, TKdbxKdfRequest& request, QByteArray& compositeKey);

// The helper program's main: reads one request from standard input, writes the key to standard
// output, and gives the exit status (0 when derived).
int KdbxDeriveHelperMain();

// The helper's file name, and where the program looks for it: beside its own executable unless a
// path was set (tests set the one their build made).
QString KdbxDeriveHelperName();
QString KdbxDeriveHelperPath();
void KdbxSetDeriveHelperPath(const QString& path);

enum class TKdbxChildDeriveResult { cdOk, cdFailed, cdCancelled, cdNoHelper };

// Derives in the helper, waiting first for any other derivation to end. cancelled is asked about
// every 20 ms, while waiting and while the helper runs: true kills the helper and gives cdCancelled.
TKdbxChildDeriveResult KdbxDeriveInChild(const TKdbxKdfRequest& request, const QByteArray& compositeKey,
                                         QByteArray& transformedKey, const std::function<bool()>& cancelled);

// A deriver for KdbxSetDeriveProcForThread that derives in the helper.
TKdbxDeriveProc KdbxChildDeriveProc(std::function<bool()> cancelled);

// For tests: helpers running now, the process id of the running one (0 when none), and the most
// that ever ran at once.
int KdbxDeriveChildrenRunning();
qint64 KdbxDeriveChildPid();
int KdbxDeriveChildrenMostAtOnce();
