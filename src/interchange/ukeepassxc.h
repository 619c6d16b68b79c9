#pragma once
// In-memory tree of a KeePass 2 XML document (an XML export or the decrypted XML of a KDBX file):
// the groups and entries the vault can use, shown with check boxes by the import dialog.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "interchange/ukdbx.h"

enum TKeePassKind { kkGrupo = 0, kkClave = 1 };

struct TKeePassAttachment {
    QString Nombre;      // file name
    QByteArray Datos;    // contents
    QString KeepassUuid; // "KP:" + entry UUID + "|" + name
};
using TKeePassAttachmentArray = QList<TKeePassAttachment>;

// An attachment that the import leaves out because it is larger than a vault attachment may be.
struct TKeePassOversizedAttachment {
    QString Clave;  // the entry's title
    QString Nombre; // the file name
};
using TKeePassOversizedList = QList<TKeePassOversizedAttachment>;

struct TKeePassBinary {
    QString Id;
    QByteArray Data;
};
using TKeePassBinaryArray = QList<TKeePassBinary>;

// One group or entry. Owns its children; destroying a node frees its subtree.
class TKeePassNode {
public:
    explicit TKeePassNode(TKeePassKind kind, TKeePassNode* parent = nullptr);
    ~TKeePassNode();
    TKeePassNode(const TKeePassNode&) = delete;
    TKeePassNode& operator=(const TKeePassNode&) = delete;

    // Appends a new child and returns it (owned by this node).
    TKeePassNode* AddChild(TKeePassKind kind);
    int ChildCount() const { return int(Children.size()); }
    TKeePassNode* Child(int i) const { return Children[size_t(i)].get(); }

    TKeePassKind Kind;
    QString Title;
    QString Notes;
    QString User;              // entries only
    QString Password;          // entries only
    QString Url;               // entries only
    QString Otp;               // TOTP secret or otpauth URI as found
    QString OtpDesc;           // TOTP issuer
    qint64 FechaCaducidad = 0; // expiry, Unix ms, 0 = none
    bool Selected = false;
    bool Expanded = true; // groups only
    QString KeepassUuid;
    TKeePassNode* Parent = nullptr;
    std::vector<std::unique_ptr<TKeePassNode>> Children;
    qint64 LocalGrupoId = 0; // vault group id found or created by an import
    int Depth = 0;           // display depth in the flat list
    TKeePassAttachmentArray Attachments;
};

// Cap on one binary once decompressed, and on all the decompressed binaries of one document.
constexpr qint64 C_KEEPASS_BINARY_MAX = 64ll * 1024 * 1024;
constexpr qint64 C_KEEPASS_BINARIES_TOTAL_MAX = 512ll * 1024 * 1024;
// Groups nested deeper than this are refused (the tree is walked recursively).
constexpr int C_KEEPASS_MAX_GROUP_DEPTH = 128;

class TVaultDB;

// Import progress: (current, total).
using TKeePassImportProgressEvent = std::function<void(int current, int total)>;

class TKeePassTree {
public:
    TKeePassTree();
    ~TKeePassTree();
    TKeePassTree(const TKeePassTree&) = delete;
    TKeePassTree& operator=(const TKeePassTree&) = delete;

    void Clear();
    // A KeePass XML export: only a regular file of at most 512 MiB, checked before anything is read.
    // cancelled, when set, is asked while the file is read; a cancelled load is false with an empty
    // message.
    bool LoadFromFile(const QString& fileName, QString& err, const std::function<bool()>& cancelled = {});
    // AXmlUtf8: the document; AExternalBinaries: for a KDBX 4 file, its inner binaries named "0", "1", ...
    bool LoadFromXmlBytes(const QByteArray& xmlUtf8, const TKeePassBinaryArray& externalBinaries,
                          QString& err);

    void RebuildFlat();
    void SetAllSelected(bool value);
    int CountSelectedClaves() const;
    int CountSelectedGrupos() const;
    int CountAllClaves() const;

