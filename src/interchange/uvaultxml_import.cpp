/*
 * Reads a vault XML document back into an open vault, replacing its content. The bytes are read,
 * decrypted when they start with a container tag, stripped of the byte-order mark, and then
 * checked as text for root name, magic, payload digest and database version. ParseImportXml builds
 * a TImpDocument from the DOM, ValidateImportDocument checks groups and entries as a whole, and
 * ApplyImportToVault writes everything inside a bulk scope that is marked failed when any step
 * fails. importVaultXmlWith chains these steps under a progress hold and wipes the buffers and
 * passwords it handled. A test hook can stop the write after a chosen number of inserted items.
 */
#include "interchange/uvaultxml_import.h"

#include "base/ovlang.h"
#include "base/ovpickedfile.h"
#include "vault/ucrypto.h"
#include "vault/udatabase.h"

#include <QHash>
#include <QSet>
#include <cstring>
#include <exception>
#include <functional>
#include <pugixml.hpp>

namespace {

const QString kNotOpen = QStringLiteral("No hay base de datos abierta.");
const QString kNotVaultXml = QStringLiteral("No es un XML de exportación Zandor Manager válido.");
const QString kBadHierarchy = QStringLiteral("Jerarquía de grupos inválida en el XML.");

// Parent chains longer than this are a cycle (or a document no vault could have written).
constexpr int kMaxParentLinks = 12;
// Our documents nest six levels deep; anything far deeper is refused before it is walked.
constexpr int kMaxXmlDepth = 64;

// Test hook called with the running count of written groups and entries. A true result aborts the
// import through its normal failure path.
zm_testhooks::TVaultXmlImportHook GImportHook;

// Blank means nothing is left after trimming blanks and controls, so "\t \n" is blank.
bool isBlank(const QString& s) {
    return TrimBlanksAndControls(s).isEmpty();
}

void wipeString(QString& s) {
    // Only unshared data is overwritten. On shared data, fill would detach and wipe a new copy, so
    // the reference is just dropped.
    if (!s.isEmpty() && s.isDetached()) s.fill(QChar(0));
    s.clear();
}

// ---- Textual tag search (format block only: its values must be read exactly as the digest saw them) --

enum class TTagKind { None, Start, Empty, End };

// Finds the next tag named exactly `name` at or after `from`, sets kind, and returns the position
// of its '<', or -1 when there is none. Only "<name>", "</name>" and "<name/>" match, and the
// match is case-sensitive. For example, a search for "magic" skips "<magicX>" and any tag carrying
// attributes.
qsizetype FindNextXmlTagToken(const QByteArray& text, const QByteArray& name, qsizetype from,
                              TTagKind& kind) {
    kind = TTagKind::None;
    const qsizetype n = text.size();
    qsizetype p = text.indexOf('<', from);
    while (p >= 0) {
        const qsizetype a = p + 1;
        if (a < n && text[a] == '/') {
            // mid returns a shorter array near the end of the text, so the comparison fails there.
            // The index is bounds-checked before the closing '>' is read.
            if (text.mid(a + 1, name.size()) == name && a + 1 + name.size() < n &&
                text[a + 1 + name.size()] == '>') {
                kind = TTagKind::End;
                return p;
            }
        } else if (text.mid(a, name.size()) == name) {
            const qsizetype q = a + name.size();
            if (q < n && text[q] == '>') {
                kind = TTagKind::Start;
                return p;
            }
            if (q + 1 < n && text[q] == '/' && text[q + 1] == '>') {
                kind = TTagKind::Empty;
                return p;
            }
        }
        // The search resumes one byte after the rejected '<'.
        p = text.indexOf('<', p + 1);
    }
    return -1;
}

// ---- DOM access ---------------------------------------------------------------------------------------

// The text of an element exactly as the document holds it (its character data, CDATA included). An
// element marked encoding="base64" holds the Base64 of the text's UTF-8 (how the export writes texts
// that XML cannot carry).
QString nodeText(const pugi::xml_node& node) {
    QByteArray v;
    // Concatenates every text and CDATA child and skips child elements. For example,
    // "<a>x<![CDATA[y]]>z</a>" gives "xyz".
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) v.append(c.value());
    // The attribute match ignores surrounding spaces and letter case. The Base64 text is wiped
    // once the decoded bytes have replaced it.
    if (QByteArray(node.attribute(C_XML_ENCODING_ATTR).value()).trimmed().toLower() ==
        C_XML_ENCODING_BASE64) {
        QByteArray decoded = QByteArray::fromBase64(v.trimmed());
        WipeBytes(v);
        v.swap(decoded);
    }
    const QString text = QString::fromUtf8(v);
    WipeBytes(v);
    return text;
}

bool hasChild(const pugi::xml_node& parent, const char* name) {
    // A missing child is a null node, which converts to false.
    return bool(parent.child(name));
}

QString textOf(const pugi::xml_node& parent, const char* name) {
    return nodeText(parent.child(name));
}

