// Password generator: family balancing with an injected random source, limits and messages.
#include "vault/ugenpass.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <random>

namespace {

// Maps a character to its family by looking it up in each pool in turn; anything outside them is
// cfNone, which the balance test treats as a failure.
TCharFamily familyOf(QChar c, const QString& specials) {
    if (C_ASCII_UPPER.contains(c)) return cfUpper;
    if (C_ASCII_LOWER.contains(c)) return cfLower;
    if (C_ASCII_DIGIT.contains(c)) return cfDigit;
    if (specials.contains(c)) return cfSpecial;
    return cfNone;
}

// Seeded Mersenne Twister returning uniform indices in [0, n-1]. The engine lives in a shared_ptr,
// so copies of the lambda share one state, and each seed gives a repeatable sequence.
TRandomIndex seeded(unsigned seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(*engine); };
}

// Always picking index 0 or n-1 makes both the family order and the characters fully predictable.
const TRandomIndex alwaysFirst = [](uint32_t) { return 0u; };
const TRandomIndex alwaysLast = [](uint32_t n) { return n - 1; };

// Generates a password and checks that it has no error and exactly the requested length.
QString gen(int len, bool u, bool l, bool d, bool s, const TRandomIndex& rnd,
            const QString& specials = C_DEFAULT_SPECIALS) {
    QString err;
    const QString pw = GeneratePassword(len, u, l, d, s, specials, err, rnd);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(pw.size(), len);
    return pw;
}

TEST(GenPass, LengthAndChoiceErrors) {
    const struct {
        int len;
        bool u, l, d, s;
        const char* specials;
        const char* message;
    } cases[] = {
        {3, true, true, true, true, "!$", "La longitud mínima es 4."},
        {33, true, true, true, true, "!$", "La longitud máxima es 32."},
        {-1, false, false, false, false, "", "La longitud mínima es 4."},
        {8, true, false, false, true, "abc 123 XYZ",
         "Indique caracteres especiales válidos o desmarque esa opción."},
        {8, false, false, false, true, "\t\n ñé",
         "Indique caracteres especiales válidos o desmarque esa opción."},
        {8, false, false, false, false, "!$", "Marque al menos una familia de caracteres."},
    };
    // Each bad input gives an empty password plus its message. The case with length -1 and no
    // families reports the length, so length is checked before the family choice.
    for (const auto& c : cases) {
        QString err;
        EXPECT_TRUE(GeneratePassword(c.len, c.u, c.l, c.d, c.s, QString::fromUtf8(c.specials), err, seeded(1))
                        .isEmpty());
        EXPECT_EQ(err, QString::fromUtf8(c.message)) << c.len;
    }
    // The bounds themselves work, also with the system generator.
    QString err;
    // The bounds 4 and 32 are both accepted.
    EXPECT_EQ(GeneratePassword(4, true, true, true, true, C_DEFAULT_SPECIALS, err).size(), 4);
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(GeneratePassword(32, true, true, true, true, C_DEFAULT_SPECIALS, err).size(), 32);
    EXPECT_TRUE(err.isEmpty());
    // Specials not asked for are not checked.
    EXPECT_EQ(GeneratePassword(6, false, true, false, false, "abc", err).size(), 6);
    EXPECT_TRUE(err.isEmpty());
}

TEST(GenPass, ScriptedSourceGivesExactPasswords) {
    // alwaysFirst starts with upper and then takes the first unused character of each family: A,
    // a, B, b and so on. alwaysLast starts with lower and takes the last unused one: z, Z, y...
    EXPECT_EQ(gen(8, true, true, false, false, alwaysFirst), "AaBbCcDd");
    EXPECT_EQ(gen(8, true, true, false, false, alwaysLast), "zZyYxXwW");
    EXPECT_EQ(gen(8, true, true, true, true, alwaysFirst), "Aa0!Bb1$");
    // With digits only, 0-9 are used up after ten characters, so the pool resets and alwaysFirst
    // gives "00".
    EXPECT_EQ(gen(12, false, false, true, false, alwaysFirst), "012345678900");
}

