/*
 * Reads a KeePass 2 XML document into a tree of TKeePassNode groups and entries for import, with
 * helpers for Base64 binaries and KeePass times. LoadFromFile and LoadFromXmlBytes reset the tree
 * with Clear and pass the bytes to LoadFromBuffer, which parses with pugixml and runs a
 * TKeePassDocReader over the document. The reader fills the tree, the attachment counters and the
 * warning text, then rebuilds FFlat. Attachments resolve against a pool of Meta/Binaries followed
 * by the caller's external binaries, under per-binary and per-document size caps. FFlat shows only
 * nodes under expanded groups; selection helpers visit every node below the root.
 */
#include "interchange/ukeepassxc.h"

#include "base/ovlang.h"
#include "base/ovpickedfile.h"
#include "interchange/ukdbxcrypto.h"
#include "vault/udatabase_records.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <pugixml.hpp>

#include <strings.h>

// ---------------------------------------------------------------------------------------------
// Nodes

TKeePassNode::TKeePassNode(TKeePassKind kind, TKeePassNode* parent) : Kind(kind), Parent(parent) {}

TKeePassNode::~TKeePassNode() {
    // Attachment data first, then the subtree (its depth is bounded when the tree is built).
    Attachments.clear();
    Children.clear();
}

// The new child is owned by this node's Children through unique_ptr; the returned raw pointer
// stays valid as long as this node keeps it.
TKeePassNode* TKeePassNode::AddChild(TKeePassKind kind) {
    Children.push_back(std::make_unique<TKeePassNode>(kind, this));
    return Children.back().get();
}

// ---------------------------------------------------------------------------------------------
// Binary payloads

bool KeePassGunzipBytes(const QByteArray& in, QByteArray& out, qint64 cap, bool* tooLarge) {
    // The same reader as the KDBX payload's, with the per-binary cap.
    return TryGunzipBytes(in, out, cap, tooLarge);
}

// Copies id and data pairs in input order; duplicate ids are kept here and sorted out by the
// reader's pool index.
TKeePassBinaryArray KeePassBinariesFromKdbx(const TKdbxNamedBinaryArray& named) {
    TKeePassBinaryArray out;
    out.reserve(named.size());
    for (const TKdbxNamedBinary& b : named)
        out.append({b.Id, b.Data});
    return out;
}

bool KeePassDecodeBinaryPayload(const QString& text, bool compressed, QByteArray& out, qint64 cap,
                                bool* tooLarge) {
    out.clear();
    // tooLarge is reset first, so it is true only when this call ran over the cap.
    if (tooLarge) *tooLarge = false;
    QByteArray b64 = text.trimmed().toLatin1();
    // Base64 text may be wrapped over lines or indented, so line breaks and spaces are removed
    // before decoding.
    b64.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' '; });
    QByteArray raw = QByteArray::fromBase64(b64);
    // The decoded size is checked against the cap before any decompression; inflation is capped
    // again through maxOut.
    if (raw.size() > cap) {
        if (tooLarge) *tooLarge = true;
        return false;
    }
    // Uncompressed or empty data is returned as decoded; empty data succeeds and leaves out empty.
    if (!compressed || raw.isEmpty()) {
        out = raw;
        return true;
    }
    return KeePassGunzipBytes(raw, out, cap, tooLarge);
}

// ---------------------------------------------------------------------------------------------
// Times

