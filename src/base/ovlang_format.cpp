// Type-checked Format-style formatter. Catalogue texts and their arguments never reach a
// printf-family function: every specifier is checked against the type of its argument.
#include "base/ovlang.h"

#include <QLocale>

#include <cmath>
#include <cstdio>

namespace {

enum class ArgKind { Signed, Unsigned, Float, String, Pointer, Other };

// Sorts an argument by its stored type only, with no conversion, so a QString holding digits
// counts as String and fails "%d". Type ids not listed fall into Other, which no specifier
// accepts.
ArgKind kindOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::SChar:
        return ArgKind::Signed;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return ArgKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return ArgKind::Float;
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::Char:
        return ArgKind::String;
    case QMetaType::VoidStar:
        return ArgKind::Pointer;
    default:
        return ArgKind::Other;
    }
}

// Width of the argument's type in bytes (for the two's complement of %u and %x).
int byteWidth(const QVariant& v) {
    // sizeOf() gives 0 for types with no known size; such arguments are then treated as 64-bit, so
    // unsignedOf applies no mask to them.
    const int s = QMetaType(v.typeId()).sizeOf();
    return s > 0 ? s : 8;
}

// A QByteArray argument is decoded as UTF-8 and a char as one Latin-1 character; other kinds go
// through QVariant::toString.
QString stringOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    case QMetaType::Char:
        return QString(QChar::fromLatin1(v.value<char>()));
    default:
        return v.toString();
    }
}

// Always throws, naming the whole format and the reason. FormatTRv catches this to fall back to
// the source text.
[[noreturn]] void fail(const QString& fmt, const char* why) {
    throw EOvFormatError(QStringLiteral("Formato \"%1\" no válido o incompatible con el argumento (%2)")
                             .arg(fmt, QLatin1String(why))
                             .toStdString());
}

// Unsigned 64-bit view of an integer argument, as %u, %x and %p see it.
quint64 unsignedOf(const QVariant& v) {
    // A negative signed value narrower than 8 bytes is masked to its own width. For example, int
    // -1 (4 bytes) becomes 0xFFFFFFFF, so "%x" prints FFFFFFFF; a qint64 -1 keeps all 64 bits.
    if (kindOf(v) == ArgKind::Signed) {
        const qint64 s = v.toLongLong();
        const int w = byteWidth(v);
        if (s < 0 && w < 8) return quint64(s) & ((quint64(1) << (8 * w)) - 1);
        return quint64(s);
    }
    if (kindOf(v) == ArgKind::Pointer) return quint64(reinterpret_cast<quintptr>(v.value<void*>()));
    return v.toULongLong();
}

// Zero-fills after any minus sign up to prec digits, for example "-42" with prec 5 gives "-00042".
// A prec no larger than the digit count leaves the text unchanged.
QString withMinDigits(QString digits, int prec) {
    bool neg = digits.startsWith(QLatin1Char('-'));
    if (neg) digits.remove(0, 1);
    if (prec > digits.size()) digits.prepend(QString(prec - digits.size(), QLatin1Char('0')));
    return neg ? QLatin1Char('-') + digits : digits;
}

QString groupThousands(const QString& fixed) {
    // fixed is "[-]digits[.decimals]"
    QString sign, intPart = fixed, dec;
    if (intPart.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        intPart.remove(0, 1);
    }
    const qsizetype dot = intPart.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        dec = intPart.mid(dot);
        intPart.truncate(dot);
    }
    // Inserts commas every three digits, counting from the right of the integer part, so
    // "1234567.50" becomes "1,234,567.50". The i > 0 bound keeps "123" free of a leading comma.
    for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
        intPart.insert(i, QLatin1Char(','));
    return sign + intPart + dec;
}

// prec counts significant digits, clamped to 1..18, so snprintf is given prec - 1 decimals.
// Non-finite values skip snprintf and take QLocale's C text.
QString scientific(double d, int prec) {
    if (!std::isfinite(d)) return QLocale::c().toString(d);
    if (prec < 1) prec = 1;
    if (prec > 18) prec = 18;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", prec - 1, d); // only a double and a fixed format here
    QString s = QString::fromLatin1(buf);
    // Exponent with at least three digits: 1.5E+003.
    const qsizetype e = s.indexOf(QLatin1Char('E'));
    // e + 2 skips the "E" and its sign. For example, 1500 with prec 2 gives "1.5E+03", which is
    // padded to "1.5E+003".
    if (e >= 0 && e + 2 <= s.size()) {
        QString exp = s.mid(e + 2);
        while (exp.size() < 3)
            exp.prepend(QLatin1Char('0'));
        s = s.left(e + 2) + exp;
    }
    return s;
}

} // namespace