bool numOf(const pugi::xml_node& parent, const char* name, qint64& value) {
    bool ok = false;
    // A missing element or non-numeric text yields false and 0, while surrounding whitespace is
    // tolerated. For example, " 42 " gives 42 and "4x" gives 0.
    value = textOf(parent, name).trimmed().toLongLong(&ok);
    if (!ok) value = 0;
    return ok;
}

qint64 numOf(const pugi::xml_node& parent, const char* name) {
    qint64 v = 0;
    numOf(parent, name, v);
    return v;
}

bool flagOf(const pugi::xml_node& parent, const char* name) {
    // A missing element reads as false.
    return XmlToBool(textOf(parent, name));
}

QByteArray bytesOf(const pugi::xml_node& parent, const char* name) {
    // A missing or empty element gives an empty array.
    return Base64ToBytesXml(textOf(parent, name));
}

// Whether an element holds anything (an element or non-blank text).
bool hasContent(const pugi::xml_node& node) {
    // Whitespace-only text counts as empty. For example, "<scripts>\r\n</scripts>" has no content,
    // while "<scripts><x/></scripts>" does.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) return true;
        if ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) &&
            !QByteArray(c.value()).trimmed().isEmpty())
            return true;
    }
    return false;
}

// Every outermost element of that name below `from`, in document order (without recursion).
std::vector<pugi::xml_node> outermost(const pugi::xml_node& from, const char* name) {
    // A depth-first walk over an explicit stack. Children are pushed in reverse so they pop in
    // document order. A match is not searched below, so an element of the name nested inside
    // another is not returned. Without recursion, deep documents cannot exhaust the call stack.
    std::vector<pugi::xml_node> out;
    std::vector<pugi::xml_node> stack;
    for (pugi::xml_node c = from.last_child(); c; c = c.previous_sibling())
        if (c.type() == pugi::node_element) stack.push_back(c);
    while (!stack.empty()) {
        const pugi::xml_node n = stack.back();
        stack.pop_back();
        if (std::strcmp(n.name(), name) == 0) {
            out.push_back(n);
            continue;
        }
        for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
            if (c.type() == pugi::node_element) stack.push_back(c);
    }
    return out;
}

// Deepest element nesting of the document (iterative).
int maxDepth(const pugi::xml_document& doc) {
    int best = 0;
    std::vector<std::pair<pugi::xml_node, int>> stack;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) stack.push_back({c, 1});
    while (!stack.empty()) {
        const auto [n, d] = stack.back();
        stack.pop_back();
        if (d > best) best = d;
        // Returns as soon as a node deeper than the limit is met, so the caller's comparison fails
        // without the rest being walked.
        if (d > kMaxXmlDepth) return d;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) stack.push_back({c, d + 1});
    }
    return best;
}

TImpGrupo readGrupo(const pugi::xml_node& g) {
    TImpGrupo r;
    r.Rec = NewGrupoRec();
    r.OldId = numOf(g, "id");
    // A missing idPadre reads as 0, which marks the group as parentless.
    r.OldIdPadre = numOf(g, "idPadre");
    r.Rec.Titulo = textOf(g, "titulo");
    r.Rec.Notas = textOf(g, "notas");
    r.Rec.CreatedAt = numOf(g, "createdAt");
    r.Rec.Icono = bytesOf(g, "icono");
    r.Rec.Desactivado = flagOf(g, "desactivado");
    return r;
}

// The items of a child list (`scripts`, `secuencias`) when that element holds anything: one per outermost
// item element, read by `read`, with its `orden` defaulting to its position from 0. False when the list
// element is missing or empty.
template <typename Item, typename Read>
bool readItems(const pugi::xml_node& parent, const char* listName, const char* itemName,
               std::vector<Item>& out, Read read) {
    const pugi::xml_node list = parent.child(listName);
    // An empty or whitespace-only list counts as absent, so the caller falls back to the single
    // legacy script.
    if (!list || !hasContent(list)) return false;
    int pos = 0;
    for (const pugi::xml_node& node : outermost(list, itemName)) {
        Item it = read(node);
        qint64 orden = 0;
        // An item without a valid orden takes its position. For example, three items whose second
        // lacks orden give that item 1.
        it.Orden = numOf(node, "orden", orden) ? qint32(orden) : pos;
        out.push_back(std::move(it));
        ++pos;
    }
    return true;
}

// The password: the `password` element when the entry has one in any form, else a legacy `clave`.
QString ParseClavePassword(const pugi::xml_node& c) {
    // Presence decides, not content: an empty password element still wins over a legacy clave.
    if (hasChild(c, "password")) return textOf(c, "password");
    return textOf(c, "clave");
}

