// The windows in every interface language, on a large screen and on the same screen at 150 %:
// each is as large as its layout needs, nothing is cut or runs into its neighbour, no scroll box
// scrolls sideways, even when a size remembered in another language is smaller. And the keyboard:
// Tab walks the main window, the key-entry editor and the group editor in reading order with the
// focus visible at every stop, the windows' buttons, tab titles and labelled fields carry unique
// mnemonics, Esc leaves the start form.
#include "appsvc/fformovacercade.h"
#include "appsvc/ovmanifest.h"
#include "appsvc/ovupdate.h"
#include "appsvc/uappzandor.h"
#include "base/ovvalidar.h"
#include "common/window_checks.h"
#include "forms/fformconfirm.h"
#include "forms/fformnotesedit.h"
#include "forms/forms_testlang.h"
#include "forms/ovwindowfit.h"
#include "forms/udialogs.h"
#include "forms/uerrorreport.h"
#include "forms/uilang_forms.h"
#include "forms/uprogress.h"
#include "forms/uprompt_script.h"
#include "link/fformotpcamera.h"
#include "link/fformotpshow.h"
#include "link/udeployemit.h"
#include "link/udongle.h"
#include "link/upairing.h"
#include "link/uqrdialog.h"
#include "workspace/uajustes.h"
#include "workspace/uapplock.h"
#include "workspace/uclaveedit.h"
#include "workspace/uclavesearch.h"
#include "workspace/ufavoritos.h"
#include "workspace/ugenclave.h"
#include "workspace/ugrupoedit.h"
#include "workspace/uhelp.h"
#include "workspace/uhistorialclave.h"
#include "workspace/uiconweb.h"
#include "workspace/uimportkeepass.h"
#include "workspace/umain.h"
#include "workspace/uscriptcmds.h"
#include "workspace/uscriptedit.h"
#include "workspace/usecuenciaedit.h"
#include "workspace_testutil.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <bit>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace wstest;