// Walks the format once. argPos is the index of the next argument and is shared by every specifier
// and by "*"; an "index:" prefix moves it, and later specifiers continue from the new position.
QString OvFormat(const QString& fmt, const QVariantList& args) {
    QString out;
    out.reserve(fmt.size() + 16);
    qsizetype argPos = 0;
    const qsizetype n = fmt.size();
    qsizetype i = 0;

    // Running past the last argument throws instead of reading out of range.
    auto nextArg = [&](const char* why) -> const QVariant& {
        if (argPos >= args.size()) fail(fmt, why);
        return args.at(argPos++);
    };
    // A "*" consumes one integer argument, bounded to ±100000 so that padding cannot grow without
    // limit. A negative value is later read as left alignment.
    auto intFromArgs = [&]() -> int {
        const QVariant& v = nextArg("falta un argumento");
        const ArgKind k = kindOf(v);
        if (k != ArgKind::Signed && k != ArgKind::Unsigned) fail(fmt, "'*' requiere un entero");
        const qint64 x = v.toLongLong();
        if (x < -100000 || x > 100000) fail(fmt, "anchura fuera de rango");
        return int(x);
    };
    // Reads either "*" or a run of decimal digits and returns whether it found any; with neither
    // it leaves value at 0 and returns false. Digit runs above 100000 throw.
    auto readNumber = [&](int& value) -> bool {
        if (i < n && fmt.at(i) == QLatin1Char('*')) {
            ++i;
            value = intFromArgs();
            return true;
        }
        bool any = false;
        qint64 v = 0;
        while (i < n && fmt.at(i).isDigit()) {
            v = v * 10 + fmt.at(i).digitValue();
            if (v > 100000) fail(fmt, "número demasiado grande");
            ++i;
            any = true;
        }
        value = int(v);
        return any;
    };

    while (i < n) {
        const QChar c = fmt.at(i);
        // Copies the literal text up to the next '%' in one step.
        if (c != QLatin1Char('%')) {
            const qsizetype next = fmt.indexOf(QLatin1Char('%'), i);
            const qsizetype end = next < 0 ? n : next;
            out.append(QStringView(fmt).mid(i, end - i));
            i = end;
            continue;
        }
        ++i;
        if (i >= n) fail(fmt, "'%' al final");
        if (fmt.at(i) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }

        // [index:] [-] [width] [.prec] type
        const qsizetype specStart = i;
        int number = 0;
        bool haveNumber = readNumber(number);
        // A number followed by ':' is an argument index, not a width. For example, "%1:s %s" uses
        // arguments 1 and then 2.
        if (haveNumber && i < n && fmt.at(i) == QLatin1Char(':')) {
            if (number < 0) fail(fmt, "índice no válido");
            argPos = number;
            ++i;
            haveNumber = false;
        }
        bool leftAlign = false, zeroPad = false;
        // Without a width read yet, an optional '-' and then a leading '0' are noted before the
        // width. Otherwise the number was the width, so a '0' at the start of the spec, as in
        // "%05d", means zero padding.
        if (!haveNumber) {
            if (i < n && fmt.at(i) == QLatin1Char('-')) {
                leftAlign = true;
                ++i;
            }
            if (i < n && fmt.at(i) == QLatin1Char('0')) zeroPad = true;
            haveNumber = readNumber(number);
        } else if (fmt.at(specStart) == QLatin1Char('0')) {
            zeroPad = true;
        }
        int width = haveNumber ? number : 0;
        // A negative width can only come from a "*" argument; it becomes left alignment with the
        // absolute width.
        if (width < 0) {
            leftAlign = true;
            width = -width;
        }
        int prec = -1;
        // A '.' with no digits gives precision 0; a negative "*" precision counts as none.
        if (i < n && fmt.at(i) == QLatin1Char('.')) {
            ++i;
            int p = 0;
            readNumber(p);
            prec = p < 0 ? -1 : p;
        }
        if (i >= n) fail(fmt, "especificador incompleto");
        // Type letters are case-insensitive; a character outside Latin-1 becomes 0 and reaches the
        // unknown-type failure.
        const char type = char(fmt.at(i).toLower().toLatin1());
        ++i;

        QString text;
        bool numeric = true;
        switch (type) {
        // Unsigned values go through toULongLong so that large values never print as negative.
        case 'd': {
            const QVariant& v = nextArg("falta un argumento");
            const ArgKind k = kindOf(v);
            if (k == ArgKind::Signed)
                text = QString::number(v.toLongLong());
            else if (k == ArgKind::Unsigned)
                text = QString::number(v.toULongLong());
            else
                fail(fmt, "%d requiere un entero");
            if (prec >= 0) text = withMinDigits(text, prec);
            break;
        }
        case 'u':
        case 'x': {
            const QVariant& v = nextArg("falta un argumento");
            const ArgKind k = kindOf(v);
            if (k != ArgKind::Signed && k != ArgKind::Unsigned) fail(fmt, "%u/%x requiere un entero");
            text = QString::number(unsignedOf(v), type == 'x' ? 16 : 10);
            if (type == 'x') text = text.toUpper();
            if (prec >= 0) text = withMinDigits(text, prec);
            break;
        }
        case 'p': {
            const QVariant& v = nextArg("falta un argumento");
            const ArgKind k = kindOf(v);
            if (k != ArgKind::Signed && k != ArgKind::Unsigned && k != ArgKind::Pointer)
                fail(fmt, "%p requiere una dirección");
            // Always at least 16 uppercase hex digits, for example 255 gives "00000000000000FF".
            text = withMinDigits(QString::number(unsignedOf(v), 16).toUpper(), 16);
            break;
        }
        case 'f':
        case 'e':
        case 'g':
        case 'n':
        case 'm': {
            const QVariant& v = nextArg("falta un argumento");
            const ArgKind k = kindOf(v);
            // Whole numbers are accepted too: the conversion is exact and harmless.
            if (k != ArgKind::Float && k != ArgKind::Signed && k != ArgKind::Unsigned)
                fail(fmt, "%f/%e/%g/%n/%m requiere un número");
            const double d = v.toDouble();
            // Precision is capped at 100. With none given, %f, %n and %m show 2 decimals and %e
            // and %g show 15 digits; %g treats 0 as 1. %n and %m produce the same
            // thousands-grouped fixed text.
            if (prec > 100) prec = 100;
            if (type == 'f')
                text = QLocale::c().toString(d, 'f', prec < 0 ? 2 : prec);
            else if (type == 'e')
                text = scientific(d, prec < 0 ? 15 : prec);
            else if (type == 'g')
                text = QLocale::c().toString(d, 'g', prec < 0 ? 15 : (prec == 0 ? 1 : prec));
            else
                text = groupThousands(QLocale::c().toString(d, 'f', prec < 0 ? 2 : prec));
            // "inf" and "nan" are padded with spaces, never with zeros.
            if (!std::isfinite(d)) numeric = false;
            break;
        }
        case 's': {
            const QVariant& v = nextArg("falta un argumento");
            if (kindOf(v) != ArgKind::String) fail(fmt, "%s requiere un texto");
            text = stringOf(v);
            // For %s the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            if (prec >= 0 && text.size() > prec) text.truncate(prec);
            numeric = false;
            break;
        }
        default:
            fail(fmt, "tipo de especificador desconocido");
        }

        // Width is a minimum and longer text is never cut. Zeros go after the sign and only for
        // numbers, so "%05d" of -42 gives "-0042", while "%05s" pads with spaces.
        if (text.size() < width) {
            const qsizetype pad = width - text.size();
            if (leftAlign) {
                text.append(QString(pad, QLatin1Char(' ')));
            } else if (zeroPad && numeric) {
                const bool neg = text.startsWith(QLatin1Char('-'));
                text.insert(neg ? 1 : 0, QString(pad, QLatin1Char('0')));
            } else {
                text.prepend(QString(pad, QLatin1Char(' ')));
            }
        }
        out.append(text);
    }
    return out;
}

// Uses the translated format when it differs from the source and formats cleanly. If the source
// format itself fails, the EOvFormatError reaches the caller.
QString FormatTRv(const QString& fmt, const QVariantList& args) {
    const QString translated = TranslateTR(fmt);
    if (translated != fmt) {
        // A catalogue can come from a file beside the program: a translation whose placeholders
        // do not fit falls back to the program's own text instead of failing the operation.
        try {
            return OvFormat(translated, args);
        } catch (const EOvFormatError&) {
        }
    }
    return OvFormat(fmt, args);
}
