#pragma once
// Shared helpers of the workspace tests: a real vault in a temporary folder, filled through the
// vault's own operations.
#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

#include "vault/udatabase.h"

namespace wstest {

inline std::string s(const QString& q) {
    return q.toStdString();
}

inline const QString kPw = QStringLiteral("clave-segura");

// Creates (and leaves open) a vault at dir/name on the process-wide Vault.
inline QString createVault(const QTemporaryDir& dir,
                           const QString& name = QStringLiteral("prueba.zandordb")) {
    const QString path = dir.filePath(name);
    QString err;
    EXPECT_TRUE(Vault.CreateVault(path, kPw, NewStandardUuid(), err)) << s(err);
    return path;
}

inline qint64 rootId() {
    qint64 id = 0;
    QString err;
    EXPECT_TRUE(Vault.EnsureRootGrupo(id, err)) << s(err);
    return id;
}

inline qint64 addGrupo(qint64 parent, const QString& title) {
    TGrupoRec g = NewGrupoRec();
    g.IdPadre = parent;
    g.Titulo = title;
    QString err;
    EXPECT_TRUE(Vault.InsertGrupo(g, err)) << s(err);
    return g.Id;
}

// expiry: a calendar day, or a null date for none.
inline qint64 addClave(qint64 grupo, const QString& title, const QString& user = {}, const QDate& expiry = {},
                       const QString& password = QStringLiteral("secreto-1")) {
    TClaveRec c = NewClaveRec();
    c.GrupoId = grupo;
    c.Titulo = title;
    c.Usuario = user;
    c.Clave = password;
    if (expiry.isValid()) c.FechaCaducidad = UtcDayToUnixMs(expiry.year(), expiry.month(), expiry.day());
    QString err;
    EXPECT_TRUE(Vault.InsertClave(c, err)) << s(err);
    return c.Id;
}

// Closes the vault when a test ends, whatever happened.
struct VaultCloser {
    ~VaultCloser() { Vault.CloseVault(); }
};

} // namespace wstest
