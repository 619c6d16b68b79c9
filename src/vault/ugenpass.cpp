/*
 * Generates random passwords and exposes the helpers they are built from. Every random choice goes
 * through a TRandomIndex: the overloads without one use SystemRandomIndex over Botan's system
 * generator, and drawBelow clamps whatever a source returns into range. GeneratePassword checks
 * the length and families, then picks a family for each position and a character from it through
 * PickPreferUnused. A shared used string records each character already placed.
 */
#include "vault/ugenpass.h"

#include <botan/system_rng.h>

#include <QList>
#include <algorithm>
#include <limits>

// limit is the largest multiple of n that fits, so every index gets the same number of accepted
// values: for n = 10, limit is 4294967290 and each of 0..9 keeps 429496729. The four bytes are
// assembled big-endian into one value.
uint32_t SystemRandomIndex(uint32_t n) {
    if (n <= 1) return 0;
    // Reject the top values that would make some indices more likely than others.
    const uint32_t limit = std::numeric_limits<uint32_t>::max() - (std::numeric_limits<uint32_t>::max() % n);
    Botan::RandomNumberGenerator& rng = Botan::system_rng();
    for (;;) {
        uint8_t b[4];
        rng.randomize(b, sizeof b);
        const uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        if (v < limit) return v % n;
    }
}

namespace {

// Built once and shared by every overload that takes no source.
const TRandomIndex& systemSource() {
    static const TRandomIndex source = SystemRandomIndex;
    return source;
}

uint32_t drawBelow(const TRandomIndex& random, qsizetype n) {
    const uint32_t i = random(static_cast<uint32_t>(n));
    // A misbehaving source must not index out of range.
    return i < static_cast<uint32_t>(n) ? i : static_cast<uint32_t>(n - 1);
}

} // namespace

// Space and everything above 126 are dropped along with letters and digits: "a!!b #" gives "!#".
QString SanitizeAsciiSpecials(const QString& text) {
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 33 || u > 126) continue;
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) continue;
        if (!out.contains(c)) out.append(c);
    }
    return out;
}

QChar PickFrom(const QString& pool, const TRandomIndex& random) {
    if (pool.isEmpty()) return QChar();
    return pool.at(drawBelow(random, pool.size()));
}

QChar PickFrom(const QString& pool) {
    return PickFrom(pool, systemSource());
}

QString UnusedInPool(const QString& pool, const QString& used) {
    QString out;
    for (const QChar c : pool)
        if (!used.contains(c)) out.append(c);
    return out;
}

// With every character of the pool already used, the whole pool is drawn from, so a repeat happens
// only then.
QChar PickPreferUnused(const QString& pool, const QString& used, const TRandomIndex& random) {
    const QString unused = UnusedInPool(pool, used);
    return PickFrom(unused.isEmpty() ? pool : unused, random);
}

QChar PickPreferUnused(const QString& pool, const QString& used) {
    return PickPreferUnused(pool, used, systemSource());
}

bool FamilyHasUnused(const QString& pool, const QString& used) {
    return std::any_of(pool.begin(), pool.end(), [&used](QChar c) { return !used.contains(c); });
}

QString GeneratePassword(int length, bool useUpper, bool useLower, bool useDigits, bool useSpecials,
                         const QString& specials, QString& errMsg) {
    return GeneratePassword(length, useUpper, useLower, useDigits, useSpecials, specials, errMsg,
                            systemSource());
}

// With one family, characters follow only the prefer-unused rule. With more, each position
// excludes the family used just before, keeps the least-used of the rest, prefers among those the
// ones with characters not yet placed, and draws one at random. With upper and digits only, the
// families strictly alternate, since after a letter digits are the only candidate.
QString GeneratePassword(int length, bool useUpper, bool useLower, bool useDigits, bool useSpecials,
                         const QString& specials, QString& errMsg, const TRandomIndex& random) {
    errMsg.clear();
    if (length < C_GENPASS_MIN_LEN) {
        errMsg = QStringLiteral("La longitud mínima es 4.");
        return {};
    }
    if (length > C_GENPASS_MAX_LEN) {
        errMsg = QStringLiteral("La longitud máxima es 32.");
        return {};
    }
    const QString specialPool = SanitizeAsciiSpecials(specials);
    if (useSpecials && specialPool.isEmpty()) {
        errMsg = QStringLiteral("Indique caracteres especiales válidos o desmarque esa opción.");
        return {};
    }

    struct Family {
        TCharFamily kind;
        QString pool;
        int count;
    };
    QList<Family> families;
    if (useUpper) families.append({cfUpper, C_ASCII_UPPER, 0});
    if (useLower) families.append({cfLower, C_ASCII_LOWER, 0});
    if (useDigits) families.append({cfDigit, C_ASCII_DIGIT, 0});
    if (useSpecials) families.append({cfSpecial, specialPool, 0});
    if (families.isEmpty()) {
        errMsg = QStringLiteral("Marque al menos una familia de caracteres.");
        return {};
    }

    QString password;
    QString used;
    auto append = [&password, &used](QChar c) {
        password.append(c);
        if (!used.contains(c)) used.append(c);
    };

    if (families.size() == 1) {
        for (int i = 0; i < length; ++i)
            append(PickPreferUnused(families[0].pool, used, random));
        return password;
    }

    TCharFamily previous = cfNone;
    for (int i = 0; i < length; ++i) {
        QList<int> candidates;
        for (int f = 0; f < families.size(); ++f)
            if (families[f].kind != previous) candidates.append(f);
        int minCount = std::numeric_limits<int>::max();
        for (int f : candidates)
            minCount = std::min(minCount, families[f].count);
        QList<int> least;
        for (int f : candidates)
            if (families[f].count == minCount) least.append(f);
        QList<int> fresh;
        for (int f : least)
            if (FamilyHasUnused(families[f].pool, used)) fresh.append(f);
        // When no least-used family has characters left unused, the choice falls back to all of
        // them and a character repeats.
        const QList<int>& pickable = fresh.isEmpty() ? least : fresh;
        Family& chosen = families[pickable.at(drawBelow(random, pickable.size()))];
        append(PickPreferUnused(chosen.pool, used, random));
        ++chosen.count;
        previous = chosen.kind;
    }
    return password;
}
