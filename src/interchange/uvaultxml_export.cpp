/*
 * Serialises the open vault into a line-oriented UTF-8 XML document, then writes it as a plain
 * file or as an encrypted container. BuildVaultXmlUtf8 loads the device record, every group and
 * every entry, and appends the payload lines through the add* writers. It then hashes the trimmed
 * payload with SHA-256 and wraps it in a head that carries that digest and the format numbers.
 * ExportVaultXml turns the document into a file and chooses plain or encrypted output by the
 * trimmed password. Progress goes through a process-wide callback that a TVaultXmlProgressHold
 * installs for one operation, while the XmlProg* functions keep a shared done/total pair in the
 * globals below.
 */
#include "interchange/uvaultxml_export.h"

#include "base/ovlang.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"

#include <QRegularExpression>
#include <exception>

namespace {

// Every element line ends with this pair. The head's digest is computed over lines joined this
// way, so an importer that hashes the same bytes must see the CR LF pairs unchanged.
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// ---- Progress (one export or import at a time) ------------------------------------------------------
TVaultXmlProgressProc GXmlProgress;
// Shared count and total for the one running operation. The total is kept at 1 or more, so a
// receiver that divides done by total never meets zero.
int GXmlProgDone = 0;
int GXmlProgTotal = 1;

void report(int done, int total, const QString& status) {
    // With no hold installed the callback is empty, and the report is silently dropped.
    if (GXmlProgress) GXmlProgress(done, total, status);
}

// ---- Writing -----------------------------------------------------------------------------------------

// Appends one element line: <name>value</name> CR LF. A value holding a character that XML 1.0 cannot
// carry goes as <name encoding="base64">Base64 of its UTF-8</name> instead, so that it imports back
// unchanged; every other value is written exactly as before.
void addTag(QByteArray& out, const char* name, const QString& value) {
    out.append('<').append(name);
    if (XmlNeedsBase64(value)) {
        QByteArray utf8 = value.toUtf8();
        out.append(' ').append(C_XML_ENCODING_ATTR).append("=\"").append(C_XML_ENCODING_BASE64).append("\">");
        out.append(utf8.toBase64());
        // The temporary UTF-8 copy may hold a secret, because the password field is written
        // through here. It is overwritten before it is released.
        WipeBytes(utf8);
    } else {
        // Escaping covers only the five XML specials. Tabs and line breaks pass through raw, and
        // the importer keeps them as they are because it parses without end-of-line normalisation.
        out.append('>').append(XmlEsc(value).toUtf8());
    }
    out.append("</").append(name).append('>').append(kCrLf);
}

// Plain decimal with a leading minus for negatives. Digits never need escaping, so the bytes go in
// directly.
void addNum(QByteArray& out, const char* name, qint64 value) {
    out.append('<').append(name).append('>');
    out.append(QByteArray::number(value));
    out.append("</").append(name).append('>').append(kCrLf);
}

// Written as "1" or "0", which XmlToBool on import reads back as true and false.
void addFlag(QByteArray& out, const char* name, bool value) {
    out.append('<').append(name).append('>').append(value ? '1' : '0');
    out.append("</").append(name).append('>').append(kCrLf);
}

void addB64(QByteArray& out, const char* name, const QByteArray& bytes) {
    // An empty array becomes a self-closing element. On import its empty text turns back into an
    // empty array.
    if (bytes.isEmpty()) {
        out.append('<').append(name).append("/>").append(kCrLf);
        return;
    }
    out.append('<').append(name).append('>');
    out.append(bytes.toBase64());
    out.append("</").append(name).append('>').append(kCrLf);
}

// Writes a structural line such as "<grupos>" exactly as given, without escaping.
void addLine(QByteArray& out, const char* line) {
    out.append(line).append(kCrLf);
}

// A child list: "<list>", then each item between "<item>" and "</item>" lines, then "</list>".
template <typename List, typename Write>
void addList(QByteArray& out, const char* listName, const char* itemName, const List& items, Write write) {
    out.append('<').append(listName).append('>').append(kCrLf);
    for (const auto& it : items) {
        out.append('<').append(itemName).append('>').append(kCrLf);
        write(it);
        out.append("</").append(itemName).append('>').append(kCrLf);
    }
    out.append("</").append(listName).append('>').append(kCrLf);
}

// Overwrites a string's characters with zeros before clearing it. When the data is shared with
// another QString, filling would first detach and overwrite only a fresh copy, so the reference is
// simply dropped instead.
void wipeString(QString& s) {
    if (!s.isEmpty() && !s.isDetached()) {
        s.clear();
        return;
    }
    s.fill(QChar(0));
    s.clear();
}

// Load functions can fail without a message. The fixed fallback keeps Err non-empty, so callers
// can rely on it to tell a failure.
QString loadMessage(const QString& err) {
    return err.isEmpty() ? QStringLiteral("Error desconocido.") : err;
}

} // namespace