namespace {

const char* const kLangs[] = {"es", "ca", "de", "en", "eu", "fr", "gl", "pt"};

struct TArea {
    const char* Name;
    QRect Rect;
};
// A 1600 x 1000 screen at 100 % and at 150 % (two thirds of it in logical pixels).
const TArea kAreas[] = {{"100 %", QRect(0, 0, 1600, 1000)}, {"150 %", QRect(0, 0, 1066, 666)}};

struct TWorkArea {
    explicit TWorkArea(const QRect& r) { OvSetWorkAreaOverride(r); }
    ~TWorkArea() { OvSetWorkAreaOverride(std::nullopt); }
};

std::string join(const QStringList& l) {
    return l.join(QStringLiteral("\n  ")).toStdString();
}

// The window is never smaller than its layout needs at its width (nor than the work area
// allows), and the faults of its shown layout.
QStringList sizeFaults(QWidget* w, const QRect& area) {
    wincheck::settle(w);
    QStringList out;
    const QSize need = OvLayoutMinimumSize(w, w->width());
    const QSize room = area.size() - OvFrameAllowance(w);
    if (w->width() < std::min(need.width(), room.width()) ||
        w->height() < std::min(need.height(), room.height()))
        out << QStringLiteral("window %1x%2 below its layout's %3x%4")
                   .arg(w->width())
                   .arg(w->height())
                   .arg(need.width())
                   .arg(need.height());
    if (need.width() <= room.width() && need.height() <= room.height())
        out << wincheck::layoutFaults(w, {QStringLiteral("gridMacAutorizadas")});
    return out;
}

// A PC without a camera: the scanner window opens on its no-camera state.
class TNoCamera : public TOtpFrameSource {
public:
    bool Connect() override { return false; }
    void Disconnect() override {}
    bool Connected() const override { return false; }
    bool StartPreview() override { return false; }
    void StopPreview() override {}
    bool Live() const override { return false; }
    TVideoFormatDesc CurrentFormat() const override { return {}; }
    QVector<TVideoFormatDesc> Formats() const override { return {}; }
    bool SetFormat(int) override { return false; }
    QStringList Devices() const override { return {}; }
    int CurrentDevice() const override { return -1; }
    void SelectDevice(int) override {}
    QImage GrabFrame(quint64&) override { return {}; }
};

// The dialogs the keyboard checks walk, each made as the program makes it and translated into the
// language now active; shown by the caller.
struct TDialogCase {
    const char* Name;
    std::function<std::unique_ptr<TFormBase>(const QString& code, qint64 root)> Make;
    // Controls left without a mnemonic: the key-entry editor's header and tab titles leave too few
    // letters for every control of its pages in every language. Its icon buttons, the keyboard help
    // and the read-only identifier go without (check boxes are never required).
    QStringList NoMnemonic;
};

const std::vector<TDialogCase>& dialogCases() {
    static const std::vector<TDialogCase> cases = {
        {"key-entry editor",
         [](const QString& code, qint64 root) -> std::unique_ptr<TFormBase> {
             auto f = std::make_unique<TFormClaveEdit>();
             TClaveRec rec = NewClaveRec();
             rec.GrupoId = root;
             f->LoadFromRec(rec, true);
             ApplyAppLanguage(code, f.get());
             f->ApplyCaptions();
             return f;
         },
         {"btnLoadIcon", "btnClearIcon", "btnDownloadIcon", "btnKeyboardHelp", "lblKeepassUuid"}},
        {"settings",
         [](const QString& code, qint64) -> std::unique_ptr<TFormBase> {
             auto f = std::make_unique<TFormAjustes>(Vault, nullptr);
             ApplyAppLanguage(code, f.get());
             return f;
         },
         {}},
        {"group editor",
         [](const QString& code, qint64 root) -> std::unique_ptr<TFormBase> {
             auto f = std::make_unique<TFormGrupoEdit>();
             TGrupoRec rec = NewGrupoRec();
             rec.IdPadre = root;
             f->LoadFromRec(rec, true);
             ApplyAppLanguage(code, f.get());
             return f;
         },
         {}},
        {"QR window",
         [](const QString& code, qint64) -> std::unique_ptr<TFormBase> {
             auto f = std::make_unique<TFormQr>();
             f->Prepare(QStringLiteral("QR clave (CRED — móvil emparejado)"),
                        QStringLiteral("LIBJPOX5HIKS9:abc"));
             ApplyAppLanguage(code, f.get());
             return f;
         },
         {}},
        {"TOTP code window",
         [](const QString& code, qint64) -> std::unique_ptr<TFormBase> {
             static TOtpCodeView view(QStringLiteral("GEZDGNBVGY3TQOJQ"), QStringLiteral("Banco"));
             auto f = std::make_unique<TFormOtpShow>(&view);
             ApplyAppLanguage(code, f.get());
             return f;
         },
         {}},
        {"QR scanner",
         [](const QString& code, qint64) -> std::unique_ptr<TFormBase> {
             auto f = std::make_unique<TFormOtpCamera>(std::make_unique<TNoCamera>());
             ApplyAppLanguage(code, f.get());
             return f;
         },
         {}},
        {"closing after a failed save",
         [](const QString& code, qint64) -> std::unique_ptr<TFormBase> {
             auto f = NewCloseSaveFailedDialog(
                 nullptr,
                 QStringLiteral("No se puede escribir el fichero /home/administrador/Documentos/"
                                "claves-de-la-empresa.zandordb: No queda espacio en el dispositivo"));
             ApplyAppLanguage(code, f.get());
             return f;
         },
         {}},
        {"closing with typed device data",
         [](const QString& code, qint64) -> std::unique_ptr<TFormBase> {
             auto f = NewCloseDeviceUnsavedDialog(nullptr);
             ApplyAppLanguage(code, f.get());
             return f;
         },
         {}},
        {"device data changed beneath what was typed",
         [](const QString& code, qint64) -> std::unique_ptr<TFormBase> {
             auto f =
                 NewDeviceRefillClashDialog(nullptr, dfNombre | dfUsuario | dfNotas | dfPermiteEdicion |
                                                         dfPermiteBackup | dfPermiteAnadirClaves | dfMacs);
             ApplyAppLanguage(code, f.get());
             return f;
         },
         {}},
    };
    return cases;
}

class WindowFitTest : public ProgramVaultTest {
protected:
    void TearDown() override {
        ResetTransToSourceMap();
        OvLangSetPoContent(QString(), QString());
        OvLangSetResolveMsgid(nullptr);
        ProgramVaultTest::TearDown();
    }
    NoUpdateServer noUpdates;
};

} // namespace

