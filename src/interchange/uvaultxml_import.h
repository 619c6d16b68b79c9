#pragma once
// Import of a vault XML document (plain, or inside a "ZDRX" container): it replaces the content of the
// open vault (every group below the root and every key entry) with the document's, gives the root the
// document's root notes and icon, and gives the device record the document's texts while keeping its
// identity, permissions and pairing.
//
// The whole document is checked before the vault is touched: format (magic, payload digest, schema
// version), group references and depths, and every key-entry rule against the document's own dongle
// whitelist. The replacement then runs in one all-or-nothing bulk scope: it writes the vault file once,
// and a failure midway restores the vault to its state before the import.
//
// Text values (titles, users, passwords, notes, free text, scripts, steps...) are taken exactly as the
// document holds them (decoded from Base64 where the element says encoding="base64"); numbers, flags
// and Base64 are trimmed.
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "interchange/uvaultxml_export.h"
#include "vault/udatabase_records.h"

class TVaultDB;

// One group read from the document: its id and parent there (0 when missing), its record (title,
// notes, creation time, icon, disabled flag; id, parent and identifier empty) and its number of
// ancestors in the document.
struct TImpGrupo {
    qint64 OldId = 0;
    qint64 OldIdPadre = 0;
    TGrupoRec Rec;
    int Depth = 0;
};

// One key entry read from the document with its group id there.
struct TImpClave {
    qint64 OldGrupoId = 0;
    TClaveRec Rec;
};

// Everything the import takes from a document.
struct TImpDocument {
    QString DevNombre;
    QString DevUsuario;
    QString DevNotas;
    QString DevMacAutorizadas;
    QString DevPairNotas;
    std::vector<TImpGrupo> Grupos;
    std::vector<TImpClave> Claves;
};

// Replaces the content of the open vault (the process-wide Vault, or the given one) with the document
// in AFileName. True when the whole document was imported; on false the vault is as it was before.
bool ImportVaultXml(const QString& AFileName, const QString& ADecryptPassword, QString& Err,
                    const TVaultXmlProgressProc& AProgress = {});
bool ImportVaultXml(TVaultDB& db, const QString& AFileName, const QString& ADecryptPassword, QString& Err,
                    const TVaultXmlProgressProc& AProgress = {});
// The same on the bytes of a file read with ReadImportXmlFile (wiped and emptied afterwards).
bool ImportVaultXmlBytes(TVaultDB& db, QByteArray& AFileBytes, const QString& ADecryptPassword, QString& Err,
                         const TVaultXmlProgressProc& AProgress = {});

// ---- Steps, in calling order ----------------------------------------------------------------------
// Reads the file (decrypting a container), drops a byte-order mark and checks the format. The text is
// handed back as UTF-8 bytes.
bool LoadImportXmlText(const QString& fileName, const QString& password, QByteArray& text, QString& Err);
// Reads the file: only a regular file of at most 512 MiB, checked before anything is read. cancelled,
// when set, is asked between blocks; a cancelled read is false with an empty message.
bool ReadImportXmlFile(const QString& fileName, QByteArray& bytes, QString& Err,
                       const std::function<bool()>& cancelled = {});
// The steps after the read, on the file's bytes (wiped as they are used).
bool LoadImportXmlTextFromBytes(QByteArray& bytes, const QString& password, QByteArray& text, QString& Err);
bool FileLooksEncrypted(const QByteArray& bytes); // "ZDRX"/"ZDR1" in any letter case
QByteArray StripUtf8Bom(const QByteArray& bytes);
// Magic, payload digest and schema version, in this order.
bool ValidateImportXmlFormat(const QByteArray& text, QString& Err);
// The text between "<formatMeta>" and the next "</formatMeta>" (any letter case).
bool ExtractFormatMetaBlock(const QByteArray& text, QByteArray& block);
// From the first "<dispositivo>" through the first "</claves>" after it (any letter case), trimmed.
bool ExtractImportPayload(const QByteArray& text, QByteArray& payload);
// Value of the first element of that name in a text (string search, exact case), trimmed and
// unescaped; empty when the first tag of that name is not a start tag.
QString ExtractXmlTag(const QByteArray& text, const QString& name);
QString XmlUnesc(const QString& s);

// Reads device texts, groups (with their depths) and key entries from the document.
bool ParseImportXml(const QByteArray& text, TImpDocument& doc, QString& Err);
// Depths of every group by its parent links in the document; false for a reference to a missing
// group or a chain of more than 12 links.
bool CalcImpGrupoDepth(std::vector<TImpGrupo>& grupos, QString& Err);
// References, depths and every record rule, against the document's own whitelist.
bool ValidateImportDocument(const TImpDocument& doc, QString& Err);
// Empties the vault and writes the document into it (one all-or-nothing bulk scope).
bool ApplyImportToVault(TVaultDB& db, const TImpDocument& doc, QString& Err);
void SortImpGruposByDepth(std::vector<TImpGrupo>& grupos);

bool XmlToBool(const QString& value);              // "1" or "true" in any case, after trimming
QByteArray Base64ToBytesXml(const QString& value); // characters outside the alphabet are skipped

namespace zm_testhooks {
// Called after each group and each key entry the import has written (count from 1). Returning true
// makes the import fail there. Tests only.
using TVaultXmlImportHook = std::function<bool(int written)>;
void SetVaultXmlImportFailHook(TVaultXmlImportHook hook);
} // namespace zm_testhooks
