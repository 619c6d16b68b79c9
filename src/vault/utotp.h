#pragma once
// Time-based one-time passwords (HMAC-SHA-1, 30-second steps, 6 digits) for a key entry's
// Base32 secret, and the countdown helpers of the code window.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QtGlobal>
#include <functional>

constexpr int C_TOTP_STEP_SEC = 30;
constexpr int C_TOTP_DIGITS = 6;

// "A"-"Z" (either case) -> 0-25, "2"-"7" -> 26-31, anything else -1.
int Base32Value(QChar c);

// Tolerant Base32: upper-cases, stops at the first "=", skips characters outside the alphabet.
// Needs at least 8 symbols; left-over bits are dropped.
bool Base32Decode(const QString& secret, QByteArray& out);

// HMAC-SHA-1; an empty key is allowed. Empty result on a library failure.
QByteArray HmacSha1(const QByteArray& key, const QByteArray& message);

// The clock the TOTP functions read, in Unix milliseconds (UTC). Tests install a fixed one;
// an empty function restores the system clock.
using TTotpClock = std::function<qint64()>;
void SetTotpClock(TTotpClock clock);

qint64 TotpUnixNow();   // Unix seconds
qint64 TotpUnixMsNow(); // Unix milliseconds

// The current code, or empty text when the secret does not decode.
QString GetTotpCode(const QString& secret);
// The code at a given Unix second (the same rules as GetTotpCode).
QString GetTotpCodeAt(const QString& secret, qint64 unixSeconds);

// Whole seconds left in the current step, rounded up: 1..30.
int TotpSecondsRemaining();
int TotpSecondsRemainingAt(qint64 unixMs);
// Fraction of the current step still to run, 0..1.
double TotpFractionRemaining();
double TotpFractionRemainingAt(qint64 unixMs);