// Each window in each language on both screens. The windows close between languages, so each
// opens at the size it was left at in the language before (a remembered size).
TEST_F(WindowFitTest, EveryWindowHoldsItsLayoutInEveryLanguage) {
    TOvScriptedPrompt prompt;
    for (const TArea& area : kAreas) {
        TWorkArea work(area.Rect);
        for (const char* code : kLangs) {
            ASSERT_TRUE(ActivateAppLanguage(QString::fromLatin1(code))) << code;
            const std::string where = std::string(code) + " at " + area.Name;
            {
                // The main window closes the vault when it goes.
                if (!Vault.IsOpen())
                    ASSERT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), kPw, err))
                        << s(err);
                TFormMain m;
                ASSERT_TRUE(m.VaultReady());
                ASSERT_TRUE(ApplyAppLanguage(QString::fromLatin1(code), &m));
                m.ApplyLocalizedCaptions();
                m.show();
                const QStringList f = sizeFaults(&m, area.Rect);
                EXPECT_TRUE(f.isEmpty()) << "main window, " << where << ":\n  " << join(f);
                // The permissions wrap rather than leave the window.
                EXPECT_LE(m.chkAnadir->mapTo(&m, QPoint(m.chkAnadir->width(), 0)).x(), m.width()) << where;
                m.hide();
            }
            if (!Vault.IsOpen())
                ASSERT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), kPw, err))
                    << s(err);
            {
                TFormPairing f(Vault);
                ASSERT_TRUE(ApplyAppLanguage(QString::fromLatin1(code), &f));
                f.show();
                const QStringList faults = sizeFaults(&f, area.Rect);
                EXPECT_TRUE(faults.isEmpty()) << "pairing, " << where << ":\n  " << join(faults);
                f.done(mrClose);
            }
            for (const TDialogCase& c : dialogCases()) {
                std::unique_ptr<TFormBase> f = c.Make(QString::fromLatin1(code), root);
                f->show();
                const QStringList faults = sizeFaults(f.get(), area.Rect);
                EXPECT_TRUE(faults.isEmpty()) << c.Name << ", " << where << ":\n  " << join(faults);
                f->done(mrCancel);
            }
        }
    }
}

// A size remembered narrower than the contents (left so in a shorter language) is raised: the
// key-entry editor shows its generator and address buttons whole, without scrolling sideways.
TEST_F(WindowFitTest, ARememberedSizeNeverCutsTheContents) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    TScopedTestLanguage lang(QStringLiteral("en"));
    TOvPersistencia store(QStringLiteral("TFormClaveEdit"));
    store.SaveDataInteger(QStringLiteral("_FormLeft"), 40);
    store.SaveDataInteger(QStringLiteral("_FormTop"), 40);
    store.SaveDataInteger(QStringLiteral("_FormClientW"), 300);
    store.SaveDataInteger(QStringLiteral("_FormClientH"), 300);
    store.SaveDataInteger(QStringLiteral("_FormState"), 0);

    TFormClaveEdit f;
    TClaveRec rec = NewClaveRec();
    rec.GrupoId = root;
    f.LoadFromRec(rec, true);
    ASSERT_TRUE(ApplyAppLanguage(QStringLiteral("en"), &f));
    f.ApplyCaptions();
    f.show();
    wincheck::settle(&f);
    EXPECT_GE(f.size().width(), OvContentsNeedSize(&f).width());
    auto* scroll = f.findChild<QScrollArea*>(QStringLiteral("sbMain"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    const QStringList faults = wincheck::layoutFaults(&f);
    EXPECT_TRUE(faults.isEmpty()) << join(faults);
    f.done(mrCancel);
}

// Tab goes through the main window as it reads, every stop shows the focus, and each captioned
// button has its own mnemonic in every language.
TEST_F(WindowFitTest, MainWindowKeyboard) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    TOvScriptedPrompt prompt;
    {
        TFormMain m;
        ASSERT_TRUE(m.VaultReady());
        m.show();
        ASSERT_TRUE(wincheck::activate(&m));
        const wincheck::TTabWalk walk = wincheck::walkTab(&m, m.btnImport);
        const QStringList expected = {
            "btnImport",    "btnAjustes",     "btnAcercaDe",        "edtUuid",   "btnShowUuid",
            "btnEmparejar", "edtNombre",      "edtUsuario",         "memoNotas", "chkEdicion",
            "chkBackup",    "chkAnadir",      "gridMacAutorizadas", "btnAddMac", "btnDelMac",
            "btnExpandAll", "btnCollapseAll", "btnGuardarDisp",     "edtBuscar", "btnBuscar",
            "btnFavoritos", "grid",           "btnAddGrupo",        "btnAdd",    "btnEdit",
            "btnDel",       "btnFinalizar"};
        EXPECT_EQ(walk.Stops, expected);
        EXPECT_TRUE(walk.Invisible.isEmpty()) << "no sign of the focus on: " << join(walk.Invisible);
        m.hide();
    }

    for (const char* code : kLangs) {
        if (!Vault.IsOpen())
            ASSERT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), kPw, err)) << s(err);
        TFormMain w;
        ASSERT_TRUE(ApplyAppLanguage(QString::fromLatin1(code), &w));
        w.ApplyLocalizedCaptions();
        w.show();
        // The device panel's labelled fields have no mnemonics of their own yet.
        const QStringList faults =
            wincheck::mnemonicFaults(&w, {QStringLiteral("lblUuid"), QStringLiteral("lblNombre"),
                                          QStringLiteral("lblUsuario"), QStringLiteral("lblNotas")});
        EXPECT_TRUE(faults.isEmpty()) << code << ":\n  " << join(faults);
        w.hide();
    }
}