TImpClave readClave(const pugi::xml_node& c) {
    TImpClave imp;
    TClaveRec& r = imp.Rec;
    r = NewClaveRec();
    ApplyNewClaveDefaults(r);
    imp.OldGrupoId = numOf(c, "grupoId");
    r.Titulo = textOf(c, "titulo");
    r.Usuario = textOf(c, "usuario");
    r.Clave = ParseClavePassword(c);
    r.ClaveOtp = textOf(c, "claveOtp");
    r.OtpDesc = textOf(c, "otpDesc");
    r.Url = textOf(c, "url");
    const QString enter = textOf(c, "enviarEnter");
    // Only a non-blank enviarEnter overrides the default applied by ApplyNewClaveDefaults. The
    // other flags read as false when missing.
    if (!enter.trimmed().isEmpty()) r.EnviarEnter = XmlToBool(enter);
    r.EnviarTab = flagOf(c, "enviarTab");
    r.PinUsoClave = textOf(c, "pinUsoClave");
    r.FechaCaducidad = numOf(c, "fechaCaducidad");
    r.Notas = textOf(c, "notas");
    r.TextoLibre = textOf(c, "textoLibre");
    r.Script = textOf(c, "script");
    r.ScriptPasoAPaso = flagOf(c, "scriptPasoAPaso");

    const bool scriptList = readItems(c, "scripts", "scriptEntry", r.Scripts, [](const pugi::xml_node& s) {
        TScriptRec it = NewScriptRec();
        it.Descripcion = textOf(s, "descripcion");
        it.Notas = textOf(s, "notas");
        it.Script = textOf(s, "cuerpo");
        // An item whose cuerpo is blank takes its body from a `script` child when there is one.
        if (isBlank(it.Script) && hasChild(s, "script")) it.Script = textOf(s, "script");
        it.PasoAPaso = flagOf(s, "pasoAPaso");
        return it;
    });
    // With a script list, the legacy Script fields are brought in line with it. Otherwise a
    // non-blank legacy script becomes the list's only item, so both document shapes end with a
    // list.
    if (scriptList) {
        SyncLegacyScriptFromList(r);
    } else if (!isBlank(r.Script)) {
        TScriptRec it = NewScriptRec();
        it.Descripcion = QStringLiteral("Script");
        it.Script = r.Script;
        it.PasoAPaso = r.ScriptPasoAPaso;
        it.Orden = 0;
        r.Scripts.push_back(std::move(it));
    }

    readItems(c, "secuencias", "secuenciaEntry", r.Secuencias, [](const pugi::xml_node& s) {
        TSecuenciaRec it = NewSecuenciaRec();
        it.Descripcion = textOf(s, "descripcion");
        it.Notas = textOf(s, "notas");
        it.PasosJson = textOf(s, "pasosJson");
        it.CreatedAt = numOf(s, "createdAt");
        return it;
    });

    r.RequiereBiometria = flagOf(c, "requiereBiometria");
    r.OcultarClave = flagOf(c, "ocultarClave");
    r.KeyboardLayout = textOf(c, "keyboardLayout");
    r.BtMac = textOf(c, "btMac");
    r.Favorito = flagOf(c, "favorito");
    r.Desactivada = flagOf(c, "desactivada");
    r.Icono = bytesOf(c, "icono");
    r.AdjuntoNombre = textOf(c, "adjuntoNombre");
    r.Adjunto = bytesOf(c, "adjunto");
    // The single adjunto element yields at most one list attachment, at order 0.
    if (!r.Adjunto.isEmpty()) {
        TAdjuntoRec a = NewAdjuntoRec();
        a.Nombre = r.AdjuntoNombre;
        a.Datos = r.Adjunto;
        a.Orden = 0;
        r.Adjuntos.push_back(std::move(a));
    }
    // The stored creation and update times are the import's.
    r.CreatedAt = 0;
    r.UpdatedAt = 0;
    return imp;
}

// The key-entry rules of the vault's insert (the dongle address format, then the content rules), with the
// document's whitelist in place of the vault's; the reasons are the vault's own texts.
bool checkClaveRules(TClaveRec r, const QString& whitelist, QString& err) {
    // The Bluetooth address check runs before the shared content rules, so a bad address is
    // reported with its own message.
    if (!IsValidBtMac(r.BtMac)) {
        err = QStringLiteral("MAC Bluetooth no válida (use AA:BB:CC:DD:EE:FF).");
        return false;
    }
    return CheckClaveRules(r, whitelist, err);
}

// An entry needs a group of the document and a title (checked up front and again while applying).
bool claveHasPlace(const TImpClave& c, bool groupKnown, QString& err) {
    if (!groupKnown) {
        err = OvFormat(QStringLiteral("Grupo %d no encontrado para la clave «%s»."),
                       {qlonglong(c.OldGrupoId), c.Rec.Titulo});
        return false;
    }
    if (c.Rec.Titulo.trimmed().isEmpty()) {
        err = QStringLiteral("Hay una clave sin título en el XML.");
        return false;
    }
    return true;
}

bool hookSaysFail(int written) {
    // Without an installed hook this is always false.
    return GImportHook && GImportHook(written);
}

} // namespace

namespace zm_testhooks {
void SetVaultXmlImportFailHook(TVaultXmlImportHook hook) {
    GImportHook = std::move(hook);
}
} // namespace zm_testhooks

// ---- Small readers -----------------------------------------------------------------------------------