bool KeePassParseTime(const QString& text, qint64& unixMs) {
    unixMs = 0;
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (dt.isValid()) {
        // KeePass writes UTC; a time without offset is taken as UTC, never as local time.
        if (dt.timeSpec() == Qt::LocalTime) dt = QDateTime(dt.date(), dt.time(), QTimeZone::utc());
        // Expiry is kept in whole seconds, as KeePass stores it; a fraction is dropped.
        const qint64 ms = dt.toMSecsSinceEpoch();
        // Rounds down to a whole second, also before 1970: 1500 ms becomes 1000, and -1500 ms
        // gives ((-500) + 1000) % 1000 = 500, so -2000.
        unixMs = ms - (((ms % 1000) + 1000) % 1000);
        return true;
    }
    // KDBX 4: Base64 of a little-endian 64-bit count of seconds since 0001-01-01 00:00:00 UTC.
    const auto dec = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Anything that is not strict Base64 of exactly 8 bytes is rejected rather than read as a
    // date.
    if (!dec || dec.decoded.size() != 8) return false;
    quint64 secs = 0;
    // Little-endian: the last byte is taken first and shifted up, so byte 0 ends as the lowest
    // byte.
    for (int i = 7; i >= 0; --i)
        secs = (secs << 8) | quint64(uchar(dec.decoded[i]));
    constexpr qint64 kUnixEpochFromYear1 = 62135596800LL;
    constexpr quint64 kMaxSecs = 315537897599ULL; // 9999-12-31 23:59:59
    if (secs > kMaxSecs) return false;
    // Example: secs equal to kUnixEpochFromYear1 gives 0 ms, the Unix epoch; earlier dates give
    // negative values.
    unixMs = (qint64(secs) - kUnixEpochFromYear1) * 1000;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Document reader

namespace {

bool nameIs(const pugi::xml_node& n, const char* name) {
    // Only element nodes match, and the name comparison ignores ASCII case.
    return n.type() == pugi::node_element && strcasecmp(n.name(), name) == 0;
}

// Returns the first matching child; a null node returns a null node, so lookups can be chained
// without checks.
pugi::xml_node childCI(const pugi::xml_node& n, const char* name) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (nameIs(c, name)) return c;
    return {};
}

pugi::xml_attribute attrCI(const pugi::xml_node& n, const char* name) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        if (strcasecmp(a.name(), name) == 0) return a;
    return {};
}

// The element's whole text content (every text and CDATA piece below it), walked without recursion.
QString fullText(const pugi::xml_node& n) {
    if (!n) return {};
    std::string s;
    pugi::xml_node cur = n.first_child();
    // Pre-order walk: go down to a first child when there is one; otherwise climb until an
    // ancestor has a next sibling or the walk is back at n. Example: <Value>a<b>c</b>d</Value>
    // gives "acd".
    while (cur) {
        if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) s += cur.value();
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur != n && !cur.next_sibling())
            cur = cur.parent();
        if (cur == n) break;
        cur = cur.next_sibling();
    }
    return QString::fromStdString(s);
}

QString childText(const pugi::xml_node& n, const char* name) {
    return fullText(childCI(n, name));
}

// Accepts "True" in any case or "1" after trimming; any other text, including empty, is false.
bool isTrueFlag(const QString& v) {
    const QString t = v.trimmed();
    return t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

} // namespace

// Walks one parsed document into the TKeePassTree it was given and keeps the binary pool and the
// decompressed total for that single document.
class TKeePassDocReader {
public:
    explicit TKeePassDocReader(TKeePassTree& tree) : T(tree) {}