// The dialogs' buttons, tab titles and labelled fields carry mnemonics in every language, and no
// two controls that can be reached at the same time share one: on each page of the key-entry
// editor (its camera button shown, as on a PC with a camera) together with its header and tabs.
TEST_F(WindowFitTest, DialogMnemonicsInEveryLanguage) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    TOvScriptedPrompt prompt;
    for (const char* code : kLangs) {
        ASSERT_TRUE(ActivateAppLanguage(QString::fromLatin1(code))) << code;
        for (const TDialogCase& c : dialogCases()) {
            std::unique_ptr<TFormBase> f = c.Make(QString::fromLatin1(code), root);
            f->show();
            if (auto* editor = qobject_cast<TFormClaveEdit*>(f.get())) editor->btnOtpCamera->show();
            const QStringList faults = wincheck::mnemonicFaultsOnEveryPage(f.get(), c.NoMnemonic);
            EXPECT_TRUE(faults.isEmpty()) << c.Name << ", " << code << ":\n  " << join(faults);
            f->done(mrCancel);
        }
    }
}

// The questions of two answers with captions of their own (as their callers ask them) and the
// message box that asks yes or no: no two of their buttons share a mnemonic in any language. The
// close questions with three answers are among the dialogs above.
TEST_F(WindowFitTest, QuestionMnemonicsInEveryLanguage) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    const struct {
        const char* Name;
        const char* Ok; // blank: the confirmation's own "&Aceptar" and "&Cancelar"
        const char* Cancel;
    } questions[] = {
        {"confirmation", "", ""},
        {"closing with changes a failed write kept", "&Guardar y cerrar", "&Cancelar"},
        {"emitting with typed device data", "&Guardar y emitir", "&Cancelar"},
        {"phone pairing done", rsConfirmPairDoneOk, rsConfirmPairDoneCancel},
        {"quitting after an error", "&Finalizar", "&Cancelar"},
    };
    for (const char* code : kLangs) {
        ASSERT_TRUE(ActivateAppLanguage(QString::fromLatin1(code))) << code;
        for (const auto& q : questions) {
            TFormConfirm f;
            f.SetDynamicTexts(QStringLiteral("Salir"), QStringLiteral("¿Desea salir?"),
                              QString::fromUtf8(q.Ok), QString::fromUtf8(q.Cancel), false);
            f.show();
            const QStringList faults = wincheck::mnemonicFaults(&f);
            EXPECT_TRUE(faults.isEmpty()) << q.Name << ", " << code << ":\n  " << join(faults);
            f.done(mrCancel);
        }
        const QString yes = wincheck::mnemonicOf(TranslateTR(QStringLiteral("&Sí")));
        EXPECT_FALSE(yes.isEmpty()) << code;
        EXPECT_NE(yes, wincheck::mnemonicOf(TranslateTR(QStringLiteral("&No")))) << code;
    }
}