    // Writes the selected groups and entries into the vault under the group parentGrupoId, matching
    // vault items by KeePass UUID (updated in place) and inserting the rest; update-only mode only
    // refreshes entries that already exist. The vault file is written once, at the end, also after an
    // error (what was completed before it stays). The counters hold what was reached.
    bool ImportSelected(TVaultDB& db, qint64 parentGrupoId, bool updateExistingOnly, QString& err,
                        int& importedClaves, int& importedGrupos, int& updatedClaves, int& updatedGrupos,
                        const TKeePassImportProgressEvent& onProgress = {});
    // The same on the process-wide vault.
    bool ImportSelected(qint64 parentGrupoId, bool updateExistingOnly, QString& err, int& importedClaves,
                        int& importedGrupos, int& updatedClaves, int& updatedGrupos,
                        const TKeePassImportProgressEvent& onProgress = {});
    // The last import changed the vault (groups made on the way included), also when it then stopped
    // at an error; its message names the group or entry that stopped it.
    bool LastImportWrote() const { return FImportWrote; }

    TKeePassNode* Root() const { return FRoot.get(); }
    const QList<TKeePassNode*>& Flat() const { return FFlat; }
    QString AttachmentWarning() const { return FAttachWarn; }
    int AttachmentRefCount() const { return FAttachRefs; }
    int AttachmentResolvedCount() const { return FAttachResolved; }
    // Attachments whose data did not decode or whose reference found no data.
    int AttachmentUnresolvedCount() const { return FAttachUnresolved; }
    // Attachments left out because their data is over the per-binary or the per-document cap.
    int AttachmentTooLargeCount() const { return FAttachTooLarge; }
    // Attachments of the tree's entries that an import carries into the vault (1 byte up to the
    // vault's limit for one attachment).
    int ImportableAttachmentCount() const;
    // Attachments of the tree's entries over the vault's limit, in tree order: an import leaves them out.
    TKeePassOversizedList OversizedAttachments() const;
    // Those that the last ImportSelected left out of the entries it wrote.
    const TKeePassOversizedList& LastImportOversized() const { return FLastImportOversized; }

private:
    friend class TKeePassDocReader;
    bool LoadFromBuffer(const QByteArray& xml, const TKeePassBinaryArray& externalBinaries, QString& err);

    std::unique_ptr<TKeePassNode> FRoot;
    QList<TKeePassNode*> FFlat;
    int FAttachRefs = 0;
    int FAttachResolved = 0;
    int FAttachUnresolved = 0;
    int FAttachTooLarge = 0;
    QString FAttachWarn;
    TKeePassOversizedList FLastImportOversized;
    bool FImportWrote = false;
};

// The named inner binaries of a KDBX 4 file (KdbxBinaryPoolToNamed) as the tree's external binaries.
TKeePassBinaryArray KeePassBinariesFromKdbx(const TKdbxNamedBinaryArray& named);

// Helpers shared with the tests.
// Base64 text (blanks and line breaks ignored) of an attachment, optionally gzip/zlib/deflate-compressed.
// False when compressed data does not decompress or the data exceeds the cap (then tooLarge); `out` is
// then empty.
bool KeePassDecodeBinaryPayload(const QString& text, bool compressed, QByteArray& out,
                                qint64 cap = C_KEEPASS_BINARY_MAX, bool* tooLarge = nullptr);
// Inflates gzip, else zlib-wrapped, else raw deflate data, stopping at `cap` output bytes (tooLarge).
bool KeePassGunzipBytes(const QByteArray& in, QByteArray& out, qint64 cap = C_KEEPASS_BINARY_MAX,
                        bool* tooLarge = nullptr);
// A KeePass time: ISO 8601 text (taken as UTC when it carries no offset) or the KDBX 4 form (Base64 of
// a little-endian 64-bit count of seconds since 0001-01-01 UTC). Unix ms of the whole second; false when
// neither.
bool KeePassParseTime(const QString& text, qint64& unixMs);