bool XmlToBool(const QString& value) {
    // After trimming, "1" and "true" in any letter case are true. "yes", "2" and an empty text are
    // false.
    const QString t = value.trimmed();
    return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QByteArray Base64ToBytesXml(const QString& value) {
    const QString t = value.trimmed();
    // An empty text returns an empty array without decoding.
    if (t.isEmpty()) return {};
    return QByteArray::fromBase64(t.toUtf8());
}

QString XmlUnesc(const QString& s) {
    QString r = s;
    r.replace(QLatin1String("&lt;"), QLatin1String("<"));
    r.replace(QLatin1String("&gt;"), QLatin1String(">"));
    r.replace(QLatin1String("&quot;"), QLatin1String("\""));
    r.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". Other entities and
    // character references stay as they are.
    r.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return r;
}

// Returns the text between the first "<name>" and its matching end tag, counting nested start tags
// of the same name. A missing tag, or a first match that is self-closing or an end tag, gives an
// empty text. For "<magic>x</magic>", valueStart is start + 7: the 5 letters plus '<' and '>'.
QString ExtractXmlTag(const QByteArray& text, const QString& name) {
    const QByteArray nm = name.toUtf8();
    TTagKind kind = TTagKind::None;
    const qsizetype start = FindNextXmlTagToken(text, nm, 0, kind);
    if (start < 0 || kind != TTagKind::Start) return {};
    const qsizetype valueStart = start + nm.size() + 2;
    qsizetype pos = valueStart;
    int depth = 1;
    while (true) {
        const qsizetype p = FindNextXmlTagToken(text, nm, pos, kind);
        if (p < 0) return {};
        if (kind == TTagKind::Start) {
            ++depth;
        } else if (kind == TTagKind::End) {
            if (--depth == 0)
                return XmlUnesc(
                    TrimBlanksAndControls(QString::fromUtf8(text.mid(valueStart, p - valueStart))));
        }
        pos = p + 1;
    }
}

bool FileLooksEncrypted(const QByteArray& bytes) {
    // At least four bytes are needed. The tag comparison ignores ASCII case, so "zdrx" also counts
    // as encrypted.
    if (bytes.size() <= 3) return false;
    const QByteArray m = bytes.left(4).toUpper();
    return m == QByteArrayLiteral("ZDRX") || m == QByteArrayLiteral("ZDR1");
}

QByteArray StripUtf8Bom(const QByteArray& bytes) {
    // Only a mark at the very start is removed.
    if (bytes.startsWith(QByteArrayLiteral("\xEF\xBB\xBF"))) return bytes.mid(3);
    return bytes;
}

namespace {
// Overwrites a buffer that held decrypted document bytes when it goes out of scope.
struct TWipeOnExit {
    // The guard keeps a reference, so the buffer must be declared before it and outlive it.
    QByteArray& bytes;
    ~TWipeOnExit() { WipeBytes(bytes); }
};

// The block searches ignore letter case; `low` is the text lower-cased (ASCII), made once per check.
bool formatMetaBlockIn(const QByteArray& text, const QByteArray& low, QByteArray& block) {
    // Positions found in `low` are used to cut `text`. This holds because ASCII lower-casing keeps
    // every byte in place. The block is the original-case bytes strictly between the first
    // "<formatmeta>" and the next "</formatmeta>".
    block.clear();
    const QByteArray open = QByteArrayLiteral("<formatmeta>");
    const qsizetype a = low.indexOf(open);
    if (a < 0) return false;
    const qsizetype b = low.indexOf(QByteArrayLiteral("</formatmeta>"), a + open.size());
    if (b < 0) return false;
    block = text.mid(a + open.size(), b - a - open.size());
    return true;
}

bool importPayloadIn(const QByteArray& text, const QByteArray& low, QByteArray& payload) {
    payload.clear();
    // The span runs from the first "<dispositivo>" through the first "</claves>" after it. It is
    // trimmed the way the export trimmed before hashing, so the digests can match byte for byte.
    const qsizetype a = low.indexOf(QByteArrayLiteral("<dispositivo>"));
    if (a < 0) return false;
    const QByteArray close = QByteArrayLiteral("</claves>");
    const qsizetype b = low.indexOf(close, a);
    if (b < 0) return false;
    payload = TrimXmlPayload(text.mid(a, b + close.size() - a));
    return true;
}
} // namespace

bool ExtractFormatMetaBlock(const QByteArray& text, QByteArray& block) {
    return formatMetaBlockIn(text, text.toLower(), block);
}

bool ExtractImportPayload(const QByteArray& text, QByteArray& payload) {
    return importPayloadIn(text, text.toLower(), payload);
}

// ---- Format check -----------------------------------------------------------------------------------

bool ValidateImportXmlFormat(const QByteArray& text, QString& Err) {
    Err.clear();
    // A lower-cased copy is made once for all searches. It holds the whole document, so it is
    // wiped as soon as the searches are done.
    QByteArray low = text.toLower();
    if (!low.contains(C_XML_ROOT_NAME)) {
        Err = kNotVaultXml;
        return false;
    }
    QByteArray block;
    qint64 version = 0;
    QByteArray payload;
    const TWipeOnExit wipeBlock{block}, wipePayload{payload};
    const bool hasPayload = importPayloadIn(text, low, payload);
    const bool hasBlock = formatMetaBlockIn(text, low, block);
    WipeBytes(low);
    // Without a formatMeta block, the magic, digest and version are not checked. The version stays
    // 0, so a payload is then required.
    if (hasBlock) {
        const QString magic = ExtractXmlTag(block, QStringLiteral("magic")).trimmed();
        const QString expected = QString::fromLatin1(C_XML_MAGIC);
        // Letter case is ignored for ASCII letters only.
        if (!magic.isEmpty() && magic.toUtf8().toUpper() != expected.toLatin1()) {
            Err = OvFormat(QStringLiteral("Magic XML no reconocido: «%s» (se esperaba «%s»)."),
                           {magic, expected});
            return false;
        }
        const QString digest = ExtractXmlTag(block, QStringLiteral("payloadSha256")).trimmed().toLower();
        // An absent or empty digest skips the integrity check. A present digest needs the payload
        // it covers.
        if (!digest.isEmpty()) {
            if (!hasPayload) {
                Err = QStringLiteral("El XML no contiene el bloque de datos esperado (dispositivo/claves).");
                return false;
            }
            if (BytesToHex(Sha256Bytes(payload)).toLower() != digest) {
                Err = QStringLiteral("Integridad del XML no válida (SHA-256 no coincide).");
                return false;
            }
        }
        bool ok = false;
        version = ExtractXmlTag(block, QStringLiteral("dbVersion")).trimmed().toLongLong(&ok);
        if (!ok) version = 0;
    }
    // A version of 0 or an unreadable one counts as unknown, which requires a payload. A known
    // version above C_DBVERSION is refused, because the vault schema could not hold it.
    if (version <= 0) {
        if (!hasPayload) {
            Err = QStringLiteral("El XML no contiene datos importables.");
            return false;
        }
    } else if (version > C_DBVERSION) {
        Err = OvFormat(QStringLiteral("El XML requiere esquema de base de datos v%d; esta versión de Zandor "
                                      "Manager admite hasta v%d."),
                       {qlonglong(version), C_DBVERSION});
        return false;
    }
    return true;
}

// ---- Loading -----------------------------------------------------------------------------------------

bool ReadImportXmlFile(const QString& fileName, QByteArray& bytes, QString& Err,
                       const std::function<bool()>& cancelled) {
    Err.clear();
    bytes.clear();
    // The reader caps the size at C_PICKED_XML_MAX and can be cancelled. Only a non-cancelled
    // failure gets the fallback message when PickedFileRefusal512 gives none.
    const TPickedFileStatus read = ReadPickedFile(fileName, C_PICKED_XML_MAX, bytes, cancelled);
    if (read == TPickedFileStatus::pfOk) return true;
    Err = PickedFileRefusal512(read);
    if (Err.isEmpty() && read != TPickedFileStatus::pfCancelled)
        Err = QStringLiteral("No se pudo leer el fichero de importación.");
    return false;
}

bool LoadImportXmlText(const QString& fileName, const QString& password, QByteArray& text, QString& Err) {
    QByteArray bytes;
    if (!ReadImportXmlFile(fileName, bytes, Err)) return false;
    return LoadImportXmlTextFromBytes(bytes, password, text, Err);
}

// Consumes `bytes`: they are wiped before any return that follows the empty check. For an
// encrypted file they are first swapped with the plaintext, so the later wipe covers the decrypted
// copy too.
bool LoadImportXmlTextFromBytes(QByteArray& bytes, const QString& password, QByteArray& text, QString& Err) {
    Err.clear();
    text.clear();
    if (bytes.isEmpty()) {
        Err = QStringLiteral("El fichero de importación está vacío.");
        return false;
    }
    QString pw = TrimBlanksAndControls(password);
    // An unencrypted file goes straight to the format check, whatever password is given.
    if (FileLooksEncrypted(bytes)) {
        bool ok = false;
        if (pw.isEmpty()) {
            Err = QStringLiteral("El fichero está cifrado. Indique la clave de exportación.");
        } else if (pw.toUtf8().size() < C_MIN_ENCRYPT_LEN) {
            Err = OvFormat(QStringLiteral("La clave de descifrado debe tener al menos %d caracteres."),
                           {C_MIN_ENCRYPT_LEN});
        } else {
            XmlProgIndet(QStringLiteral("Descifrando fichero…"));
            QByteArray plain;
            QString magic;
            if (!DecryptContainerToBytes(bytes, pw, plain, &magic)) {
                Err = QStringLiteral("No se pudo descifrar el fichero (clave incorrecta o fichero dañado).");
            } else if (magic.toUpper() != QLatin1String(C_XML_EXPORT_MAGIC) &&
                       magic.toUpper() != QLatin1String(C_VAULT_MAGIC)) {
                Err = QStringLiteral("Contenedor cifrado no reconocido como exportación Zandor Manager.");
            } else {
                bytes.swap(plain);
                ok = true;
            }
            WipeBytes(plain);
        }
        wipeString(pw);
        if (!ok) {
            WipeBytes(bytes);
            return false;
        }
    }
    wipeString(pw);
    // From here on, text holds the only copy of the document.
    text = StripUtf8Bom(bytes);
    WipeBytes(bytes);
    if (!ValidateImportXmlFormat(text, Err)) {
        WipeBytes(text);
        text.clear();
        return false;
    }
    return true;
}

// ---- Parsing -----------------------------------------------------------------------------------------

bool CalcImpGrupoDepth(std::vector<TImpGrupo>& grupos, QString& Err) {
    // Depth is the number of parent links followed up to a parent id below 1, and a duplicated id
    // resolves to the first group that has it. For example, group 1 with no parent, group 2 under
    // 1 and group 3 under 2 get depths 0, 1 and 2. A parent id missing from the document fails,
    // and so do groups 4 and 5 pointing at each other, which exceed kMaxParentLinks.
    Err.clear();
    QHash<qint64, qsizetype> first; // the first group with an id wins
    for (qsizetype i = 0; i < qsizetype(grupos.size()); ++i)
        if (!first.contains(grupos[size_t(i)].OldId)) first.insert(grupos[size_t(i)].OldId, i);
    for (auto& g : grupos) {
        g.Depth = 0;
        qint64 parent = g.OldIdPadre;
        int links = 0;
        while (parent >= 1) {
            ++links;
            const auto it = first.constFind(parent);
            if (links > kMaxParentLinks || it == first.constEnd()) {
                Err = kBadHierarchy;
                return false;
            }
            parent = grupos[size_t(it.value())].OldIdPadre;
        }
        g.Depth = links;
    }
    return true;
}

bool ParseImportXml(const QByteArray& text, TImpDocument& doc, QString& Err) {
    Err.clear();
    doc = TImpDocument();
    // The tree is parsed in place in a copy of our own, so that the document's secrets are overwritten
    // once it has been read (the parser would otherwise keep and free a copy of its own).
    QByteArray buf(text.constData(), text.size());
    const TWipeOnExit wipeBuf{buf};
    pugi::xml_document x;
    // No line-end normalisation: values keep their CR LF exactly. Doctypes are skipped and entities are
    // never expanded beyond the five predefined ones and character references.
    const unsigned opts =
        (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol & ~pugi::parse_doctype;
    const pugi::xml_parse_result res =
        x.load_buffer_inplace(buf.data(), size_t(buf.size()), opts, pugi::encoding_utf8);
    // A parse failure and too-deep nesting report the same message.
    if (!res || maxDepth(x) > kMaxXmlDepth) {
        Err = kNotVaultXml;
        return false;
    }

    // Only the first outermost device element is read. Without one, the device texts stay empty.
    const std::vector<pugi::xml_node> devs = outermost(x, "dispositivo");
    if (!devs.empty()) {
        const pugi::xml_node d = devs.front();
        doc.DevNombre = textOf(d, "nombre");
        doc.DevUsuario = textOf(d, "usuario");
        doc.DevNotas = textOf(d, "notas");
        doc.DevMacAutorizadas = textOf(d, "macAutorizadas");
        doc.DevPairNotas = textOf(d, "pairNotas");
    }
    // Groups and entries are taken as outermost elements anywhere in the document, not only under
    // grupos and claves. Depths are computed before the entries are read, so a bad hierarchy fails
    // early.
    for (const pugi::xml_node& g : outermost(x, "grupo"))
        doc.Grupos.push_back(readGrupo(g));
    if (!CalcImpGrupoDepth(doc.Grupos, Err)) return false;
    for (const pugi::xml_node& c : outermost(x, "clave"))
        doc.Claves.push_back(readClave(c));
    return true;
}

// ---- Whole-document check ----------------------------------------------------------------------------

bool ValidateImportDocument(const TImpDocument& doc, QString& Err) {
    Err.clear();
    for (const auto& g : doc.Grupos) {
        // Parentless groups are exempt from the title and depth checks, since the apply step
        // merges them into the vault's root instead of inserting them.
        if (g.OldIdPadre < 1) continue;
        if (g.Rec.Titulo.trimmed().isEmpty()) {
            Err = QStringLiteral("Hay un grupo sin título en el XML.");
            return false;
        }
        if (g.Depth > C_MAX_GROUP_DEPTH) {
            // The group insert's own refusal, formatted as the insert formats it.
            Err = FormatTR(QStringLiteral("Profundidad máxima de grupos (%d) alcanzada."), C_MAX_GROUP_DEPTH);
            return false;
        }
    }
    // Any group id counts as a place for entries, parentless groups and duplicates included.
    QSet<qint64> ids;
    for (const auto& g : doc.Grupos)
        ids.insert(g.OldId);
    for (const auto& c : doc.Claves) {
        if (!claveHasPlace(c, ids.contains(c.OldGrupoId), Err)) return false;
        QString why;
        // The document's own MAC whitelist is used, since the import replaces the vault's device
        // texts with the document's.
        if (!checkClaveRules(c.Rec, doc.DevMacAutorizadas, why)) {
            Err = OvFormat(QStringLiteral("Clave «%s»: %s"), {c.Rec.Titulo, why});
            return false;
        }
    }
    return true;
}

// ---- Applying ------------------------------------------------------------------------------------------

void SortImpGruposByDepth(std::vector<TImpGrupo>& grupos) {
    // Selection sort by depth, so each parent, having lower depth, is inserted before its
    // children. It is not stable: depths [1, 1, 0] for A, B, C end as C, B, A.
    const size_t n = grupos.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < n; ++j)
            if (grupos[j].Depth < grupos[best].Depth) best = j;
        if (best != i) std::swap(grupos[i], grupos[best]);
    }
}