// The program's message boxes as the widget prompt builds them, with each set of buttons a box
// offers together (one way out, Cancel, Abort or Close, never two): no two buttons share a mnemonic
// in any language, and each has one.
TEST_F(WindowFitTest, MessageBoxMnemonicsInEveryLanguage) {
    struct AllowPrompts {
        AllowPrompts() { OvAllowOffscreenPrompts(true); }
        ~AllowPrompts() { OvAllowOffscreenPrompts(false); }
    } allow;
    OvInstallPromptMessageHandler();
    const struct {
        const char* Name;
        TMsgDlgButtons Buttons;
    } sets[] = {
        {"OK", mbOK},
        {"OK/Cancel", mbOK | mbCancel},
        {"Yes/No", mbYes | mbNo},
        {"Yes/No/Cancel", mbYes | mbNo | mbCancel},
        {"Yes/Yes to all/No/No to all/Cancel", mbYes | mbYesToAll | mbNo | mbNoToAll | mbCancel},
        {"Abort/Retry/Ignore", mbAbort | mbRetry | mbIgnore},
        {"Abort/Ignore", mbAbort | mbIgnore},
        {"Yes to all/No to all/All/Help/Close", mbYesToAll | mbNoToAll | mbAll | mbHelp | mbClose},
    };
    for (const char* code : kLangs) {
        ASSERT_TRUE(ActivateAppLanguage(QString::fromLatin1(code))) << code;
        for (const auto& set : sets) {
            int buttons = 0;
            QStringList faults;
            QTimer::singleShot(0, [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (!box || !box->isVisible()) continue;
                    buttons = int(box->buttons().size());
                    faults = wincheck::mnemonicFaults(box);
                    box->buttons().constFirst()->click();
                }
            });
            MessageDlgTR(QStringLiteral("Zandor Manager"), QStringLiteral("¿Desea continuar?"),
                         TMsgDlgType::mtConfirmation, set.Buttons);
            EXPECT_EQ(buttons, std::popcount(set.Buttons)) << set.Name << ", " << code;
            EXPECT_TRUE(faults.isEmpty()) << set.Name << ", " << code << ":\n  " << join(faults);
        }
    }
}

