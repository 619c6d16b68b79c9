// Control file: signature rule, verification against signatures made by Botan and by the openssl
// command line, parsing, and reading from files.
#include "appsvc/ovmanifest.h"
#include "base/ovsecurersa.h"

#include "common/testutil.h"
#include "control_signer.h"
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One RSA key is made for the whole suite and used both to sign and to verify the control
// documents.
class ControlXmlTest : public ::testing::Test {
protected:
    static zmtest::TControlKey* key;
    static void SetUpTestSuite() {
        key = new zmtest::TControlKey;
        ASSERT_TRUE(key->Make());
    }
    static void TearDownTestSuite() {
        delete key;
        key = nullptr;
    }
    // A control document with version code 7, a download address, an application signature and an
    // update address, signed with the suite's key.
    static QString signedDoc() {
        return zmtest::SignControl(*key,
                                   zmtest::ControlXml("ZandorManager", 7, "https://h.example/i.exe", "ab12",
                                                      "  <urlupdate>https://h.example/c</urlupdate>\n"));
    }
    // Verifies against the suite key's public text and fills m only on success.
    static bool verify(const QString& text, QString& err, TOvManifest& m) {
        return OvManifestParseAndVerify(text, key->PubText(), &m, err);
    }
};
zmtest::TControlKey* ControlXmlTest::key = nullptr;

TEST_F(ControlXmlTest, SignedDocumentVerifiesAndParses) {
    TOvManifest m;
    QString err;
    ASSERT_TRUE(verify(signedDoc(), err, m)) << err.toStdString();
    EXPECT_TRUE(err.isEmpty());
    EXPECT_TRUE(m.Loaded());
    EXPECT_EQ(m.NombreApp(), "ZandorManager");
    // The version and the date come from the ControlXml helper's own defaults, as none are passed.
    EXPECT_EQ(m.Version(), "2.0.0.0");
    EXPECT_EQ(m.VersionCode(), 7);
    EXPECT_EQ(m.Fecha(), QDate(2025, 3, 14));
    EXPECT_EQ(m.FechaRaw(), "2025-03-14");
    EXPECT_EQ(m.Informacion(), QStringLiteral("Mejoras de estabilidad."));
    EXPECT_EQ(m.UrlDownload(), "https://h.example/i.exe");
    EXPECT_EQ(m.UrlUpdate(), "https://h.example/c");
    EXPECT_EQ(m.FirmaApp(), "ab12");
    EXPECT_FALSE(m.Firma().isEmpty());
    // VersionDisplay puts the version code in brackets after the version text.
    EXPECT_EQ(m.VersionDisplay(), "2.0.0.0 (7)");
    // A missing element reads as empty text, also over a default.
    EXPECT_TRUE(m.UrlNoticias().isEmpty());
}

// Which changes to a signed document still verify. Line ends are normalised, a byte-order mark is
// ignored, the firma tags may be in any case and its content is not signed. One changed character,
// or a blank added at either end, breaks the signature.
TEST_F(ControlXmlTest, SignatureRuleVariants) {
    const QString doc = signedDoc();
    QString crlf = doc;
    crlf.replace("\n", "\r\n");
    QString cr = doc;
    cr.replace("\n", "\r");
    QString changed = doc;
    changed.replace("<versioncode>7<", "<versioncode>8<");
    // The upper-case tags are in place when signing, so the rule matches the tag name without
    // case.
    const QString upper = zmtest::SignControl(
        *key, zmtest::ControlXml("ZandorManager", 7).replace("<firma></firma>", "<FIRMA></FIRMA>"));
    QString otherFirma = doc; // the firma content is not signed
    otherFirma.replace("<firma>", "<firma>\n   ").replace("</firma>", "\n</firma>");
    const struct {
        const char* name;
        QString text;
        bool ok;
    } cases[] = {
        {"as signed", doc, true},
        {"CR LF line ends", crlf, true},
        {"CR line ends", cr, true},
        {"byte-order mark", QChar(0xFEFF) + doc, true},
        {"mark and CR LF", QChar(0xFEFF) + crlf, true},
        {"upper-case firma tags", upper, true},
        {"blanks around the signature", otherFirma, true},
        {"one character changed", changed, false},
        {"trailing line break", doc + "\n", false},
        {"leading blank", " " + doc, false},
    };
    // A failure leaves the manifest unloaded and always gives the same message.
    for (const auto& c : cases) {
        TOvManifest m;
        QString err;
        EXPECT_EQ(verify(c.text, err, m), c.ok) << c.name << " " << err.toStdString();
        EXPECT_EQ(m.Loaded(), c.ok) << c.name;
        if (!c.ok) EXPECT_EQ(err, QStringLiteral("Firma descarga app no válida")) << c.name;
    }
}