namespace {

bool applyBody(TVaultDB& db, const TImpDocument& doc, QString& Err) {
    qint64 rootId = 0;
    // The root id is taken before the content is cleared, and every parentless group maps to it.
    if (!db.EnsureRootGrupo(rootId, Err)) return false;

    XmlProgIndet(QStringLiteral("Preparando base de datos…"));
    if (!db.ClearAllContent(Err)) return false;
    XmlProgIndet(QStringLiteral("Eliminando grupos actuales…"));

    // A copy is sorted, so the caller's document keeps its order.
    std::vector<TImpGrupo> grupos = doc.Grupos;
    SortImpGruposByDepth(grupos);
    const int nG = int(grupos.size());
    const int nC = int(doc.Claves.size());
    // The steps are one per group, one for the device update and one per entry.
    XmlProgBegin(nG + nC + 1, QStringLiteral("Importando grupos…"));

    // Document group id -> new vault id; the first group written with an id keeps it.
    QHash<qint64, qint64> firstNew;
    auto addMap = [&](qint64 oldId, qint64 newId) {
        if (!firstNew.contains(oldId)) firstNew.insert(oldId, newId);
    };
    // An id that no written group had yields false and 0.
    auto lookup = [&](qint64 oldId, qint64& newId) {
        const auto it = firstNew.constFind(oldId);
        newId = it == firstNew.constEnd() ? 0 : it.value();
        return it != firstNew.constEnd();
    };
    int written = 0;
    for (int i = 0; i < nG; ++i) {
        const TImpGrupo& g = grupos[size_t(i)];
        if (g.OldIdPadre < 1) {
            // Every parentless group of the document lends its notes and icon to the vault's root.
            TGrupoRec root;
            if (!db.GetGrupo(rootId, root, Err)) return false;
            // An empty title falls back to the standard root title. Each parentless group
            // overwrites the root in turn, so the texts of the last one stay, and Desactivado is
            // never taken.
            root.Titulo =
                g.Rec.Titulo.trimmed().isEmpty() ? QString::fromUtf8(C_ROOT_GROUP_TITLE) : g.Rec.Titulo;
            root.Notas = g.Rec.Notas;
            root.Icono = g.Rec.Icono;
            if (!db.UpdateGrupo(root, Err)) return false;
            addMap(g.OldId, rootId);
        } else {
            qint64 parent = 0;
            // Sorting by depth means a parent from the document was written before its children. A
            // missing mapping only arises when the hierarchy does not hold.
            if (!lookup(g.OldIdPadre, parent)) {
                Err = OvFormat(QStringLiteral("Grupo padre %d no encontrado al importar."),
                               {qlonglong(g.OldIdPadre)});
                return false;
            }
            if (g.Rec.Titulo.trimmed().isEmpty()) {
                Err = QStringLiteral("Hay un grupo sin título en el XML.");
                return false;
            }
            TGrupoRec rec = NewGrupoRec();
            rec.Titulo = g.Rec.Titulo;
            rec.Notas = g.Rec.Notas;
            rec.Icono = g.Rec.Icono;
            rec.Desactivado = g.Rec.Desactivado;
            rec.IdPadre = parent;
            if (!db.InsertGrupo(rec, Err)) return false;
            addMap(g.OldId, rec.Id);
        }
        // `written` counts groups and entries together, so the hook can stop the import between
        // any two inserts.
        if (hookSaysFail(++written)) {
            Err = QStringLiteral("Importación interrumpida.");
            return false;
        }
        XmlProgStep(OvFormat(QStringLiteral("Importando grupo %d/%d…"), {i + 1, nG}));
    }

    // The device texts go in before the entries, so that each entry's dongle is checked against the
    // whitelist of the document it came with (the vault holds no entries at this point).
    XmlProgStep(QStringLiteral("Actualizando datos del dispositivo…"));
    {
        TDispositivoRec dev;
        // The device record is loaded first, so fields the document does not carry keep their
        // vault values.
        if (!db.LoadDispositivo(dev, Err)) return false;
        dev.Nombre = doc.DevNombre;
        dev.Usuario = doc.DevUsuario;
        dev.Notas = doc.DevNotas;
        dev.MacAutorizadas = doc.DevMacAutorizadas;
        dev.PairNotas = doc.DevPairNotas;
        if (!db.SaveDispositivo(dev, Err)) return false;
    }

    for (int i = 0; i < nC; ++i) {
        const TImpClave& c = doc.Claves[size_t(i)];
        qint64 gid = 0;
        // The place is checked again against the groups actually written.
        if (!claveHasPlace(c, lookup(c.OldGrupoId, gid), Err)) return false;
        TClaveRec rec = c.Rec;
        // Id 0 lets the insert assign a new id. The copy's secrets are wiped whether or not the
        // insert succeeds.
        rec.Id = 0;
        rec.GrupoId = gid;
        const bool ok = db.InsertClave(rec, Err);
        wipeString(rec.Clave);
        wipeString(rec.ClaveOtp);
        if (!ok) return false;
        if (hookSaysFail(++written)) {
            Err = QStringLiteral("Importación interrumpida.");
            return false;
        }
        XmlProgStep(OvFormat(QStringLiteral("Importando clave %d/%d…"), {i + 1, nC}));
    }
    return true;
}

} // namespace

