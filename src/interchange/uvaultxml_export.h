#pragma once
// The vault XML: the program's own back-up and transfer document, and its export.
//
// Document: UTF-8, one element per line, no indentation, every line ended by CR LF. A head
// (declaration, root start tag, formatMeta block with the payload digest) is followed by the payload
// lines from "<dispositivo>" to "</claves>" and the root end tag. The digest is the lower-case SHA-256
// of the payload lines joined with CR LF. The plain file carries a UTF-8 byte-order mark; with a
// password the document (without the mark) is the plaintext of a "ZDRX" container.
//
// Texts are escaped. A text holding a character that XML cannot carry (NUL and the other controls
// except tab and line breaks) is written in Base64 instead, so that every text of the vault imports
// back unchanged, while ordinary texts stay byte-identical to what older versions wrote.
//
// The export only reads the vault. Messages and progress texts that carry numbers are formatted
// here without a catalogue lookup.
#include <QByteArray>
#include <QString>
#include <functional>

class TVaultDB;

inline constexpr const char* C_XML_MAGIC = "DOZAZARUZIZO";
inline constexpr int C_XML_FORMAT_VER = 2;
inline constexpr int C_XML_EXPORT_VER = 2;
inline constexpr const char* C_XML_APP_NAME = "Zandor Manager";
inline constexpr const char* C_XML_ROOT_NAME = "zandormanager-vault";
inline constexpr int C_MIN_ENCRYPT_LEN = 6; // shortest export password, UTF-8 bytes
inline constexpr const char* C_XML_FILE_EXT = "zdmx.xml";
// Attribute and value marking a text element written in Base64 (see XmlNeedsBase64).
inline constexpr const char* C_XML_ENCODING_ATTR = "encoding";
inline constexpr const char* C_XML_ENCODING_BASE64 = "base64";

// What the vault holds that the document does not carry (an export is no full back-up).
struct TVaultXmlLeftOut {
    int ClavesVariosAdjuntos = 0; // entries with more than one attachment
    int AdjuntosOmitidos = 0;     // their attachments after the first
    qint64 Historial = 0;         // earlier versions in the key history
    int GruposKeePass = 0;        // groups with an identifier from KeePass (not one of our own)
    int ClavesKeePass = 0;        // entries with one
    bool Any() const {
        return AdjuntosOmitidos > 0 || Historial > 0 || GruposKeePass > 0 || ClavesKeePass > 0;
    }
};

// Progress of the export and the import: (done, total or -1 when unknown, status text).
using TVaultXmlProgressProc = std::function<void(int ADone, int ATotal, const QString& AStatus)>;

// Writes the open vault (the process-wide Vault, or the given one) as a vault XML file. An empty (after
// trimming blanks and control characters) password writes the plain file, else the "ZDRX" container
// (the password must then have at least 6 bytes). The file is replaced atomically: a failed write
// leaves any previous file as it was.
bool ExportVaultXml(const QString& AFileName, const QString& AEncryptPassword, QString& Err,
                    const TVaultXmlProgressProc& AProgress = {});
// leftOut, when given, receives what the written file does not carry.
bool ExportVaultXml(TVaultDB& db, const QString& AFileName, const QString& AEncryptPassword, QString& Err,
                    const TVaultXmlProgressProc& AProgress = {}, TVaultXmlLeftOut* leftOut = nullptr);

// The document text, or the empty text with Err set.
QString BuildVaultXml(QString& Err);
QString BuildVaultXml(TVaultDB& db, QString& Err);
// The same as UTF-8 bytes (no byte-order mark); empty with Err set on failure.
QByteArray BuildVaultXmlUtf8(TVaultDB& db, QString& Err, TVaultXmlLeftOut* leftOut = nullptr);

// ---- Module helpers ----------------------------------------------------------------------------
// "&", "<", ">", the double quote and the apostrophe as entities; every other character unchanged.
QString XmlEsc(const QString& s);
// Whether a text holds a character that XML 1.0 cannot carry, not even as a reference (controls other
// than tab, line feed and carriage return; U+FFFE, U+FFFF). Such a text is written as the Base64 of
// its UTF-8 in an element with the attribute encoding="base64" (C_XML_ENCODING_ATTR).
bool XmlNeedsBase64(const QString& s);
QString BoolXml(bool b); // "1" or "0"
// "<name>escaped value</name>", or the Base64 form for a text that XML cannot carry.
QString Tag(const QString& name, const QString& value);
// "<name>Base64</name>", or "<name/>" without bytes.
QString TagB64(const QString& name, const QByteArray& bytes);
// Standard Base64 with "=" padding and no line breaks.
QString BytesToBase64Xml(const QByteArray& bytes);
// Tab, line feed, carriage return and blank removed from both ends.
QByteArray TrimXmlPayload(const QByteArray& utf8);
QString TrimXmlPayload(const QString& s);
QByteArray StringUtf8ToBytes(const QString& s);
// Leading and trailing blanks and control characters removed (the export and import passwords).
QString TrimBlanksAndControls(const QString& s);

// Progress of the running export or import. The callback is held for the duration of one
// operation (see TVaultXmlProgressHold); these report to it when it is set.
void XmlProgIndet(const QString& status);                   // (0, -1, status)
void XmlProgBegin(int total, const QString& status);        // total >= 1, count 0
void XmlProgStep(const QString& status, int increment = 1); // count never beyond the total
void XmlProgDoneMsg(const QString& status);                 // count = total

// Holds the callback while it lives (count 0, total 1) and clears it on every exit.
class TVaultXmlProgressHold {
public:
    explicit TVaultXmlProgressHold(const TVaultXmlProgressProc& proc);
    ~TVaultXmlProgressHold();
    TVaultXmlProgressHold(const TVaultXmlProgressHold&) = delete;
    TVaultXmlProgressHold& operator=(const TVaultXmlProgressHold&) = delete;
};