    bool Apply(const pugi::xml_document& doc, const TKeePassBinaryArray& external, QString& err) {
        const pugi::xml_node top = doc.document_element();
        if (!top) {
            err = QStringLiteral("XML vacío.");
            return false;
        }
        if (!nameIs(top, "KeePassFile")) {
            err = QStringLiteral("No es un export KeePass 2 XML (falta KeePassFile).");
            return false;
        }
        const pugi::xml_node meta = childCI(top, "Meta");
        RecycleBin = childText(meta, "RecycleBinUUID").trimmed();
        // Meta binaries enter the pool first, so an external binary whose id already appears in
        // Meta is skipped and the Meta one wins.
        ParseMetaBinaries(childCI(meta, "Binaries"));
        for (const TKeePassBinary& b : external) {
            const QString key = b.Id.toLower();
            if (!PoolIndex.contains(key)) {
                PoolIndex.insert(key, Pool.size());
                Pool.append(b);
            }
        }
        const pugi::xml_node root = childCI(top, "Root");
        if (!root) {
            err = QStringLiteral("XML sin nodo Root.");
            return false;
        }
        // Only the first Group under Root is read; its name becomes the tree root's title and its
        // content becomes the top level of the tree.
        const pugi::xml_node rootGroup = childCI(root, "Group");
        if (!rootGroup) {
            err = QStringLiteral("XML sin grupo raíz.");
            return false;
        }
        T.FRoot->Title = childText(rootGroup, "Name");
        if (!ParseGroup(rootGroup, T.FRoot.get(), 0, err)) return false;
        T.RebuildFlat();
        // FFlat has a row for every top-level node, so an empty list means the root group gave no
        // importable groups or entries.
        if (T.FFlat.isEmpty()) {
            err = QStringLiteral("El XML no contiene grupos ni claves importables.");
            return false;
        }
        T.FAttachWarn.clear();
        if (T.FAttachUnresolved > 0) {
            // The message depends on whether any binaries were available to resolve references
            // against.
            if (Pool.isEmpty())
                T.FAttachWarn =
                    QStringLiteral("El XML declara ") + QString::number(T.FAttachUnresolved) +
                    QStringLiteral(" adjunto(s) con referencia (Ref) pero no incluye Meta/Binaries. ") +
                    QStringLiteral("Es habitual en exportaciones KeePassXC de bases KDBX 4: el contenido ") +
                    QStringLiteral("de los ficheros no viaja en el XML. Preferible importar el .kdbx ") +
                    QStringLiteral("nativo (con contraseña) o un XML con Binaries.");
            else
                T.FAttachWarn =
                    QStringLiteral("No se pudieron resolver ") + QString::number(T.FAttachUnresolved) +
                    QStringLiteral(" adjunto(s) (Ref sin datos o Base64 inválido). ") +
                    QStringLiteral("Resueltos: ") + QString::number(T.FAttachResolved) + QStringLiteral(".");
        }
        if (T.FAttachTooLarge > 0) {
            // Data that is too large is not damaged: the warning says so rather than calling it invalid.
            if (!T.FAttachWarn.isEmpty()) T.FAttachWarn += QLatin1Char(' ');
            T.FAttachWarn += FormatTR(QStringLiteral("No se importan %d adjunto(s) por superar el tamaño "
                                                     "máximo (%d MB por adjunto y %d MB en total)."),
                                      T.FAttachTooLarge, int(C_KEEPASS_BINARY_MAX >> 20),
                                      int(C_KEEPASS_BINARIES_TOTAL_MAX >> 20));
        }
        return true;
    }

private:
    // Decodes one binary, keeping the document's decompressed total under its cap. False when it
    // does not decode or is over a cap (then tooLarge): its data must not be taken for the attachment.
    bool Decode(const QString& text, bool compressed, QByteArray& out, bool& tooLarge) {
        // Each binary may use the smaller of the per-binary cap and what remains of the document
        // cap, never below 0. Example: with 95 MB of a 100 MB total already used, at most 5 MB are
        // allowed.
        const qint64 room = qMax<qint64>(0, C_KEEPASS_BINARIES_TOTAL_MAX - Decompressed);
        const bool ok =
            KeePassDecodeBinaryPayload(text, compressed, out, qMin(C_KEEPASS_BINARY_MAX, room), &tooLarge);
        // Only successful decodes count toward the total; a failed one uses no room.
        if (ok) Decompressed += out.size();
        return ok;
    }

    void ParseMetaBinaries(const pugi::xml_node& binaries) {
        // Children that are not Binary elements are ignored; a null node gives no children, so a
        // missing Meta/Binaries reads nothing.
        for (pugi::xml_node b = binaries.first_child(); b; b = b.next_sibling()) {
            if (!nameIs(b, "Binary")) continue;
            TKeePassBinary bin;
            bin.Id = QString::fromUtf8(attrCI(b, "ID").value()).trimmed();
            const bool compressed = isTrueFlag(QString::fromUtf8(attrCI(b, "Compressed").value()));
            // A binary that does not decode stays in the pool without data, so its references count
            // as unresolved (or as too large, when that was the reason).
            bool tooLarge = false;
            if (!Decode(fullText(b), compressed, bin.Data, tooLarge)) bin.Data.clear();
            const QString key = bin.Id.toLower();
            // For a duplicate id the index keeps the first slot; later copies are still appended
            // but no Ref can reach them.
            if (!PoolIndex.contains(key)) PoolIndex.insert(key, Pool.size());
            // The pool size before append is the slot this binary takes.
            if (tooLarge) TooLargeInPool.insert(Pool.size());
            Pool.append(bin);
        }
    }

