#pragma once
// Small helpers shared by the vault tests.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

#include "vault/udatabase.h"

namespace vaulttest {

inline std::string s(const QString& q) {
    return q.toStdString();
}

// First column of the first row, or -1 when there is none.
inline qint64 scalar(TVaultDB& db, const QString& sql) {
    TSqlQuery q(db.Conn(), sql);
    return q.next() ? q.int64(0) : -1;
}

inline QString text(TVaultDB& db, const QString& sql) {
    TSqlQuery q(db.Conn(), sql);
    return q.next() ? q.text(0) : QStringLiteral("<no row>");
}

// Runs raw SQL as one saved operation (to shape stored data the way other programs might).
inline void rawSql(TVaultDB& db, const QString& sql) {
    QString err;
    ASSERT_TRUE(db.RunOp(err, [&](QString&) {
        db.Conn().exec(sql);
        return true;
    })) << s(err);
}

inline const QString kTestVaultPassword = QStringLiteral("clave-de-prueba");

// A new vault in a temporary folder with its root group, closed after each test.
class VaultWithRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(db.CreateVault(dir.filePath("v.zandordb"), kTestVaultPassword, QString(), err)) << s(err);
        ASSERT_TRUE(db.EnsureRootGrupo(root, err)) << s(err);
    }
    void TearDown() override { db.CloseVault(); }
    qint64 count(const QString& table) { return scalar(db, "SELECT count(*) FROM " + table); }

    QTemporaryDir dir;
    TVaultDB db;
    QString err;
    qint64 root = 0;
};

// A script and a sequence of a key entry, as the editors make them.
inline TScriptRec scr(const QString& desc, const QString& body, bool pasoAPaso = false,
                      const QString& notas = {}) {
    TScriptRec r = NewScriptRec();
    r.Descripcion = desc;
    r.Script = body;
    r.PasoAPaso = pasoAPaso;
    r.Notas = notas;
    return r;
}

inline TSecuenciaRec sec(const QString& desc, const QString& pasos) {
    TSecuenciaRec r = NewSecuenciaRec();
    r.Descripcion = desc;
    r.PasosJson = pasos;
    return r;
}

// Sets the process time zone for one scope (POSIX TZ strings need no zone database).
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ScopedTz() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

} // namespace vaulttest