// ---- Module helpers ----------------------------------------------------------------------------------

QString XmlEsc(const QString& s) {
    // Reserves a little more than the input, since most texts need few entities or none. For
    // example, "a<b" becomes "a&lt;b", six characters where three were reserved plus 8.
    QString r;
    r.reserve(s.size() + 8);
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&':
            r.append(QLatin1String("&amp;"));
            break;
        case '<':
            r.append(QLatin1String("&lt;"));
            break;
        case '>':
            r.append(QLatin1String("&gt;"));
            break;
        case '"':
            r.append(QLatin1String("&quot;"));
            break;
        case '\'':
            r.append(QLatin1String("&apos;"));
            break;
        default:
            r.append(c);
        }
    }
    return r;
}

bool XmlNeedsBase64(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // C0 controls other than tab, LF and CR, plus the non-characters U+FFFE and U+FFFF, force
        // Base64. For example, a text holding U+0001 returns true, while "line\r\n" returns false.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF) return true;
    }
    return false;
}

QString BoolXml(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Reuses addTag on a byte buffer, so the string form is byte-identical to the document's own
// lines. It then drops the trailing CR LF that addTag always appends.
QString Tag(const QString& name, const QString& value) {
    QByteArray line;
    const QByteArray n = name.toUtf8();
    addTag(line, n.constData(), value);
    line.chop(kCrLf.size());
    return QString::fromUtf8(line);
}

QString TagB64(const QString& name, const QByteArray& bytes) {
    // With no bytes the element is self-closing, matching addB64.
    if (bytes.isEmpty()) return QLatin1Char('<') + name + QLatin1String("/>");
    return QLatin1Char('<') + name + QLatin1Char('>') + BytesToBase64Xml(bytes) + QLatin1String("</") + name +
           QLatin1Char('>');
}

QString BytesToBase64Xml(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray TrimXmlPayload(const QByteArray& utf8) {
    auto isWs = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    // Only the four XML whitespace bytes are stripped from the ends. The exporter applies this
    // trim before hashing and the importer applies it before re-hashing, so both sides digest the
    // same span.
    qsizetype b = 0, e = utf8.size();
    while (b < e && isWs(utf8[b]))
        ++b;
    while (e > b && isWs(utf8[e - 1]))
        --e;
    return utf8.mid(b, e - b);
}

QString TrimXmlPayload(const QString& s) {
    auto isWs = [](QChar c) {
        return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
               c == QLatin1Char(' ');
    };
    qsizetype b = 0, e = s.size();
    while (b < e && isWs(s[b]))
        ++b;
    while (e > b && isWs(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QByteArray StringUtf8ToBytes(const QString& s) {
    return s.toUtf8();
}

QString TrimBlanksAndControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    // Every code unit at or below U+0020 counts as blank, so spaces, tabs, line breaks and other
    // controls go from both ends. For example, " \tpass\n" becomes "pass", and inner characters
    // are kept.
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

void XmlProgIndet(const QString& status) {
    // A total of -1 tells the receiver that the amount of work is unknown.
    report(0, -1, status);
}

void XmlProgBegin(int total, const QString& status) {
    // A total below 1 is raised to 1, so done/total stays defined even when there is nothing to
    // count.
    GXmlProgTotal = total < 1 ? 1 : total;
    GXmlProgDone = 0;
    report(0, GXmlProgTotal, status);
}

void XmlProgStep(const QString& status, int increment) {
    // The sum is formed in 64 bits so it cannot overflow an int. It is then clamped into 0..total,
    // so extra steps stop at the total and a negative increment never goes below zero.
    qint64 n = qint64(GXmlProgDone) + increment;
    if (n > GXmlProgTotal) n = GXmlProgTotal;
    if (n < 0) n = 0;
    GXmlProgDone = int(n);
    report(GXmlProgDone, GXmlProgTotal, status);
}

void XmlProgDoneMsg(const QString& status) {
    GXmlProgDone = GXmlProgTotal;
    report(GXmlProgTotal, GXmlProgTotal, status);
}

TVaultXmlProgressHold::TVaultXmlProgressHold(const TVaultXmlProgressProc& proc) {
    // The state is global, so a second hold replaces the first one's callback. The second hold's
    // destructor then clears the callback for both.
    GXmlProgress = proc;
    GXmlProgDone = 0;
    GXmlProgTotal = 1;
}

TVaultXmlProgressHold::~TVaultXmlProgressHold() {
    GXmlProgress = nullptr;
    GXmlProgDone = 0;
    GXmlProgTotal = 1;
}

// ---- Building the document -----------------------------------------------------------------------

namespace {
// An identifier that came from KeePass (which a later KeePass import matches entries by), as opposed
// to the program's own standard form (36 characters, 8-4-4-4-12 hexadecimal digits) given to new items.
bool isKeePassIdentifier(const QString& uuid) {
    // Compiled once and reused across calls. Any non-blank identifier outside the 8-4-4-4-12
    // hexadecimal form counts, for example a 32-digit hex string without dashes, or one wrapped in
    // braces.
    static const QRegularExpression standard(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString u = uuid.trimmed();
    return !u.isEmpty() && !standard.match(u).hasMatch();
}
} // namespace

QByteArray BuildVaultXmlUtf8(TVaultDB& db, QString& Err, TVaultXmlLeftOut* leftOut) {
    Err.clear();
    // Everything is loaded before any line is written. On any failure the result is empty with Err
    // set, so a partial document is never returned.
    if (!db.IsOpen()) {
        Err = QStringLiteral("No hay base de datos abierta.");
        return {};
    }
    XmlProgIndet(QStringLiteral("Cargando datos de la base…"));
    TGrupoList grupos;
    TClaveList claves;
    TDispositivoRec dev;
    QString e;
    // Short-circuit order: e holds the message of whichever load failed first, and the later loads
    // do not run.
    if (!db.LoadAllGrupos(grupos, e) || !db.LoadClaves(claves, e) || !db.LoadDispositivo(dev, e)) {
        Err = loadMessage(e);
        return {};
    }
    const int nG = int(grupos.size());
    const int nC = int(claves.size());
    if (leftOut) {
        // Counted from what was loaded; the document itself does not change.
        *leftOut = {};
        if (!db.CountHistorialAnterior(leftOut->Historial, e)) {
            Err = loadMessage(e);
            return {};
        }
        for (const TGrupoRec& g : grupos)
            if (isKeePassIdentifier(g.KeepassUuid)) ++leftOut->GruposKeePass;
        for (const TClaveRec& c : claves) {
            if (isKeePassIdentifier(c.KeepassUuid)) ++leftOut->ClavesKeePass;
            // The document has one adjunto element per entry, so every attachment after the first
            // is lost. For example, an entry with three attachments adds 1 to ClavesVariosAdjuntos
            // and 2 to AdjuntosOmitidos.
            if (c.Adjuntos.size() > 1) {
                ++leftOut->ClavesVariosAdjuntos;
                leftOut->AdjuntosOmitidos += int(c.Adjuntos.size()) - 1;
            }
        }
    }
    // The steps are one per group, one per entry and one for the digest, plus the last slot that
    // XmlProgDoneMsg fills. For example, 3 groups and 10 entries give a total of 15.
    XmlProgBegin(nG + nC + 2, QStringLiteral("Preparando exportación…"));

    QByteArray p;
    addLine(p, "<dispositivo>");
    addTag(p, "uuid", dev.Uuid);
    addTag(p, "nombre", dev.Nombre);
    addTag(p, "usuario", dev.Usuario);
    addTag(p, "notas", dev.Notas);
    addTag(p, "macAutorizadas", dev.MacAutorizadas);
    addTag(p, "pairNotas", dev.PairNotas);
    addLine(p, "</dispositivo>");

    addLine(p, "<grupos>");
    for (int i = 0; i < nG; ++i) {
        const TGrupoRec& g = grupos[size_t(i)];
        addLine(p, "<grupo>");
        addNum(p, "id", g.Id);
        addTag(p, "titulo", g.Titulo);
        addTag(p, "notas", g.Notas);
        // A parentless group omits idPadre. The importer then reads 0 and treats the group as a
        // root.
        if (g.IdPadre > 0) addNum(p, "idPadre", g.IdPadre);
        addNum(p, "createdAt", g.CreatedAt);
        addB64(p, "icono", g.Icono);
        addFlag(p, "desactivado", g.Desactivado);
        addLine(p, "</grupo>");
        XmlProgStep(OvFormat(QStringLiteral("Exportando grupo %d/%d…"), {i + 1, nG}));
    }
    addLine(p, "</grupos>");

    addLine(p, "<claves>");
    for (int i = 0; i < nC; ++i) {
        TClaveRec& c = claves[size_t(i)];
        // These calls update the entry's single Script and Adjunto fields from its lists before
        // they are written, which is why the entry is taken by non-const reference.
        SyncLegacyScriptFromList(c);
        SyncLegacyAdjuntoFromList(c);
        addLine(p, "<clave>");
        addNum(p, "id", c.Id);
        addNum(p, "grupoId", c.GrupoId);
        addTag(p, "titulo", c.Titulo);
        addTag(p, "usuario", c.Usuario);
        addTag(p, "password", c.Clave);
        addTag(p, "claveOtp", c.ClaveOtp);
        addTag(p, "otpDesc", c.OtpDesc);
        addTag(p, "url", c.Url);
        addFlag(p, "enviarEnter", c.EnviarEnter);
        addFlag(p, "enviarTab", c.EnviarTab);
        addTag(p, "pinUsoClave", c.PinUsoClave);
        addNum(p, "fechaCaducidad", c.FechaCaducidad);
        addTag(p, "notas", c.Notas);
        addTag(p, "textoLibre", c.TextoLibre);
        addTag(p, "script", c.Script);
        addFlag(p, "scriptPasoAPaso", c.ScriptPasoAPaso);
        // Each list item carries its own orden, so the import can restore the order. The lambda
        // appends to the same buffer p.
        addList(p, "scripts", "scriptEntry", c.Scripts, [&p](const TScriptRec& s) {
            addTag(p, "descripcion", s.Descripcion);
            addTag(p, "notas", s.Notas);
            addTag(p, "cuerpo", s.Script);
            addFlag(p, "pasoAPaso", s.PasoAPaso);
            addNum(p, "orden", s.Orden);
        });
        addList(p, "secuencias", "secuenciaEntry", c.Secuencias, [&p](const TSecuenciaRec& s) {
            addTag(p, "descripcion", s.Descripcion);
            addTag(p, "notas", s.Notas);
            addTag(p, "pasosJson", s.PasosJson);
            addNum(p, "orden", s.Orden);
            addNum(p, "createdAt", s.CreatedAt);
        });
        addFlag(p, "requiereBiometria", c.RequiereBiometria);
        addFlag(p, "ocultarClave", c.OcultarClave);
        addTag(p, "keyboardLayout", c.KeyboardLayout);
        addTag(p, "btMac", c.BtMac);
        addFlag(p, "favorito", c.Favorito);
        addFlag(p, "desactivada", c.Desactivada);
        addNum(p, "createdAt", c.CreatedAt);
        addNum(p, "updatedAt", c.UpdatedAt);
        addB64(p, "icono", c.Icono);
        addTag(p, "adjuntoNombre", c.AdjuntoNombre);
        addB64(p, "adjunto", c.Adjunto);
        addLine(p, "</clave>");
        // The loaded entries hold every secret of the vault: drop each one once written.
        wipeString(c.Clave);
        wipeString(c.ClaveOtp);
        XmlProgStep(OvFormat(QStringLiteral("Exportando clave %d/%d…"), {i + 1, nC}));
    }
    // The closing tag gets no CR LF here. The payload span that the importer cuts out ends exactly
    // at "</claves>", and the line break is added after the trimmed payload in the final document.
    p.append("</claves>");
    claves.clear();

    XmlProgStep(QStringLiteral("Calculando integridad (SHA-256)…"));
    // The digest covers the payload trimmed of outer whitespace. The importer cuts the same span
    // from "<dispositivo>" to "</claves>" before hashing. The untrimmed buffer is wiped as soon as
    // the copy exists.
    QByteArray payload = TrimXmlPayload(p);
    WipeBytes(p);
    // Lower-case hexadecimal digits. The importer also lower-cases the digest it reads before
    // comparing.
    const QByteArray digest = BytesToHex(Sha256Bytes(payload)).toLower().toLatin1();
    const QByteArray dbv = QByteArray::number(db.DbVersion());

    QByteArray doc;
    doc.reserve(payload.size() + 512);
    addLine(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The format, export and database versions appear both as root attributes and inside
    // formatMeta. The importer reads dbVersion only from formatMeta.
    doc.append("<")
        .append(C_XML_ROOT_NAME)
        .append(" formatVersion=\"")
        .append(QByteArray::number(C_XML_FORMAT_VER));
    doc.append("\" exportVersion=\"").append(QByteArray::number(C_XML_EXPORT_VER));
    doc.append("\" dbVersion=\"").append(dbv).append("\">").append(kCrLf);
    addLine(doc, "<formatMeta>");
    addTag(doc, "magic", QString::fromLatin1(C_XML_MAGIC));
    addNum(doc, "formatVersion", C_XML_FORMAT_VER);
    addNum(doc, "exportVersion", C_XML_EXPORT_VER);
    addNum(doc, "dbVersion", db.DbVersion());
    addTag(doc, "app", QString::fromLatin1(C_XML_APP_NAME));
    // Appended raw rather than through addTag, since a hexadecimal digest needs no escaping.
    doc.append("<payloadSha256>").append(digest).append("</payloadSha256>").append(kCrLf);
    addLine(doc, "</formatMeta>");
    // The payload follows the head verbatim, so its bytes in the file are exactly the ones that
    // were hashed.
    doc.append(payload).append(kCrLf);
    doc.append("</").append(C_XML_ROOT_NAME).append(">").append(kCrLf);
    WipeBytes(payload);

    XmlProgDoneMsg(QStringLiteral("Datos preparados."));
    return doc;
}

// The UTF-8 buffer is wiped after the conversion, but the returned text still holds every secret,
// and disposing of it is the caller's task.
QString BuildVaultXml(TVaultDB& db, QString& Err) {
    try {
        QByteArray doc = BuildVaultXmlUtf8(db, Err);
        const QString text = QString::fromUtf8(doc);
        WipeBytes(doc);
        return text;
    } catch (const std::exception& e) {
        Err = loadMessage(VaultExceptionText(e));
        return {};
    }
}

QString BuildVaultXml(QString& Err) {
    return BuildVaultXml(Vault, Err);
}

// ---- Writing the file ------------------------------------------------------------------------------

bool ExportVaultXml(TVaultDB& db, const QString& AFileName, const QString& AEncryptPassword, QString& Err,
                    const TVaultXmlProgressProc& AProgress, TVaultXmlLeftOut* leftOut) {
    Err.clear();
    // The hold is the first object in the function, so its destructor clears the progress callback
    // on every return path, early ones included.
    TVaultXmlProgressHold hold(AProgress);
    QByteArray doc;
    QString pw;
    bool ok = false;
    try {
        doc = BuildVaultXmlUtf8(db, Err, leftOut);
        // An empty document is how BuildVaultXmlUtf8 signals failure. The fallback covers a
        // failure that left no message.
        if (doc.isEmpty()) {
            if (Err.isEmpty()) Err = QStringLiteral("Error desconocido.");
            return false;
        }
        // The importer trims its password the same way, so " secret " encrypts and decrypts as
        // "secret".
        pw = TrimBlanksAndControls(AEncryptPassword);
        if (pw.isEmpty()) {
            XmlProgIndet(QStringLiteral("Escribiendo fichero XML…"));
            QByteArray file;
            file.reserve(doc.size() + 3);
            // The plain file starts with the three-byte UTF-8 byte-order mark, which StripUtf8Bom
            // removes on import.
            file.append("\xEF\xBB\xBF", 3).append(doc);
            try {
                // The plain export holds every secret in the clear: a new file is the owner's alone.
                ok = WriteFileBytes(AFileName, file, true);
            } catch (...) {
                // The copy is wiped before the exception is rethrown, so the plaintext does not
                // survive a throwing write.
                WipeBytes(file);
                throw;
            }
            WipeBytes(file);
            if (!ok) Err = QStringLiteral("No se pudo escribir el fichero XML.");
        } else if (pw.toUtf8().size() < C_MIN_ENCRYPT_LEN) {
            Err = OvFormat(QStringLiteral("La clave de cifrado debe tener al menos %d caracteres."),
                           {C_MIN_ENCRYPT_LEN});
        } else {
            XmlProgIndet(QStringLiteral("Cifrando fichero XML (AES-256)…"));
            // The container is tagged with the export magic. The importer accepts this tag or the
            // vault file's own.
            ok = EncryptBytesToFile(AFileName, doc, pw, QString::fromLatin1(C_XML_EXPORT_MAGIC));
            if (!ok) Err = QStringLiteral("No se pudo cifrar el fichero XML.");
        }
    } catch (const std::exception& e) {
        Err = loadMessage(VaultExceptionText(e));
        ok = false;
    }
    WipeBytes(doc);
    wipeString(pw);
    // A successful run always ends with Err empty.
    if (ok) Err.clear();
    return ok;
}

bool ExportVaultXml(const QString& AFileName, const QString& AEncryptPassword, QString& Err,
                    const TVaultXmlProgressProc& AProgress) {
    return ExportVaultXml(Vault, AFileName, AEncryptPassword, Err, AProgress);
}