    // Without a recycle-bin UUID in Meta no group is excluded; the comparison trims and ignores
    // case.
    bool IsRecycleBinGroup(const pugi::xml_node& g) const {
        if (RecycleBin.isEmpty()) return false;
        const QString u = childText(g, "UUID").trimmed();
        return !u.isEmpty() && u.compare(RecycleBin, Qt::CaseInsensitive) == 0;
    }

    bool ParseGroup(const pugi::xml_node& g, TKeePassNode* node, int depth, QString& err) {
        // This check also covers the root group, which then imports as empty.
        if (IsRecycleBinGroup(g)) return true;
        for (pugi::xml_node c = g.first_child(); c; c = c.next_sibling()) {
            if (nameIs(c, "Entry")) {
                FillEntry(c, node->AddChild(kkClave));
            } else if (nameIs(c, "Group")) {
                if (IsRecycleBinGroup(c)) continue;
                // Nesting is limited so the recursion here, in walkFlat and in node destruction
                // stays bounded; the first group too deep aborts the whole load with an error.
                if (depth + 1 > C_KEEPASS_MAX_GROUP_DEPTH) {
                    err = QStringLiteral("XML no válido: demasiados niveles de grupos anidados.");
                    return false;
                }
                TKeePassNode* sub = node->AddChild(kkGrupo);
                sub->Title = childText(c, "Name");
                sub->Notes = childText(c, "Notes");
                sub->KeepassUuid = childText(c, "UUID").trimmed();
                if (sub->Title.trimmed().isEmpty()) sub->Title = QStringLiteral("Sin nombre");
                if (!ParseGroup(c, sub, depth + 1, err)) return false;
            }
        }
        return true;
    }

    void FillEntry(const pugi::xml_node& e, TKeePassNode* n) {
        n->KeepassUuid = childText(e, "UUID").trimmed();
        // Strings are read in order, so a later String with the same key replaces an earlier one.
        for (pugi::xml_node s = e.first_child(); s; s = s.next_sibling()) {
            if (!nameIs(s, "String")) continue;
            const QString key = childText(s, "Key");
            const QString value = childText(s, "Value");
            // Standard field keys match case-sensitively, while the OTP keys below ignore case.
            if (key == QLatin1String("Title"))
                n->Title = value;
            else if (key == QLatin1String("UserName"))
                n->User = value;
            else if (key == QLatin1String("Password"))
                n->Password = value;
            else if (key == QLatin1String("URL"))
                n->Url = value;
            else if (key == QLatin1String("Notes"))
                n->Notes = value;
            // TOTP: KeePassXC ("otp"), KeeTrayTOTP ("TOTP Seed"), KeeOtp ("TimeOtp-Secret-Base32").
            if (key.compare(QLatin1String("otp"), Qt::CaseInsensitive) == 0 ||
                key.compare(QLatin1String("TOTP Seed"), Qt::CaseInsensitive) == 0 ||
                key.compare(QLatin1String("TimeOtp-Secret-Base32"), Qt::CaseInsensitive) == 0)
                n->Otp = value;
            else if (key.compare(QLatin1String("otpauth"), Qt::CaseInsensitive) == 0) {
                // An otpauth value counts only when it carries a secret= parameter in any case.
                if (value.toLower().contains(QLatin1String("secret="))) n->Otp = value;
            } else if (key.compare(QLatin1String("Issuer"), Qt::CaseInsensitive) == 0)
                n->OtpDesc = value;
        }
        const pugi::xml_node times = childCI(e, "Times");
        // The expiry is set only when Expires is True and ExpiryTime parses; otherwise
        // FechaCaducidad keeps its value.
        if (childText(times, "Expires").trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
            const QString when = childText(times, "ExpiryTime");
            qint64 ms = 0;
            if (!when.isEmpty() && KeePassParseTime(when, ms)) n->FechaCaducidad = ms;
        }
        // The fallback title is applied after all strings, so a blank or missing Title string gets
        // it.
        if (n->Title.trimmed().isEmpty()) n->Title = QStringLiteral("Sin título");
        FillAttachments(e, n);
    }