// The other windows, opened as the program opens them in each language: no two of their controls
// share a mnemonic (not every button of theirs has one). The language is stored as the user's
// choice too: many of these windows switch to the stored one as they open. The about box opens with
// the offer of a newer version over it; the progress windows with Cancel are not modal and are
// looked at while they show.
TEST_F(WindowFitTest, NoTwoControlsShareAMnemonicInTheOtherWindows) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    TOvScriptedPrompt prompt;
    const qint64 clave = addClave(root, QStringLiteral("Banca"));
    TOvValidar findings;
    findings.AddConfirmation(QStringLiteral("Se sustituirá el contenido de la base de datos."));
    QPlainTextEdit memo;
    // A newer version with every button of its offer shown; its download goes nowhere.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    TOvManifest newer;
    newer.SetNombreApp(QStringLiteral("ZandorManager"));
    newer.SetVersion(QStringLiteral("99.0"));
    newer.SetVersionCode(std::numeric_limits<qint32>::max());
    newer.SetInformacion(QStringLiteral("Correcciones."));
    newer.SetUrlApp(QStringLiteral("https://www.zandor.test/"));
    newer.SetUrlUpdate(QStringLiteral("https://www.zandor.test/cambios"));
    newer.SetUrlDownload(QStringLiteral("https://127.0.0.1:%1/zandormanager.bin").arg(port));
    newer.SetLoaded(true);
    TOvAppZandorManager app;
    app.SetManifest(&newer);
    OvSetUpdateDownloadsBase(dir.path());
    TDongleProbeEnv noPorts;
    noPorts.ListPorts = [] { return TComPortList{}; };
    SetDongleProbeEnv(noPorts);
    const QString storedLanguage = LoadPersistedAppLanguage();
    struct Restore {
        QString Language;
        ~Restore() {
            ResetDongleProbeEnv();
            OvSetUpdateDownloadsBase(QString());
            SavePersistedAppLanguage(Language);
        }
    } restore{storedLanguage};

    QStringList clashes;
    int looked = 0;
    auto look = [&](QWidget* w) {
        if (!w) return;
        ++looked;
        for (const QString& f : wincheck::mnemonicFaults(w))
            if (f.contains(QLatin1String("repeats the mnemonic"))) clashes << f;
    };
    struct TWindow {
        const char* Name;
        std::function<void()> Open;
        int Modal = 1; // the modal windows it shows, each answered Cancel; none: it looks itself
    };
    const std::vector<TWindow> windows = {
        {"command picker", [&] { ShowScriptCommandsHelp(&memo); }},
        {"key picker", [&] { ShowScriptKeyCommandsHelp(&memo); }},
        {"icon sites", [] { ShowIconWebSourcesDialog(); }},
        {"script editor",
         [] {
             TScriptRec rec = NewScriptRec();
             EditScriptDialog(rec, true);
         }},
        {"sequence editor",
         [] {
             TSecuenciaRec rec = NewSecuenciaRec();
             EditSecuenciaDialog(rec, true);
         }},
        {"password generator",
         [] {
             QString pw;
             ShowGenClaveDialog(pw);
         }},
        {"notes editor",
         [] {
             QString text = QStringLiteral("Notas");
             EditNotesDialog(text, QStringLiteral("Notas"), false);
         }},
        {"messages", [&] { ShowFormValidar(nullptr, &findings); }},
        {"search",
         [] {
             TVaultSearchKind kind;
             qint64 id = 0;
             SelectVaultSearchDialog(QStringLiteral("Banca"), kind, id);
         }},
        {"history", [&] { ShowHistorialClave(clave, QStringLiteral("Banca")); }},
        {"favourites", [] { ShowFavoritosPreviewDialog(nullptr); }},
        {"KeePass import", [&] { ShowImportKeePassDialog(root, nullptr); }},
        {"pairing", [] { ShowPairingDialog(); }},
        {"deployment validity",
         [] {
             int hours = 0;
             ShowDeployEmitDialog(hours);
         }},
        {"camera choice",
         [] {
             ChooseCameraOption(nullptr, QStringLiteral("Fuente de vídeo"),
                                {QStringLiteral("Cámara integrada"), QStringLiteral("Cámara USB")}, 0);
         }},
        {"help text", [] { ShowHelpTopic(htMain); }},
        {"error report",
         [] {
             ShowExceptionReportForm(QStringLiteral("Zandor Manager"),
                                     QStringLiteral("Índice fuera de rango (5)"), QString(),
                                     QStringLiteral("soporte@zandor.test"), QString(), QString());
         }},
        {"about box and the newer version it offers", [&] { TFormOvAcercaDe::ShowAcercaDe(&app, nullptr); },
         2},
        {"download progress",
         [&] {
             QTimer::singleShot(0, [&] { look(OvActiveProgress()); });
             QString part, error;
             EXPECT_FALSE(DownloadUpdateWithProgress(&newer, nullptr, part, error));
         },
         0},
        {"busy window of the dongle query",
         [&] {
             QTimer::singleShot(0, [&] { look(OvActiveIndeterminateProgress()); });
             TDongleProbeResult result;
             EXPECT_FALSE(ProbeDongleFirmware(result, nullptr));
         },
         0},
        {"start form", [] { EnsureVaultAccess(); }},
    };
    for (const char* code : kLangs) {
        ASSERT_TRUE(ActivateAppLanguage(QString::fromLatin1(code))) << code;
        ASSERT_TRUE(SavePersistedAppLanguage(QString::fromLatin1(code))) << code;
        for (const TWindow& w : windows) {
            // The start form closes the vault.
            if (!Vault.IsOpen())
                ASSERT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), kPw, err))
                    << s(err);
            clashes.clear();
            looked = 0;
            for (int i = 0; i < w.Modal; ++i)
                prompt.AnswerDialog([&](QDialog* d) {
                    look(d);
                    return int(mrCancel);
                });
            w.Open();
            EXPECT_EQ(looked, std::max(w.Modal, 1)) << w.Name << ", " << code;
            EXPECT_TRUE(clashes.isEmpty()) << w.Name << ", " << code << ":\n  " << join(clashes);
        }
    }
    EXPECT_EQ(prompt.Unanswered, 0);
}

// The group editor opens on its parent list, which shows the focus at once (a current row and the
// look of a control reached with the keyboard); Tab then goes on as the window reads.
TEST_F(WindowFitTest, GroupEditorKeyboard) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    TOvScriptedPrompt prompt;
    addGrupo(root, QStringLiteral("Correo"));
    TFormGrupoEdit f;
    TGrupoRec rec = NewGrupoRec();
    rec.IdPadre = root;
    f.LoadFromRec(rec, true);
    f.show();
    ASSERT_TRUE(wincheck::activate(&f));
    wincheck::settle(&f);
    ASSERT_EQ(QApplication::focusWidget(), f.cboGrupo);
    EXPECT_EQ(f.cboGrupo->currentIndex(), 0);
    QStyleOptionComboBox opt;
    opt.initFrom(f.cboGrupo);
    EXPECT_TRUE(opt.state.testFlag(QStyle::State_HasFocus));
    EXPECT_TRUE(opt.state.testFlag(QStyle::State_KeyboardFocusChange));
    const QImage focused = wincheck::focusSign(&f, f.cboGrupo);
    f.edtTitulo->setFocus();
    wincheck::settle(&f);
    EXPECT_NE(wincheck::focusSign(&f, f.cboGrupo), focused)
        << "the parent list looks the same without the focus";

    const wincheck::TTabWalk walk = wincheck::walkTab(&f, f.btCancelar);
    const QStringList expected = {"btCancelar",   "btAceptar",       "cboGrupo",  "btnLoadIcon",
                                  "btnClearIcon", "btnDownloadIcon", "edtTitulo", "chkDesactivado"};
    EXPECT_EQ(walk.Stops, expected) << join(walk.Stops);
    EXPECT_TRUE(walk.Invisible.isEmpty()) << "no sign of the focus on: " << join(walk.Invisible);

    // Alt and a label's letter moves to its field; a check box's letter toggles it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), f.edtTitulo);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.chkDesactivado->isChecked(); })); // an animated click
    f.done(mrCancel);
}

