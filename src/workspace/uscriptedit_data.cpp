#include "workspace/uscriptedit_data.h"

#include "base/ovlang.h"
#include "base/ovvalidar.h"
#include "workspace/ueditorfiles.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {
const QByteArray kBom("\xEF\xBB\xBF");

QString limitMessage() {
    return FormatTR(QStringLiteral("El script no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined. Every other
// byte is the Unicode character of the same number.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The text of a script file: UTF-8 when the bytes are valid UTF-8, else Windows-1252 (what Windows
// editors write). A byte that neither reads as is refused, never replaced.
bool decodeScriptBytes(const QByteArray& bytes, QString& text, QString& err) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString t = utf8.decode(bytes);
    if (!utf8.hasError()) {
        text = t;
        return true;
    }
    t.clear();
    t.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        const char16_t c = u >= 0x80 && u <= 0x9F ? kCp1252High[u - 0x80] : char16_t(u);
        if (c == 0) {
            err = QStringLiteral("El fichero no es texto UTF-8 ni Windows-1252.");
            return false;
        }
        t += QChar(c);
    }
    text = t;
    return true;
}
} // namespace

void TScriptEditData::Load(const TScriptRec& rec) {
    Descripcion = rec.Descripcion;
    Notas = rec.Notas;
    Script = rec.Script;
    PasoAPaso = rec.PasoAPaso;
}

void TScriptEditData::Store(TScriptRec& rec) const {
    rec.Descripcion = Descripcion.trimmed();
    rec.Notas = Notas;
    rec.Script = Script;
    rec.PasoAPaso = PasoAPaso;
}

void TScriptEditData::Validate(TOvValidar& v) const {
    if (Descripcion.trimmed().isEmpty())
        v.AddError(TranslateTR(QStringLiteral("Indique una descripción para el script.")));
    if (Script.trimmed().isEmpty())
        v.AddError(TranslateTR(QStringLiteral("Indique el contenido del script.")));
    if (Utf8Len(Script) > C_CLAVE_TEXTO_MAX) v.AddError(limitMessage());
}

QStringList ScriptTextLines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (t.isEmpty()) return {};
    if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
    return t.split(QLatin1Char('\n'));
}

QString ScriptLinesToCrLf(const QString& text) {
    QString out;
    for (const QString& line : ScriptTextLines(text))
        out += line + QStringLiteral("\r\n");
    return out;
}

QString MemoTextForRecord(const QString& memoText, const QString& loadedShown, const QString& loadedValue) {
    if (memoText == loadedShown) return loadedValue;
    QString t = memoText;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

bool LoadScriptFile(const QString& path, QString& text, QString& err) {
    text.clear();
    // Line breaks only grow (LF and CR become CR LF), so a file whose bytes, byte-order mark aside,
    // pass the limit can never give a script within it.
    QByteArray bytes;
    if (!ReadFileUpTo(path, qint64(C_CLAVE_TEXTO_MAX) + kBom.size(), limitMessage(), bytes, err))
        return false;
    if (bytes.startsWith(kBom)) bytes.remove(0, kBom.size());
    QString decoded;
    if (!decodeScriptBytes(bytes, decoded, err)) return false;
    const QString loaded = ScriptLinesToCrLf(decoded);
    if (Utf8Len(loaded) > C_CLAVE_TEXTO_MAX) {
        err = limitMessage();
        return false;
    }
    text = loaded;
    return true;
}

bool SaveScriptFile(const QString& path, const QString& memoText, QString& err) {
    return SaveBytesToFile(path, ScriptLinesToCrLf(memoText).toUtf8(), err);
}

QString ScriptDescFromFileName(const QString& path) {
    return QFileInfo(path).completeBaseName();
}

QString ProposedScriptFileName(const QString& descripcion) {
    // A description is no path: its separators stay in the name as "_".
    QString name = descripcion;
    for (QChar& c : name)
        if (c == u'/' || c == u'\\') c = u'_';
    return SafeBareFileName(name, QStringLiteral("script")) + QStringLiteral(".txt");
}