    void FillAttachments(const pugi::xml_node& e, TKeePassNode* n) {
        // Each Binary child is counted once as resolved, too large or unresolved, except an inline
        // value with only blank text, which is skipped uncounted.
        for (pugi::xml_node b = e.first_child(); b; b = b.next_sibling()) {
            if (!nameIs(b, "Binary")) continue;
            const QString name = childText(b, "Key").trimmed();
            const pugi::xml_node v = childCI(b, "Value");
            if (!v) continue;
            QByteArray data;
            bool resolved = false;
            bool tooLarge = false;
            const QString ref = QString::fromUtf8(attrCI(v, "Ref").value()).trimmed();
            if (!ref.isEmpty()) {
                // FAttachRefs counts only references, not inline data.
                ++T.FAttachRefs;
                const auto it = PoolIndex.constFind(ref.toLower());
                if (it != PoolIndex.constEnd()) {
                    data = Pool[*it].Data;
                    tooLarge = TooLargeInPool.contains(*it);
                }
                // An empty pool entry, from a failed decode or an empty binary, counts as
                // unresolved, or as too large when that was why it was dropped.
                resolved = !data.isEmpty();
            } else {
                const QString text = fullText(v);
                if (text.trimmed().isEmpty()) continue;
                const bool compressed = isTrueFlag(QString::fromUtf8(attrCI(v, "Compressed").value()));
                resolved = Decode(text, compressed, data, tooLarge) && !data.isEmpty();
            }
            if (resolved)
                ++T.FAttachResolved;
            else if (tooLarge)
                ++T.FAttachTooLarge;
            else
                ++T.FAttachUnresolved;
            // A resolved binary without a name is counted but not attached.
            if (resolved && !name.isEmpty())
                n->Attachments.append({name, data, KeePassAdjuntoUuid(n->KeepassUuid, name)});
        }
    }

    TKeePassTree& T;
    QString RecycleBin;
    TKeePassBinaryArray Pool;
    QHash<QString, int> PoolIndex; // lower-case id -> first pool index
    QSet<int> TooLargeInPool;      // pool indexes of binaries dropped for their size
    // Running total of decoded bytes from Meta and inline binaries, checked against
    // C_KEEPASS_BINARIES_TOTAL_MAX.
    qint64 Decompressed = 0;
};

// ---------------------------------------------------------------------------------------------
// Tree

TKeePassTree::TKeePassTree() {
    // Clear creates the root node, so a tree always has FRoot set.
    Clear();
}

TKeePassTree::~TKeePassTree() {
    // FFlat holds raw pointers into the tree, so it is emptied before the nodes are destroyed.
    FFlat.clear();
    FRoot.reset();
}

void TKeePassTree::Clear() {
    FFlat.clear();
    FRoot = std::make_unique<TKeePassNode>(kkGrupo);
    FRoot->Title = QStringLiteral("Root");
    // Counters and warnings are reset so each load reports only on its own document.
    FAttachRefs = FAttachResolved = FAttachUnresolved = FAttachTooLarge = 0;
    FAttachWarn.clear();
    FLastImportOversized.clear();
}

bool TKeePassTree::LoadFromFile(const QString& fileName, QString& err,
                                const std::function<bool()>& cancelled) {
    err.clear();
    Clear();
    QByteArray data;
    // The file is read whole, up to C_PICKED_XML_MAX bytes; cancelled lets the caller stop the
    // read.
    const TPickedFileStatus read = ReadPickedFile(fileName, C_PICKED_XML_MAX, data, cancelled);
    if (read == TPickedFileStatus::pfOk) return LoadFromBuffer(data, {}, err);
    err = PickedFileRefusal512(read);
    // A missing path may name a folder, which gets its own message; a cancelled read adds no
    // open-failure text.
    if (read == TPickedFileStatus::pfMissing) {
        err = PickedFolderRefusal(fileName);
        if (err.isEmpty()) err = QStringLiteral("El fichero no existe.");
    } else if (err.isEmpty() && read != TPickedFileStatus::pfCancelled)
        err = TranslateTR(QStringLiteral("No se pudo abrir el fichero: ")) + fileName;
    return false;
}