// The key-entry editor: the header top to bottom (the icon column first), then the tabs; the
// scroll box holding it all is no stop of its own, also after Aceptar refused.
TEST_F(WindowFitTest, KeyEntryEditorKeyboard) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    TOvScriptedPrompt prompt;
    TFormClaveEdit f;
    TClaveRec rec = NewClaveRec();
    rec.GrupoId = root;
    f.LoadFromRec(rec, true);
    f.show();
    ASSERT_TRUE(wincheck::activate(&f));
    const wincheck::TTabWalk walk = wincheck::walkTab(&f, f.btAceptar);
    EXPECT_FALSE(walk.Stops.contains(QStringLiteral("sbMain"))) << join(walk.Stops);
    EXPECT_TRUE(walk.Invisible.isEmpty()) << "no sign of the focus on: " << join(walk.Invisible);
    const int title = int(walk.Stops.indexOf(QStringLiteral("edtTitulo")));
    const int user = int(walk.Stops.indexOf(QStringLiteral("edtUsuario")));
    const int password = int(walk.Stops.indexOf(QStringLiteral("edtClave")));
    const int url = int(walk.Stops.indexOf(QStringLiteral("edtUrl")));
    const int notes = int(walk.Stops.indexOf(QStringLiteral("memoNotas")));
    const int tabs = int(walk.Stops.indexOf(QStringLiteral("qt_tabwidget_tabbar")));
    EXPECT_TRUE(0 < title && title < user && user < password && password < url && url < notes)
        << join(walk.Stops);
    EXPECT_LT(notes, tabs) << join(walk.Stops);

    // Alt and a tab title's letter opens that page; a field's letter moves to it, also from a page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_J, Qt::AltModifier);
    EXPECT_EQ(f.pgData->currentWidget(), f.tsAdjunto);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), f.edtUsuario);
    f.done(mrCancel);
}

// In every window, after any number of Tab and Shift+Tab presses, at most one button is drawn as
// the one Enter presses and Enter presses exactly that one; with the focus in an edit or a list no
// button is drawn so and Enter presses none. Each button Enter reaches does its real work (the
// questions and windows it opens are answered by the prompt: Cancel).
TEST_F(WindowFitTest, EnterPressesTheButtonDrawnAsItsOwn) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    TOvScriptedPrompt prompt;
    prompt.DefaultMessageAnswer = mrOk;
    // The settings' dongle query finds no port at once.
    TDongleProbeEnv noPorts;
    noPorts.ListPorts = [] { return TComPortList{}; };
    SetDongleProbeEnv(noPorts);
    struct Reset {
        ~Reset() { ResetDongleProbeEnv(); }
    } resetProbe;
    auto shown = [](std::unique_ptr<QWidget> w) {
        w->show();
        EXPECT_TRUE(wincheck::activate(w.get()));
        return w;
    };
    auto reopen = [this] {
        if (!Vault.IsOpen())
            EXPECT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), kPw, err));
    };
    std::vector<std::pair<std::string, std::function<std::unique_ptr<QWidget>()>>> windows = {
        {"start form", [&] { return shown(std::make_unique<TFormVaultStart>()); }},
        {"main window",
         [&] {
             reopen();
             return shown(std::make_unique<TFormMain>());
         }},
        {"pairing",
         [&] {
             reopen();
             return shown(std::make_unique<TFormPairing>(Vault));
         }},
        {"KeePass import",
         [&] {
             reopen();
             return shown(std::make_unique<TFormImportKeePass>(nullptr, &Vault));
         }},
        {"command picker",
         [&] {
             static QPlainTextEdit memo;
             auto f = std::make_unique<TFormScriptCmds>();
             f->SetTarget(&memo);
             f->ApplyLocalizedCaptions();
             return shown(std::move(f));
         }},
        {"icon sites", [&] { return shown(std::make_unique<TFormIconWeb>()); }},
    };
    for (const TDialogCase& c : dialogCases())
        windows.emplace_back(c.Name, [&] {
            reopen();
            return shown(c.Make(QStringLiteral("es"), root));
        });
    for (const auto& [name, make] : windows) {
        const QStringList faults = wincheck::enterFaults(make);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n  " << join(faults);
    }
}