// For each of 200 seeds it checks four things: every character belongs to a requested family, no
// two neighbours share a family, min(k, len) families appear, and each family gets len/k or
// len/k+1 characters. For example, with length 31 and three families each family has 10 or 11.
TEST(GenPass, FamiliesAlternateAndBalance) {
    const struct {
        bool u, l, d, s;
        int len;
    } cases[] = {{true, true, false, false, 8}, {true, true, true, true, 8},  {true, false, true, false, 32},
                 {false, true, true, true, 31}, {true, true, true, true, 32}, {true, true, true, false, 4}};
    QSet<TCharFamily> firstFamilies;
    for (const auto& c : cases) {
        const int k = int(c.u) + int(c.l) + int(c.d) + int(c.s);
        for (unsigned seed = 0; seed < 200; ++seed) {
            const QString pw = gen(c.len, c.u, c.l, c.d, c.s, seeded(seed));
            QMap<TCharFamily, int> counts;
            for (int i = 0; i < pw.size(); ++i) {
                const TCharFamily f = familyOf(pw[i], C_DEFAULT_SPECIALS);
                ASSERT_NE(f, cfNone) << pw.toStdString();
                ++counts[f];
                if (i > 0) ASSERT_NE(f, familyOf(pw[i - 1], C_DEFAULT_SPECIALS)) << pw.toStdString();
            }
            ASSERT_EQ(counts.size(), std::min(k, c.len));
            for (int n : counts)
                ASSERT_TRUE(n == c.len / k || n == c.len / k + 1) << pw.toStdString();
            // Eight characters from two families must split exactly 4 and 4.
            if (c.len == 8 && k == 2) {
                EXPECT_EQ(counts[cfUpper], 4);
                firstFamilies.insert(familyOf(pw[0], C_DEFAULT_SPECIALS));
            }
            if (c.len == 8 && k == 4) {
                for (int n : counts)
                    EXPECT_EQ(n, 2);
            }
        }
    }
    // The first family is drawn, not fixed.
    EXPECT_EQ(firstFamilies.size(), 2);
}

TEST(GenPass, CharactersRepeatOnlyWhenPoolIsUsedUp) {
    for (unsigned seed = 0; seed < 100; ++seed) {
        const QString digits = gen(12, false, false, true, false, seeded(seed));
        // The first ten digits are all different before any repeats.
        EXPECT_EQ(QSet<QChar>(digits.begin(), digits.begin() + 10).size(), 10) << digits.toStdString();

        // Upper and digits, 16 of each: letters never repeat, digits only after all ten were used.
        const QString mixed = gen(32, true, false, true, false, seeded(seed));
        QString letters, nums;
        for (QChar c : mixed)
            (c.isDigit() ? nums : letters).append(c);
        EXPECT_EQ(QSet<QChar>(letters.begin(), letters.end()).size(), letters.size());
        EXPECT_EQ(QSet<QChar>(nums.begin(), nums.begin() + 10).size(), 10);

        const QString specials = gen(12, false, false, false, true, seeded(seed));
        EXPECT_EQ(QSet<QChar>(specials.begin(), specials.end()),
                  QSet<QChar>(C_DEFAULT_SPECIALS.begin(), C_DEFAULT_SPECIALS.end()));
    }
}

TEST(GenPass, SanitizeAndPoolHelpers) {
    // Only printable ASCII symbols remain: letters, digits, space, tab, ñ, € and DEL are dropped.
    // The second '!' is dropped as well, and the order of first appearance is kept.
    EXPECT_EQ(SanitizeAsciiSpecials(QString::fromUtf8("a!b !\t$9Z~ñ€\x7f\"")), QStringLiteral("!$~\""));
    EXPECT_EQ(SanitizeAsciiSpecials(C_DEFAULT_SPECIALS), C_DEFAULT_SPECIALS);
    // Keeps the pool characters missing from the used string, in pool order.
    EXPECT_EQ(UnusedInPool("abcd", "xbzd"), "ac");
    EXPECT_TRUE(FamilyHasUnused("abc", "ab"));
    EXPECT_FALSE(FamilyHasUnused("abc", "cab"));
    // With only 'c' unused it picks 'c'. Once every character is used it falls back to the whole
    // pool, where alwaysLast picks 'd'.
    EXPECT_EQ(PickPreferUnused("abcd", "abd", alwaysLast), QChar('c'));
    EXPECT_EQ(PickPreferUnused("abcd", "abcd", alwaysLast), QChar('d'));
    EXPECT_EQ(PickFrom("xyz", alwaysFirst), QChar('x'));
}

TEST(GenPass, SystemSourceStaysInRangeAndCoversIt) {
    QSet<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t v = SystemRandomIndex(7);
        ASSERT_LT(v, 7u);
        seen.insert(v);
    }
    // 2000 draws hit all seven values, and n = 1 can only yield 0.
    EXPECT_EQ(seen.size(), 7);
    EXPECT_EQ(SystemRandomIndex(1), 0u);
}

} // namespace
