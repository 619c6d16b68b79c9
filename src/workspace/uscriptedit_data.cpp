#include "workspace/uscriptedit_data.h"

#include "base/ovlang.h"
#include "base/ovvalidar.h"
#include "workspace/ueditorfiles.h"

#include <QFileInfo>

namespace {
const QByteArray kBom("\xEF\xBB\xBF");

QString limitMessage() {
    return FormatTR(QStringLiteral("El script no puede superar %d caracteres."), C_CLAVE_TEXTO_MAX);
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
    const QString loaded = ScriptLinesToCrLf(QString::fromUtf8(bytes));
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