// A signature made by the openssl command line over the document's UTF-8 bytes verifies, not only
// one made by the library.
TEST_F(ControlXmlTest, OpensslCommandLineSignatureVerifies) {
    const QString doc = zmtest::ControlXml("ZandorManager", 4);
    const QByteArray sig = key->SignOpenssl(doc.toUtf8());
    ASSERT_FALSE(sig.isEmpty());
    TOvManifest m;
    QString err;
    // InsertFirma puts the signature into the empty firma element before verifying.
    EXPECT_TRUE(verify(zmtest::InsertFirma(doc, sig), err, m)) << err.toStdString();
    EXPECT_EQ(m.VersionCode(), 4);
}

// A committed fixture signed with openssl. The public key is turned from PEM into the key text the
// verifier takes, and the file is loaded by path and by file: address.
TEST(ControlXml, CommittedFixtureSignedByOpensslVerifies) {
    QString pub, err;
    ASSERT_TRUE(
        OvRsaPublicKeyTextFromPem(zmtest::readAll(zmtest::fixturePath("control/update_pub.pem")), pub, err));
    const QString path = zmtest::fixturePath("control/zandormanager_control.xml");
    TOvManifest m;
    ASSERT_TRUE(OvLoadInfoApk_Load(path, pub, &m, err)) << err.toStdString();
    EXPECT_EQ(m.VersionCode(), 3);
    EXPECT_EQ(m.Informacion(), QStringLiteral("Corrección de errores y traducción al euskera."));
    EXPECT_EQ(m.GetPubli(2)->Titulo(), QStringLiteral("Zandor móvil"));
    // Publi 1 has no title in the fixture, so it reads empty.
    EXPECT_TRUE(m.GetPubli(1)->Titulo().isEmpty());
    // The same file through a file: address.
    TOvManifest m2;
    ASSERT_TRUE(OvLoadInfoApk_Load("file://" + path, pub, &m2, err)) << err.toStdString();
    EXPECT_EQ(m2.FirmaApp(), m.FirmaApp());
}

// Each failing signature gives its own message: "no existe" for a missing or empty firma, "no
// válida" for the rest.
TEST_F(ControlXmlTest, MissingWrongAndTamperedSignatures) {
    const QString doc = signedDoc();
    QString noFirma = zmtest::ControlXml("ZandorManager", 7);
    noFirma.remove("  <firma></firma>\n");
    QString garbage = doc;
    garbage.replace(QRegularExpression("<firma>[^<]*</firma>"), "<firma>!!!***</firma>");
    QString otherSig = doc;
    otherSig.replace(QRegularExpression("<firma>[^<]*</firma>"),
                     "<firma>" + QString::fromLatin1(QByteArray(256, 'x').toBase64()) + "</firma>");
    zmtest::TControlKey other;
    ASSERT_TRUE(other.Make());
    const struct {
        const char* name;
        QString text, key, err;
    } cases[] = {
        {"no firma element", noFirma, key->PubText(), "Firma descarga app no existe"},
        {"empty firma", zmtest::ControlXml("ZandorManager", 7), key->PubText(),
         "Firma descarga app no existe"},
        {"not Base64", garbage, key->PubText(), QStringLiteral("Firma descarga app no válida")},
        {"not a signature", otherSig, key->PubText(), QStringLiteral("Firma descarga app no válida")},
        {"another key", doc, other.PubText(), QStringLiteral("Firma descarga app no válida")},
        {"no key", doc, "", QStringLiteral("Firma descarga app no válida")},
    };
    for (const auto& c : cases) {
        TOvManifest m;
        // The manifest starts loaded with code 99, so the checks below show that a failure clears
        // it.
        m.SetVersionCode(99);
        m.SetLoaded(true);
        QString err;
        EXPECT_FALSE(OvManifestParseAndVerify(c.text, c.key, &m, err)) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
        EXPECT_FALSE(m.Loaded()) << c.name;
        EXPECT_EQ(m.VersionCode(), 0) << c.name;
    }
    QString err;
    // A null target fails before any verification takes place.
    EXPECT_FALSE(OvManifestParseAndVerify(doc, key->PubText(), nullptr, err));
    EXPECT_EQ(err, "Destino de manifiesto nulo");
}