bool ApplyImportToVault(TVaultDB& db, const TImpDocument& doc, QString& Err) {
    Err.clear();
    if (!db.IsOpen()) {
        Err = kNotOpen;
        return false;
    }
    // Every write happens inside this scope. Fail is called on any failure before End. A failing
    // End replaces Err when the steps succeeded, or is joined after the step's message when they
    // did not.
    TVaultBulkScope bulk(db, true);
    bool ok = false;
    try {
        ok = applyBody(db, doc, Err);
    } catch (const std::exception& e) {
        Err = VaultExceptionText(e);
        ok = false;
    } catch (...) {
        Err = QStringLiteral("Error desconocido.");
        ok = false;
    }
    if (!ok) {
        if (Err.isEmpty()) Err = QStringLiteral("Error desconocido.");
        bulk.Fail();
    }
    QString saveErr;
    const bool saved = bulk.End(saveErr);
    if (!saved) Err = ok ? saveErr : JoinLinesTR(Err, saveErr);
    if (!ok || !saved) return false;
    XmlProgDoneMsg(QStringLiteral("Importación finalizada."));
    return true;
}

// ---- The operation -------------------------------------------------------------------------------------

namespace {

// The import after the file has been read: loadText hands back the document's text.
bool importVaultXmlWith(TVaultDB& db, const TVaultXmlProgressProc& AProgress, QString& Err,
                        const std::function<bool(QByteArray& text, QString& err)>& loadText) {
    Err.clear();
    // The hold clears the progress callback on every return, the early not-open one included.
    TVaultXmlProgressHold hold(AProgress);
    if (!db.IsOpen()) {
        Err = kNotOpen;
        return false;
    }
    QByteArray text;
    bool ok = false;
    try {
        TImpDocument doc;
        XmlProgIndet(QStringLiteral("Leyendo fichero de importación…"));
        if (loadText(text, Err)) {
            XmlProgIndet(QStringLiteral("Analizando XML…"));
            // Each stage runs only if the one before succeeded, and each sets Err itself on
            // failure.
            ok = ParseImportXml(text, doc, Err) && ValidateImportDocument(doc, Err) &&
                 ApplyImportToVault(db, doc, Err);
        }
        // The parsed passwords and OTP keys are wiped whether or not the import succeeded.
        for (auto& c : doc.Claves) {
            wipeString(c.Rec.Clave);
            wipeString(c.Rec.ClaveOtp);
        }
    } catch (const std::exception& e) {
        Err = VaultExceptionText(e);
        ok = false;
    }
    WipeBytes(text);
    // A successful run always ends with Err empty.
    if (ok) Err.clear();
    return ok;
}

} // namespace

bool ImportVaultXml(TVaultDB& db, const QString& AFileName, const QString& ADecryptPassword, QString& Err,
                    const TVaultXmlProgressProc& AProgress) {
    return importVaultXmlWith(db, AProgress, Err, [&](QByteArray& text, QString& err) {
        return LoadImportXmlText(AFileName, ADecryptPassword, text, err);
    });
}

bool ImportVaultXmlBytes(TVaultDB& db, QByteArray& AFileBytes, const QString& ADecryptPassword, QString& Err,
                         const TVaultXmlProgressProc& AProgress) {
    // The caller's bytes are wiped and cleared after the import, whether it succeeded or not.
    const bool ok = importVaultXmlWith(db, AProgress, Err, [&](QByteArray& text, QString& err) {
        return LoadImportXmlTextFromBytes(AFileBytes, ADecryptPassword, text, err);
    });
    WipeBytes(AFileBytes);
    AFileBytes.clear();
    return ok;
}

bool ImportVaultXml(const QString& AFileName, const QString& ADecryptPassword, QString& Err,
                    const TVaultXmlProgressProc& AProgress) {
    // Imports into the process-wide Vault.
    return ImportVaultXml(Vault, AFileName, ADecryptPassword, Err, AProgress);
}