bool TKeePassTree::LoadFromXmlBytes(const QByteArray& xmlUtf8, const TKeePassBinaryArray& externalBinaries,
                                    QString& err) {
    err.clear();
    Clear();
    // Empty input is refused here before parsing.
    if (xmlUtf8.isEmpty()) {
        err = QStringLiteral("XML vacío.");
        return false;
    }
    return LoadFromBuffer(xmlUtf8, externalBinaries, err);
}

bool TKeePassTree::LoadFromBuffer(const QByteArray& xml, const TKeePassBinaryArray& externalBinaries,
                                  QString& err) {
    try {
        pugi::xml_document doc;
        // No DOCTYPE processing and no entity expansion beyond the five predefined ones and character
        // references; a blank text that is an element's only content (a password of spaces) is kept.
        const unsigned opts = (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_doctype;
        const pugi::xml_parse_result res = doc.load_buffer(xml.constData(), size_t(xml.size()), opts);
        // A document without any element gets the empty message rather than a parse error.
        if (res.status == pugi::status_no_document_element) {
            err = QStringLiteral("XML vacío.");
            return false;
        }
        if (!res) {
            // The message carries pugixml's description and the byte offset of the error.
            err = QStringLiteral("XML no válido: ") + QString::fromUtf8(res.description()) +
                  QStringLiteral(" (posición ") + QString::number(res.offset) + QStringLiteral(")");
            return false;
        }
        TKeePassDocReader reader(*this);
        return reader.Apply(doc, externalBinaries, err);
    } catch (const std::bad_alloc&) {
        err = QStringLiteral("XML no válido: memoria insuficiente.");
        return false;
    }
}

namespace {
// Records each child's display depth and descends only into expanded groups: root, then collapsed
// group G, then entry E gives just [G].
void walkFlat(TKeePassNode* node, int depth, QList<TKeePassNode*>& out) {
    for (const auto& c : node->Children) {
        c->Depth = depth;
        out.append(c.get());
        if (c->Kind == kkGrupo && c->Expanded) walkFlat(c.get(), depth + 1, out);
    }
}

// Visits every node below node in pre-order, whatever its Expanded state, but never node itself.
template <typename F> void forEachBelow(const TKeePassNode* node, F&& f) {
    for (const auto& c : node->Children) {
        f(c.get());
        forEachBelow(c.get(), f);
    }
}
} // namespace

void TKeePassTree::RebuildFlat() {
    FFlat.clear();
    walkFlat(FRoot.get(), 0, FFlat);
}

void TKeePassTree::SetAllSelected(bool value) {
    // The root node's own Selected flag is not changed.
    forEachBelow(FRoot.get(), [value](TKeePassNode* n) { n->Selected = value; });
}

int TKeePassTree::CountSelectedClaves() const {
    int n = 0;
    // Entries count only when selected themselves; a selected group does not count its entries.
    forEachBelow(FRoot.get(), [&n](TKeePassNode* x) { n += (x->Kind == kkClave && x->Selected) ? 1 : 0; });
    return n;
}

int TKeePassTree::CountSelectedGrupos() const {
    int n = 0;
    forEachBelow(FRoot.get(), [&n](TKeePassNode* x) { n += (x->Kind == kkGrupo && x->Selected) ? 1 : 0; });
    return n;
}

int TKeePassTree::CountAllClaves() const {
    int n = 0;
    // Counts every entry in the tree, expanded or not, selected or not.
    forEachBelow(FRoot.get(), [&n](TKeePassNode* x) { n += x->Kind == kkClave ? 1 : 0; });
    return n;
}