// Tab and Shift+Tab leave every grid and list of the program's windows, each holding rows, as they
// leave every other control.
TEST_F(WindowFitTest, TabLeavesEveryGrid) {
    TWorkArea work(QRect(0, 0, 1600, 1000));
    TOvScriptedPrompt prompt;
    prompt.DefaultDialogResult = mrOk; // the KeePass import's notice
    const qint64 grupo = addGrupo(root, QStringLiteral("Correo"));
    addClave(grupo, QStringLiteral("Correo de Ana"), QStringLiteral("ana"));
    auto shown = [](std::unique_ptr<QWidget> w) {
        w->show();
        EXPECT_TRUE(wincheck::activate(w.get()));
        return w;
    };
    std::vector<std::pair<std::string, std::function<std::unique_ptr<QWidget>()>>> windows = {
        {"main window", [&] { return shown(std::make_unique<TFormMain>()); }},
        {"KeePass import",
         [&] {
             auto f = std::make_unique<TFormImportKeePass>(nullptr, &Vault);
             f->LoadFile(Fixture("keepass/", "fixture-export.xml"));
             return shown(std::move(f));
         }},
        {"key-entry editor",
         [&] {
             auto f = std::make_unique<TFormClaveEdit>();
             TClaveRec rec = NewClaveRec();
             rec.GrupoId = root;
             TScriptRec script = NewScriptRec();
             script.Descripcion = QStringLiteral("Entrada");
             script.Script = QStringLiteral("ana{TAB}");
             rec.Scripts.push_back(script);
             TSecuenciaRec seq = NewSecuenciaRec();
             seq.Descripcion = QStringLiteral("Inicio");
             rec.Secuencias.push_back(seq);
             TAdjuntoRec adj = NewAdjuntoRec();
             adj.Nombre = QStringLiteral("nota.txt");
             adj.Datos = "nota";
             rec.Adjuntos.push_back(adj);
             f->LoadFromRec(rec, true);
             return shown(std::move(f));
         }},
        {"sequence editor",
         [&] {
             auto f = std::make_unique<TFormSecuenciaEdit>();
             TSecuenciaRec seq = NewSecuenciaRec();
             seq.PasosJson = QStringLiteral(R"([{"type":"send_user"},{"type":"key","token":"{TAB}"}])");
             f->LoadRecord(seq, false);
             return shown(std::move(f));
         }},
        {"search",
         [&] {
             auto f = std::make_unique<TFormClaveSearch>();
             f->SetQuery(QStringLiteral("ana"));
             f->FillResults();
             return shown(std::move(f));
         }},
        {"command picker", [&] { return shown(std::make_unique<TFormScriptCmds>()); }},
        {"icon sites", [&] { return shown(std::make_unique<TFormIconWeb>()); }},
    };
    for (const TDialogCase& c : dialogCases())
        windows.emplace_back(c.Name, [&] { return shown(c.Make(QStringLiteral("es"), root)); });
    for (const auto& [name, make] : windows) {
        // The main window closes the vault when it goes.
        if (!Vault.IsOpen())
            ASSERT_TRUE(Vault.OpenVault(dir.filePath(QStringLiteral("prueba.zandordb")), kPw, err)) << s(err);
        const std::unique_ptr<QWidget> w = make();
        const QStringList traps = wincheck::tabTrapsOnEveryPage(w.get());
        EXPECT_TRUE(traps.isEmpty()) << name << ":\n  " << join(traps);
        w->hide();
    }
}

// Esc on the start form leaves it as "&Salir" does: the form closes with Cancel.
TEST(VaultStartKeys, EscapeLeavesAsSalir) {
    TFormVaultStart f;
    f.show();
    ASSERT_TRUE(wincheck::activate(&f));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), int(mrCancel));
}
