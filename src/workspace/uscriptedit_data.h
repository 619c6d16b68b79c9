#pragma once
// The script editor's state and rules, without widgets: the fields of one typing script, the
// checks before OK, what goes back into the record, and the script text files the editor loads
// and saves (lines ended by CR LF, the body limited to 2048 bytes of UTF-8).
// Nothing here touches the vault; the key-entry editor's owner saves the entry.
#include "vault/udatabase_records.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>

class TOvValidar;

inline constexpr const char* C_SCRIPT_FILE_FILTER = QT_TR_NOOP("Scripts|*.txt;*.ovscript|Todos|*.*");

class TScriptEditData {
public:
    QString Descripcion;
    QString Notas;
    QString Script; // as it will be stored
    bool PasoAPaso = false;

    void Load(const TScriptRec& rec);
    // Trimmed description, notes and script as given, the step-by-step flag; identifier, key,
    // order and creation time untouched.
    void Store(TScriptRec& rec) const;
    // Missing description, missing script and a script above 2048 bytes, all three at once.
    void Validate(TOvValidar& v) const;
};

// The lines of a text as a text memo keeps them (CR LF, CR or LF end a line; a final line break
// does not start another line).
QStringList ScriptTextLines(const QString& text);
// Every line followed by CR LF.
QString ScriptLinesToCrLf(const QString& text);

// A memo's text for the record: the loaded value itself while the memo still shows what it was
// given (its own line breaks survive), otherwise the memo's lines with CR LF breaks.
QString MemoTextForRecord(const QString& memoText, const QString& loadedShown, const QString& loadedValue);

// Reads a script file: its lines each followed by CR LF (a UTF-8 byte-order mark is dropped). A file
// that is not valid UTF-8 is read as Windows-1252; one with a byte undefined there is refused
// ("El fichero no es texto UTF-8 ni Windows-1252.").
// A file that cannot give a script of at most 2048 bytes is refused before it is read whole.
// False with the message to show.
bool LoadScriptFile(const QString& path, QString& text, QString& err);
// Writes the memo's lines, each followed by CR LF, replacing the file only once all is written.
bool SaveScriptFile(const QString& path, const QString& memoText, QString& err);

// The description a loaded file gives: its name without folder and extension.
QString ScriptDescFromFileName(const QString& path);
// The file name proposed when saving: the description made a safe bare name (SafeBareFileName, its
// separators turned into "_"), or "script", followed by ".txt".
QString ProposedScriptFileName(const QString& descripcion);
