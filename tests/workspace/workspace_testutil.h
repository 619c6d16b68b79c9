#pragma once
// Helpers shared by the workspace window tests: a real vault in a temporary folder, filled through
// the vault's own operations, and the scripted answers the windows need.
#include <QCoreApplication>
#include <QDate>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "base/uconfig.h"
#include "base/uilang.h"
#include "common/testutil.h"
#include "forms/fformvalidar.h"
#include "forms/uprompt_script.h"
#include "vault/udatabase.h"

namespace wstest {

inline std::string s(const QString& q) {
    return q.toStdString();
}
inline QString S(const char* text) {
    return QString::fromUtf8(text);
}
// A committed fixture: folder ("kdbx/", "keepass/") and file name.
inline QString Fixture(const char* folder, const char* name) {
    return zmtest::fixturePath(S(folder) + S(name));
}

// A new vault in a temporary folder, with its root group.
struct TempVault {
    QTemporaryDir dir;
    TVaultDB db;
    QString path;
    QString password = QStringLiteral("vault-password-1");
    qint64 rootId = 0;

    TempVault() {
        path = dir.filePath(QStringLiteral("test.zandordb"));
        QString err;
        EXPECT_TRUE(db.CreateVault(path, password, {}, err)) << s(err);
        EXPECT_TRUE(db.EnsureRootGrupo(rootId, err)) << s(err);
    }
    ~TempVault() { db.CloseVault(); }
};

// The dialog a script was given, as the window it expects; a test failure when it is another one.
template <class T> T* Expected(QDialog* d) {
    auto* t = qobject_cast<T*>(d);
    EXPECT_NE(t, nullptr) << "unexpected " << (d ? d->metaObject()->className() : "null");
    return t;
}

// Answers the next validation dialog with result, adding the messages it showed to shown.
inline void AnswerValidar(TOvScriptedPrompt& prompt, QStringList& shown, int result = mrOk) {
    prompt.AnswerDialog([&shown, result](QDialog* d) {
        auto* v = qobject_cast<TFormValidar*>(d);
        EXPECT_NE(v, nullptr) << "expected the validation dialog";
        if (v)
            for (int r = 0; r < v->gridMensajes->rowCount(); ++r)
                shown << v->gridMensajes->item(r, 1)->text();
        return result;
    });
}

// Runs the event loop until done() or about ten seconds have passed.
template <typename F> bool WaitUntil(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return done();
}

// ---- The process-wide vault (the start form, the main window and the loop use it) ----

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

// A fixture over the process-wide vault, new in a temporary folder with its root group; closed after
// each test. Fixtures that set up more call SetUp and TearDown from theirs.
class ProgramVaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        createVault(dir);
        ASSERT_TRUE(Vault.IsOpen());
        root = rootId();
        ASSERT_GT(root, 0);
    }
    void TearDown() override { Vault.CloseVault(); }

    QTemporaryDir dir;
    QString err;
    qint64 root = 0;
};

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

// The update server pointed at a local port where nobody listens, so that a load of the control
// file (the about box, a main window's first showing) fails at once without leaving the machine.
struct NoUpdateServer {
    NoUpdateServer() {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        QSettings(QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP))
            .setValue(QStringLiteral("Actualizacion/Servidor"), QStringLiteral("127.0.0.1:%1").arg(port));
    }
    ~NoUpdateServer() {
        QSettings(QLatin1String(C_SETTINGS_ORG), QLatin1String(C_SETTINGS_APP))
            .remove(QStringLiteral("Actualizacion/Servidor"));
    }
};

// Counts the restarts the program would make instead of making them (the instance never ends), and
// puts the real restart back when the test ends, whatever happened.
struct RestartCounter {
    int Restarts = 0;
    RestartCounter() {
        SetRestartHooks(
            [this](const QString&, const QStringList&) {
                ++Restarts;
                return true;
            },
            [](int) {});
    }
    ~RestartCounter() { SetRestartHooks(nullptr, nullptr); }
    RestartCounter(const RestartCounter&) = delete;
    RestartCounter& operator=(const RestartCounter&) = delete;
};

} // namespace wstest

// Readable QString values in failure messages.
inline void PrintTo(const QString& q, std::ostream* os) {
    *os << '"' << q.toStdString() << '"';
}
