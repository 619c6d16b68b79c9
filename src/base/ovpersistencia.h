#pragma once
// A small name=value store per form in the user's settings: window bounds of the base forms,
// remembered folders, dialog options, and the application-wide store "App" (interface language).
// Location: organisation "Ovelta Software", application = the executable's base name, group
// "FORMS/<store name>". Names are looked up without regard to letter case. Writes store their values
// whole or not at all (usettingsfile.h); one that fails returns false and LastError() says why.
#include <QList>
#include <QPair>
#include <QString>

inline constexpr const char* C_REG_COMPANY = "Ovelta Software";
inline constexpr const char* C_TAG_LEFT = "_FormLeft";
inline constexpr const char* C_TAG_TOP = "_FormTop";
inline constexpr const char* C_TAG_WIDTH = "_FormClientW";
inline constexpr const char* C_TAG_HEIGHT = "_FormClientH";
inline constexpr const char* C_TAG_STATE = "_FormState";
inline constexpr const char* C_TAG_LAST_FILE_DIR = "LastFileDir";

class TOvPersistencia {
public:
    explicit TOvPersistencia(const QString& formName);
    ~TOvPersistencia();
    TOvPersistencia(const TOvPersistencia&) = delete;
    TOvPersistencia& operator=(const TOvPersistencia&) = delete;

    QString AppName() const { return FAppName; }
    QString FormName() const { return FFormName; }
    bool Dirty() const { return FDirty; }

    // Re-reads the store from the settings (discarding unsaved values).
    void Load();
    // Writes every value; false (and still dirty) when the settings could not be written.
    bool Save();
    // The message of the last write that failed (interface language, path, system's reason).
    const QString& LastError() const { return FError; }

    bool GetValue(const QString& tag, QString& value) const;
    // Sets a value in memory only; the destructor or Save writes it.
    void SetValue(const QString& tag, const QString& value);
    // Writes one value to the settings at once.
    bool PersistOne(const QString& tag, const QString& value);

    // The Save* calls reach the settings at once; the value is kept in memory whether or not it could
    // be written.
    bool SaveDataString(const QString& tag, const QString& value);
    QString ReadDataString(const QString& tag, const QString& def = {}) const;
    bool SaveDataInteger(const QString& tag, qint64 value);
    qint64 ReadDataInteger(const QString& tag, qint64 def) const;
    bool SaveDataBoolean(const QString& tag, bool value);
    bool ReadDataBoolean(const QString& tag, bool def) const;

    bool HasSavedFormBounds() const;

    // Trimmed; blank gives "App"; characters that cannot be part of a key name become "_".
    static QString SanitizeName(const QString& name);
    // The executable's base name, sanitised ("App" when there is none).
    static QString DetectAppName();
    // The settings group of a store: "FORMS/<name>".
    static QString GroupOf(const QString& formName);

private:
    int IndexOf(const QString& tag) const;
    QString FAppName;
    QString FFormName;
    QList<QPair<QString, QString>> FValues;
    bool FDirty = false;
    QString FError;
};

// Lo when V < Lo; otherwise Hi when Hi >= Lo and V > Hi; otherwise V.
inline qint64 OvClampInt(qint64 v, qint64 lo, qint64 hi) {
    if (v < lo) return lo;
    if (hi >= lo && v > hi) return hi;
    return v;
}
