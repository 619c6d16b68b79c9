#pragma once
// Random passwords built from up to four character families that alternate, are used about equally
// often and repeat a character only when the chosen families have none left unused.
#include <QString>
#include <cstdint>
#include <functional>

enum TCharFamily { cfNone = 0, cfUpper = 1, cfLower = 2, cfDigit = 3, cfSpecial = 4 };

inline const QString C_ASCII_UPPER = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
inline const QString C_ASCII_LOWER = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
inline const QString C_ASCII_DIGIT = QStringLiteral("0123456789");
inline const QString C_DEFAULT_SPECIALS = QStringLiteral("!$%.?-'_/=)(");

constexpr int C_GENPASS_MIN_LEN = 4;
constexpr int C_GENPASS_MAX_LEN = 32;

// Source of random indices: returns a uniformly chosen value in 0..n-1 for n >= 1.
using TRandomIndex = std::function<uint32_t(uint32_t n)>;

// The default source: the system's cryptographic generator, with rejection sampling so that every
// index is equally likely.
uint32_t SystemRandomIndex(uint32_t n);

QString GeneratePassword(int length, bool useUpper, bool useLower, bool useDigits, bool useSpecials,
                         const QString& specials, QString& errMsg);
QString GeneratePassword(int length, bool useUpper, bool useLower, bool useDigits, bool useSpecials,
                         const QString& specials, QString& errMsg, const TRandomIndex& random);

// Each printable ASCII character (33..126) that is neither a digit nor a letter, once, in order of
// first appearance.
QString SanitizeAsciiSpecials(const QString& text);

QChar PickFrom(const QString& pool);
QChar PickFrom(const QString& pool, const TRandomIndex& random);
QString UnusedInPool(const QString& pool, const QString& used);
QChar PickPreferUnused(const QString& pool, const QString& used);
QChar PickPreferUnused(const QString& pool, const QString& used, const TRandomIndex& random);
bool FamilyHasUnused(const QString& pool, const QString& used);