// The exact bytes that are signed. The firma content is emptied and a self-closing <firma/>
// becomes <firma></firma>. CRLF and lone CR become LF, and a byte-order mark is dropped. Traced:
// "<a/>\r<b/>" has no firma, so "\n<firma></firma>" is appended, giving
// "<a/>\n<b/>\n<firma></firma>".
TEST(ControlXml, SignedBytesRule) {
    const QByteArray bom("\xEF\xBB\xBF");
    const struct {
        QString text;
        QByteArray payload;
    } cases[] = {
        {"<a>1</a><firma>SIG</firma>", "<a>1</a><firma></firma>"},
        {"<a>1</a><FIRMA> SIG\r\n</Firma>", "<a>1</a><FIRMA></Firma>"},
        {"<a/>\r\n<firma/>\r\n", "<a/>\n<firma></firma>\n"},
        {"<a/>\r<b/>", "<a/>\n<b/>\n<firma></firma>"},
        {QChar(0xFEFF) + QString("<a/><firma>x</firma>"), "<a/><firma></firma>"},
        // Only the first firma counts; the content of later ones is signed.
        {"<firma>1</firma><firma>2</firma>", "<firma></firma><firma>2</firma>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OvManifestPayloadForSign(c.text), c.payload) << c.text.toStdString();
    // The extracted signature is trimmed of blanks and line breaks, and the tags match without
    // case.
    EXPECT_EQ(OvManifestExtractFirma("<x><FIRMA>\n AbC=\n</firma></x>"), "AbC=");
    // A closing tag before the opening one yields no signature.
    EXPECT_EQ(OvManifestExtractFirma("<x></firma><firma>"), "");
    // Traced: the mark is dropped, "\r\n" becomes "\n" and the lone "\r" becomes "\n", giving
    // "a\n\nb".
    EXPECT_EQ(OvManifestNormalizeForSign(QChar(0xFEFF) + QString("a\r\n\rb")), QByteArray("a\n\nb"));
    EXPECT_FALSE(OvManifestNormalizeForSign("x").startsWith(bom));
}

TEST(ControlXml, ParsingRules) {
    TOvManifest m;
    QString err;
    // Flat document: bare child elements without the root.
    ASSERT_TRUE(OvManifestParse("  <nombreapp> Z </nombreapp><versioncode>12a</versioncode>"
                                "<fecha>2024-02-30</fecha>",
                                &m, err))
        << err.toStdString();
    EXPECT_EQ(m.NombreApp(), "Z");
    // "12a" is not a number, so the code is 0.
    EXPECT_EQ(m.VersionCode(), 0);
    // 30 February is no valid date; the raw text is still kept.
    EXPECT_FALSE(m.Fecha().isValid());
    EXPECT_EQ(m.FechaRaw(), "2024-02-30");

    // First child text only, exact names, direct children, CDATA, the first match wins.
    ASSERT_TRUE(OvManifestParse("<ovcontrol><informacion>uno<b>dos</b>tres</informacion>"
                                "<NombreApp>no</NombreApp><x><nombreapp>no</nombreapp></x>"
                                "<version><![CDATA[ 1.0 <beta> ]]></version><versioncode> +5 </versioncode>"
                                "<fecha> 2024 - 5 - 07 </fecha><urlapp>a</urlapp><urlapp>b</urlapp>"
                                "<urlnoticias><i>x</i></urlnoticias>"
                                "<publiapp3><titulo>T3</titulo><url>U3</url></publiapp3></ovcontrol>",
                                &m, err))
        << err.toStdString();
    // Only the first text node of an element counts, so the text after the <b> child is ignored.
    EXPECT_EQ(m.Informacion(), "uno");
    // "NombreApp" differs in case and the nested one is not a direct child, so neither is read.
    EXPECT_TRUE(m.NombreApp().isEmpty());
    EXPECT_EQ(m.Version(), "1.0 <beta>");
    // Surrounding blanks and a plus sign are accepted: " +5 " gives 5.
    EXPECT_EQ(m.VersionCode(), 5);
    // Blanks around the parts of the date are accepted.
    EXPECT_EQ(m.Fecha(), QDate(2024, 5, 7));
    EXPECT_EQ(m.UrlApp(), "a");
    // An element holding only a child element reads as empty.
    EXPECT_TRUE(m.UrlNoticias().isEmpty());
    EXPECT_EQ(m.GetPubli(3)->Titulo(), "T3");
    EXPECT_EQ(m.GetPubli(3)->Url(), "U3");

    // Blank input, a flat document after an XML declaration, and unbalanced tags are all rejected.
    const struct {
        QString text, errPrefix;
    } bad[] = {
        {"   ", QStringLiteral("XML de control vacío")},
        {"<?xml version=\"1.0\"?><nombreapp>x</nombreapp>", QStringLiteral("XML de control no válido: ")},
        {"<ovcontrol><nombreapp>x</ovcontrol>", QStringLiteral("XML de control no válido: ")},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(OvManifestParse(c.text, &m, err)) << c.text.toStdString();
        EXPECT_TRUE(err.startsWith(c.errPrefix)) << err.toStdString();
        // A failed parse leaves the manifest unloaded.
        EXPECT_FALSE(m.Loaded());
    }
    EXPECT_FALSE(OvManifestParse("<ovcontrol/>", nullptr, err));
    EXPECT_EQ(err, "Destino de manifiesto nulo");
}

// Entities from an inline DTD, both internal and external, are not expanded.
TEST(ControlXml, NoEntityOrDoctypeIsExpanded) {
    TOvManifest m;
    QString err;
    const QString doc =
        "<?xml version=\"1.0\"?><!DOCTYPE ovcontrol [<!ENTITY e SYSTEM \"file:///etc/passwd\">"
        "<!ENTITY x \"expanded\">]><ovcontrol><informacion>&x;&e;&amp;</informacion></ovcontrol>";
    ASSERT_TRUE(OvManifestParse(doc, &m, err)) << err.toStdString();
    EXPECT_FALSE(m.Informacion().contains("expanded"));
    EXPECT_FALSE(m.Informacion().contains("root:"));
}

// A new record has a default news address, Assign copies every field, and Assign(nullptr) clears
// everything.
TEST(ControlXml, ManifestRecordRules) {
    TOvManifest a;
    EXPECT_FALSE(a.UrlNoticias().isEmpty()); // the maker's web site by default
    a.SetNombreApp("N");
    a.SetVersion("1.2");
    a.SetVersionCode(3);
    a.SetFecha(QDate(2020, 1, 2));
    a.GetPubli(1)->SetTitulo("t");
    a.GetPubli(1)->SetUrl("u");
    a.SetLoaded(true);
    TOvManifest b;
    b.Assign(&a);
    EXPECT_EQ(b.NombreApp(), "N");
    EXPECT_EQ(b.Fecha(), QDate(2020, 1, 2));
    EXPECT_EQ(b.GetPubli(1)->Url(), "u");
    EXPECT_TRUE(b.Loaded());
    EXPECT_EQ(OvManifestVersionDisplay(&b), "1.2 (3)");
    EXPECT_EQ(OvManifestVersionDisplay(nullptr), "");
    b.Assign(nullptr);
    EXPECT_FALSE(b.Loaded());
    EXPECT_TRUE(b.NombreApp().isEmpty());
    EXPECT_TRUE(b.UrlNoticias().isEmpty()); // Clear empties the default too
    EXPECT_TRUE(b.GetPubli(1)->Titulo().isEmpty());
    // Publi numbers run from 1 to 3; any other number throws out_of_range with a message that
    // names the number.
    for (int bad : {0, 4, -1}) {
        try {
            a.GetPubli(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Publi índice %1 (válido 1..3)").arg(bad));
        }
    }
}

// Each way of writing an address to the control file, with the error text each one gives.
TEST(ControlXml, FetchingFromFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("c.xml");
    ASSERT_TRUE(zmtest::writeAll(path, QByteArray("\xEF\xBB\xBF<ovcontrol/>")));
    ASSERT_TRUE(zmtest::writeAll(dir.filePath("empty.xml"), QByteArray()));
    const QString missing = dir.filePath("no.xml");
    const struct {
        QString address;
        bool ok;
        QString err;
    } cases[] = {
        {path, true, {}},
        {"  " + path + "  ", true, {}},
        {"file://" + path, true, {}},
        {"FILE:" + path, true, {}},
        {"file://" + missing, false, "No se encuentra el XML: " + missing},
        {"file:c.xml", false, "No se encuentra el XML: c.xml"},
        {dir.filePath("empty.xml"), false, {}}, // an empty document fails without a message
        {"", false, "URL de control vacia"},
        // Not a local file: a relative name is never looked up in the working folder.
        {"c.xml", false, "No se pudo abrir URL: c.xml"},
        {"http://127.0.0.1:1/x.xml", false, "No se pudo abrir URL: http://127.0.0.1:1/x.xml"},
    };
    // The working folder becomes the temporary folder, where "c.xml" exists, so its refusal proves
    // relative names are not read locally.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (const auto& c : cases) {
        QString text, err;
        EXPECT_EQ(OvControlFetchText(c.address, text, err), c.ok) << c.address.toStdString();
        EXPECT_EQ(err, c.err) << c.address.toStdString();
        if (c.ok) EXPECT_EQ(text, "<ovcontrol/>");
    }
    // The working folder is set back for the tests that follow.
    QDir::setCurrent(cwd);
    // A drive-letter file: address becomes a native path; an address that is not file: gives an
    // empty path.
    EXPECT_EQ(OvControlFileUrlPath("file:///C:/dir/f.xml"), QDir::toNativeSeparators("C:/dir/f.xml"));
    EXPECT_EQ(OvControlFileUrlPath("file:///home/f.xml"), "/home/f.xml");
    EXPECT_EQ(OvControlFileUrlPath("https://x/f.xml"), "");
}

// Loading without a key clears the manifest and fails before any fetch.
TEST(ControlXml, LoaderClearsAndNeedsAKey) {
    TOvManifest m;
    m.SetLoaded(true);
    m.SetVersionCode(5);
    QString err;
    // Without a key nothing is fetched (the address would not even resolve).
    EXPECT_FALSE(OvLoadInfoApk_Load("https://nowhere.invalid/x.xml", "", &m, err));
    EXPECT_EQ(err, QStringLiteral("No hay clave pública de actualización configurada."));
    EXPECT_FALSE(m.Loaded());
    EXPECT_EQ(m.VersionCode(), 0);
    // A null target fails with its own message, even when an address and a key are given.
    EXPECT_FALSE(OvLoadInfoApk_Load("x", "k", nullptr, err));
    EXPECT_EQ(err, "Destino de manifiesto nulo");
}

// The long date is written in the default locale, so a Spanish locale names the month in Spanish.
TEST(ControlXml, LongDateFollowsTheLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_TRUE(OvManifestFormatFechaLarga(QDate(2025, 3, 14)).contains("marzo"));
    QLocale::setDefault(saved);
}

} // namespace
