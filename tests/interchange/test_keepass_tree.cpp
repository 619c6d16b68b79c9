// KeePass XML tree: documents written by keepassxc-cli and pykeepass (tests/fixtures/keepass,
// made by make_fixtures.sh), KeePass 2 style binaries, TOTP fields, expiry forms and bad input.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <zlib.h>

#include "common/testutil.h"
#include "interchange/ukeepassxc.h"

namespace {

QString fx(const char* name) {
    return zmtest::fixturePath(QStringLiteral("keepass/") + QString::fromUtf8(name));
}

// Expected FechaCaducidad values are milliseconds since the epoch for a UTC wall-clock time, so
// they do not depend on the machine's time zone; for example utcMs(1970, 1, 1, 0, 0, 1) gives
// 1000.
qint64 utcMs(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch();
}

// Titles of the flat list with their depths, e.g. "0:Internet".
QStringList flatTitles(const TKeePassTree& t) {
    // Only nodes currently in Flat() appear, so the descendants of a collapsed group are missing
    // from the result, as FlatListSelectionAndClear relies on.
    QStringList out;
    for (TKeePassNode* n : t.Flat())
        out << QString::number(n->Depth) + QLatin1Char(':') + n->Title;
    return out;
}

// Depth-first search in document order that returns the first descendant with that title; `from`
// itself is never compared, and nullptr means no match anywhere below it.
TKeePassNode* findTitle(TKeePassNode* from, const QString& title) {
    for (const auto& c : from->Children) {
        if (c->Title == title) return c.get();
        if (TKeePassNode* r = findTitle(c.get(), title)) return r;
    }
    return nullptr;
}

// A minimal document: the body goes inside the root group.
QByteArray doc(const QByteArray& rootGroupBody, const QByteArray& meta = {}) {
    // The root group always gets the same UUID and the name R; tests that need RecycleBinUUID or
    // Meta/Binaries pass them through `meta`, which otherwise leaves an empty Meta element.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><KeePassFile><Meta>" + meta +
           "</Meta><Root><Group>"
           "<UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>R</Name>" +
           rootGroupBody + "</Group></Root></KeePassFile>";
}

// Every synthetic entry has the UUID text ENTRY, so attachment KeepassUuid values built from it
// differ only by key name.
QByteArray entry(const QByteArray& strings, const QByteArray& extra = {}) {
    return "<Entry><UUID>ENTRY</UUID>" + strings + extra + "</Entry>";
}

// Key and value are pasted in unescaped, so callers can put raw markup inside a value, as the
// deep-nesting case does.
QByteArray str(const char* k, const char* v) {
    return QByteArray("<String><Key>") + k + "</Key><Value>" + v + "</Value></String>";
}

} // namespace

TEST(KeePassTree, KeePassXcExportBecomesTheExpectedTree) {
    TKeePassTree t;
    QString err;
    // On failure LoadFromFile returns false and fills err, which is streamed so the message shows
    // in the test output.
    ASSERT_TRUE(t.LoadFromFile(fx("fixture-export.xml"), err)) << err.toStdString();
    EXPECT_EQ(t.Root()->Title, QStringLiteral("Base de prueba"));
    // The recycle bin and everything in it is left out; an entry without title gets a placeholder.
    EXPECT_EQ(flatTitles(t),
              (QStringList{"0:Sin título", "0:Internet", "1:Correo", "2:Gmail", "0:Banca", "1:Banco",
                           "1:Sin caducidad", "0:Nivel 1", "1:Nivel 2", "2:Nivel 3", "3:Profunda"}));
    // The flat list holds 11 nodes: 6 groups (Internet, Correo, Banca, Nivel 1, Nivel 2, Nivel 3)
    // and 5 entries (Sin título, Gmail, Banco, Sin caducidad, Profunda), which gives the count of
    // 5 claves.
    EXPECT_EQ(t.CountAllClaves(), 5);
    // Nothing starts selected after a load; FlatListSelectionAndClear covers the counts once nodes
    // are selected.
    EXPECT_EQ(t.CountSelectedClaves(), 0);
    EXPECT_EQ(t.CountSelectedGrupos(), 0);

    TKeePassNode* internet = findTitle(t.Root(), "Internet");
    ASSERT_TRUE(internet);
    EXPECT_EQ(internet->Kind, kkGrupo);
    EXPECT_EQ(internet->Notes, QStringLiteral("Cuentas web"));
    EXPECT_EQ(internet->KeepassUuid, QStringLiteral("YQAlavZhEfGPdQL8AAAAAQ=="));
    EXPECT_TRUE(internet->Expanded);
    // A freshly loaded group carries LocalGrupoId 0.
    EXPECT_EQ(internet->LocalGrupoId, 0);

    TKeePassNode* gmail = findTitle(t.Root(), "Gmail");
    ASSERT_TRUE(gmail);
    EXPECT_EQ(gmail->Kind, kkClave);
    EXPECT_EQ(gmail->Parent->Title, QStringLiteral("Correo"));
    EXPECT_EQ(gmail->User, QStringLiteral("ana@example.com"));
    EXPECT_EQ(gmail->Password, QStringLiteral("s3cr3t-Ñ"));
    EXPECT_EQ(gmail->Url, QStringLiteral("https://mail.example.com"));
    EXPECT_EQ(gmail->Notes, QStringLiteral("línea 1\nlínea 2"));
    EXPECT_EQ(gmail->Otp,
              QStringLiteral("otpauth://totp/Example:ana?secret=JBFHX9CSUMMI2IFV&issuer=Example"));
    EXPECT_EQ(gmail->KeepassUuid, QStringLiteral("YQDmivZhEfGPdQL8AAAAAQ=="));
    // KeePassXC writes KDBX 4 times in their Base64 form; the expiry must survive.
    EXPECT_EQ(gmail->FechaCaducidad, utcMs(2030, 6, 15, 12, 30, 0));
    // The export refers to binaries it does not carry.
    EXPECT_TRUE(gmail->Attachments.isEmpty());
    // The export holds two Ref bindings and no Meta/Binaries section, so both stay unresolved, and
    // the warning is the one for a missing Binaries section rather than the generic one.
    EXPECT_EQ(t.AttachmentRefCount(), 2);
    EXPECT_EQ(t.AttachmentUnresolvedCount(), 2);
    EXPECT_EQ(t.AttachmentResolvedCount(), 0);
    EXPECT_EQ(
        t.AttachmentWarning(),
        QStringLiteral("El XML declara 2 adjunto(s) con referencia (Ref) pero no incluye Meta/Binaries. "
                       "Es habitual en exportaciones KeePassXC de bases KDBX 4: el contenido de los "
                       "ficheros no viaja en el XML. Preferible importar el .kdbx nativo (con "
                       "contraseña) o un XML con Binaries."));

    TKeePassNode* banco = findTitle(t.Root(), "Banco");
    ASSERT_TRUE(banco);
    EXPECT_EQ(banco->Password, QStringLiteral(" ")); // a blank password is kept as it is
    // Banco stores a bare seed rather than an otpauth URI; the seed is kept as written and OtpDesc
    // gets its own text.
    EXPECT_EQ(banco->Otp, QStringLiteral("GEZDGNBVGY3TQOJQ"));
    EXPECT_EQ(banco->OtpDesc, QStringLiteral("Mi Banco"));
    EXPECT_EQ(banco->FechaCaducidad, 0);

    // Expires False ignores the stored expiry time.
    EXPECT_EQ(findTitle(t.Root(), "Sin caducidad")->FechaCaducidad, 0);
    // The untitled entry only gets a placeholder title; its other fields are still read.
    EXPECT_EQ(findTitle(t.Root(), "Sin título")->User, QStringLiteral("anon"));
}

TEST(KeePassTree, DecryptedKdbx4XmlResolvesInnerBinaries) {
    // Stands in for the inner-header binaries of a decrypted KDBX 4 file: pool IDs "0" and "1"
    // hold the bytes of fixture-inner-0.bin and fixture-inner-1.bin, and an empty read stops the
    // test before loading.
    TKeePassBinaryArray pool;
    for (int i = 0; i < 2; ++i) {
        const QByteArray data = zmtest::readAll(fx(QStringLiteral("fixture-inner-%1.bin").arg(i).toUtf8()));
        ASSERT_FALSE(data.isEmpty());
        pool.append({QString::number(i), data});
    }
    TKeePassTree t;
    QString err;
    ASSERT_TRUE(t.LoadFromXmlBytes(zmtest::readAll(fx("fixture-decrypted.xml")), pool, err))
        << err.toStdString();
    TKeePassNode* gmail = findTitle(t.Root(), "Gmail");
    ASSERT_TRUE(gmail);
    ASSERT_EQ(gmail->Attachments.size(), 2);
    QByteArray logo;
    // logo.bin is expected to be the byte values 0 to 255 repeated four times, 1024 bytes in all.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b)
            logo.append(char(b));
    QMap<QString, QByteArray> got;
    for (const auto& a : gmail->Attachments) {
        got[a.Nombre] = a.Datos;
        // An attachment's KeepassUuid is "KP:" + the entry UUID + "|" + the key name, so it names
        // the attachment by entry and name, not by pool ID.
        EXPECT_EQ(a.KeepassUuid, QStringLiteral("KP:") + gmail->KeepassUuid + QLatin1Char('|') + a.Nombre);
    }
    EXPECT_EQ(got.value("nota.txt"), QByteArray("contenido de la nota\n"));
    EXPECT_EQ(got.value("logo.bin"), logo);
    EXPECT_EQ(t.AttachmentResolvedCount(), 2);
    EXPECT_EQ(t.AttachmentUnresolvedCount(), 0);
    EXPECT_TRUE(t.AttachmentWarning().isEmpty());
    EXPECT_EQ(gmail->FechaCaducidad, utcMs(2030, 6, 15, 12, 30, 0));
    // Borrada sits in the recycle bin, so it must not be found in the loaded tree.
    EXPECT_EQ(findTitle(t.Root(), "Borrada"), nullptr);
}

TEST(KeePassTree, Kdbx4FileOpenedByTheReaderGivesTheSameTree) {
    QByteArray xml;
    TKdbxBinaryPool pool;
    QString err;
    // The KDBX reader yields the decrypted XML plus its binary pool; the pool is then converted
    // into the named array that LoadFromXmlBytes takes, as a real import does.
    ASSERT_TRUE(KdbxOpenFile(fx("fixture.kdbx"), QStringLiteral("zandor-test"), {}, xml, pool, err))
        << err.toStdString();
    TKeePassTree t;
    ASSERT_TRUE(t.LoadFromXmlBytes(xml, KeePassBinariesFromKdbx(KdbxBinaryPoolToNamed(pool)), err))
        << err.toStdString();
    TKeePassTree fromExport;
    ASSERT_TRUE(fromExport.LoadFromFile(fx("fixture-export.xml"), err));
    // KeePassXC writes a group's entries before its subgroups; the file keeps pykeepass's order.
    QStringList a = flatTitles(t), b = flatTitles(fromExport);
    // Sorting both lists compares the set of depth:title pairs and ignores sibling order, which
    // differs between the two producers.
    a.sort();
    b.sort();
    EXPECT_EQ(a.join(u','), b.join(u','));
    TKeePassNode* gmail = findTitle(t.Root(), "Gmail");
    ASSERT_TRUE(gmail);
    EXPECT_EQ(gmail->Password, QStringLiteral("s3cr3t-Ñ")); // protected value, decrypted by the reader
    EXPECT_EQ(gmail->FechaCaducidad, utcMs(2030, 6, 15, 12, 30, 0));
    ASSERT_EQ(gmail->Attachments.size(), 2);
    // Attachments are expected in their document order, with nota.txt first.
    EXPECT_EQ(gmail->Attachments[0].Nombre, QStringLiteral("nota.txt"));
    EXPECT_EQ(gmail->Attachments[0].Datos, QByteArray("contenido de la nota\n"));
    EXPECT_TRUE(t.AttachmentWarning().isEmpty());
    EXPECT_EQ(findTitle(t.Root(), "Banco")->Password, QStringLiteral(" "));
}

TEST(KeePassTree, MetaBinariesInlineAndCompressedAttachments) {
    TKeePassTree t;
    QString err;
    ASSERT_TRUE(t.LoadFromFile(fx("binaries-meta.xml"), err)) << err.toStdString();
    TKeePassNode* e = findTitle(t.Root(), "Con adjuntos");
    ASSERT_TRUE(e);
    QStringList names;
    QMap<QString, QByteArray> got;
    for (const auto& a : e->Attachments) {
        names << a.Nombre;
        got[a.Nombre] = a.Datos;
    }
    // The damaged gzip pool entry and the missing reference are not stored; the blank value counts as
    // nothing.
    EXPECT_EQ(names, (QStringList{"plano.txt", "comprimido.txt", "linea.txt", "linea-plano.txt"}));
    EXPECT_EQ(got["plano.txt"], QByteArray("hola adjunto plano"));
    EXPECT_EQ(got["comprimido.txt"], QByteArray("comprimido ").repeated(50));
    EXPECT_EQ(got["linea.txt"], QByteArray("adjunto en linea"));
    EXPECT_EQ(e->Attachments[0].KeepassUuid, QStringLiteral("KP:EEEEEEEEEEEEEEEEEEEEEA==|plano.txt"));
    // Resolved plus unresolved gives 6: the four stored names plus the two dropped bindings. The
    // blank value is in neither count. RefCount counts only Ref bindings, whether or not they
    // resolve.
    EXPECT_EQ(t.AttachmentRefCount(), 4);
    EXPECT_EQ(t.AttachmentResolvedCount(), 4);
    EXPECT_EQ(t.AttachmentUnresolvedCount(), 2);
    EXPECT_EQ(t.AttachmentWarning(),
              QStringLiteral(
                  "No se pudieron resolver 2 adjunto(s) (Ref sin datos o Base64 inválido). Resueltos: 4."));
    // A plain ISO expiry with a Z suffix is read as UTC.
    EXPECT_EQ(findTitle(t.Root(), "Caduca ISO")->FechaCaducidad, utcMs(2030, 6, 15, 12, 30, 0));
}

TEST(KeePassTree, ExternalBinariesDoNotOverrideMetaAndDuplicateKeysStay) {
    // Ref "0" exists both in Meta/Binaries and in the external pool, and Ref "x1" exists only in
    // the external pool as "X1"; both bindings use the key a.txt.
    const QByteArray body = entry(str("Title", "E"), "<Binary><Key>a.txt</Key><Value Ref=\"0\"/></Binary>"
                                                     "<Binary><Key>a.txt</Key><Value Ref=\"x1\"/></Binary>");
    const QByteArray meta =
        "<Binaries><Binary ID=\"0\">" + QByteArray("meta").toBase64() + "</Binary></Binaries>";
    TKeePassTree t;
    QString err;
    ASSERT_TRUE(t.LoadFromXmlBytes(doc(body, meta), {{"0", "external"}, {"X1", "second"}}, err))
        << err.toStdString();
    TKeePassNode* e = t.Root()->Child(0);
    ASSERT_EQ(e->Attachments.size(), 2);
    // The Meta/Binaries copy wins over the external "external" bytes for the same ID.
    EXPECT_EQ(e->Attachments[0].Datos, QByteArray("meta"));
    EXPECT_EQ(e->Attachments[1].Datos, QByteArray("second")); // ids match ignoring case
    // Duplicate key names are not merged, so both attachments survive with identical KeepassUuid
    // values.
    EXPECT_EQ(e->Attachments[0].KeepassUuid, e->Attachments[1].KeepassUuid);
}

TEST(KeePassTree, TotpFieldPrecedence) {
    struct Case {
        QByteArray strings;
        QString otp, desc;
    } cases[] = {
        {str("otp", "otpauth://totp/a?secret=AAAA") + str("TOTP Seed", "BBBB"), "BBBB", ""},
        {str("TOTP Seed", "BBBB") + str("otp", "otpauth://totp/a?secret=AAAA"),
         "otpauth://totp/a?secret=AAAA", ""},
        {str("otpauth", "otpauth://totp/a?issuer=x"), "", ""},
        {str("OTPAUTH", "otpauth://totp/a?SECRET=CCCC"), "otpauth://totp/a?SECRET=CCCC", ""},
        {str("timeotp-secret-base32", "DDDD") + str("Issuer", "Banco") + str("TOTP Settings", "30;6"), "DDDD",
         "Banco"},
        {str("TimeOtp-Secret", "plain") + str("TimeOtp-Length", "8"), "", ""},
    };
    // Each case loads into a new tree, and the field markup is printed on failure to show which
    // case broke.
    for (const Case& c : cases) {
        TKeePassTree t;
        QString err;
        ASSERT_TRUE(t.LoadFromXmlBytes(doc(entry(str("Title", "T") + c.strings)), {}, err))
            << err.toStdString();
        // The test entry is the only child of the root group, so Child(0) is that entry.
        const TKeePassNode* e = t.Root()->Child(0);
        EXPECT_EQ(e->Otp, c.otp) << c.strings.constData();
        EXPECT_EQ(e->OtpDesc, c.desc) << c.strings.constData();
    }
}

TEST(KeePassTree, ExpiryForms) {
    struct Case {
        const char* expires;
        const char* time;
        qint64 want;
    } cases[] = {
        {"True", "2030-12-31T23:59:59Z", utcMs(2030, 12, 31, 23, 59, 59)},
        {"true", "2030-12-31T23:59:59", utcMs(2030, 12, 31, 23, 59, 59)}, // no offset: UTC, not local time
        {"True", "2030-12-31T23:00:00+02:00", utcMs(2030, 12, 31, 21, 0, 0)},
        {"True", "2030-12-31T23:59:59.750Z", utcMs(2030, 12, 31, 23, 59, 59)}, // whole seconds
        {"True", "1969-12-31T23:59:59.500Z", -1000},
        {"True", "yAZI6Q4AAAA=", utcMs(2030, 6, 15, 12, 30, 0)}, // KDBX 4 Base64 seconds
        {"True", "not a date", 0},
        {"True", "AAAA", 0}, // Base64, but not eight bytes
        {"True", "", 0},
        {"False", "2030-12-31T23:59:59Z", 0},
    };
    for (const Case& c : cases) {
        // The Times block goes into the entry through the `extra` argument, after its strings.
        const QByteArray times = QByteArray("<Times><ExpiryTime>") + c.time + "</ExpiryTime><Expires>" +
                                 c.expires + "</Expires></Times>";
        TKeePassTree t;
        QString err;
        ASSERT_TRUE(t.LoadFromXmlBytes(doc(entry(str("Title", "T"), times)), {}, err)) << err.toStdString();
        EXPECT_EQ(t.Root()->Child(0)->FechaCaducidad, c.want) << c.expires << " " << c.time;
    }
}

TEST(KeePassTree, LoadErrors) {
    struct Case {
        QByteArray xml;
        QString err;
    } cases[] = {
        {"", "XML vacío."},
        {"<KeePassFile><Root>", "XML no válido: "},
        {"<Database/>", "No es un export KeePass 2 XML (falta KeePassFile)."},
        {"<KeePassFile><Meta/></KeePassFile>", "XML sin nodo Root."},
        {"<KeePassFile><Root/></KeePassFile>", "XML sin grupo raíz."},
        {"<KeePassFile><Root><Group><Name>R</Name></Group></Root></KeePassFile>",
         "El XML no contiene grupos ni claves importables."},
        // A root group holding only the recycle bin has nothing to import.
        {doc("<Group><UUID>BIN</UUID><Name>Papelera</Name>" + entry(str("Title", "x")) + "</Group>",
             "<RecycleBinUUID>bin</RecycleBinUUID>"),
         "El XML no contiene grupos ni claves importables."},
    };
    // Only the message prefix is compared because the invalid-XML message continues with parser
    // details.
    for (const Case& c : cases) {
        TKeePassTree t;
        QString err;
        EXPECT_FALSE(t.LoadFromXmlBytes(c.xml, {}, err)) << c.xml.constData();
        EXPECT_TRUE(err.startsWith(c.err)) << err.toStdString();
    }
    TKeePassTree t;
    QString err;
    // A missing file fails before any parsing, with an exact message.
    EXPECT_FALSE(t.LoadFromFile(QStringLiteral("/nonexistent/file.xml"), err));
    EXPECT_EQ(err, QStringLiteral("El fichero no existe."));
}

TEST(KeePassTree, NamesAreMatchedIgnoringCaseAndRecycleBinNeedsItsUuid) {
    // Element names in lower case are accepted, as is a document whose root group has no UUID.
    const QByteArray lower = "<keepassfile><meta/><root><group><name>R</name><entry><string><key>Title</key>"
                             "<value>x</value></string></entry></group></root></keepassfile>";
    TKeePassTree t;
    QString err;
    ASSERT_TRUE(t.LoadFromXmlBytes(lower, {}, err)) << err.toStdString();
    EXPECT_EQ(flatTitles(t), QStringList{"0:x"});

    // Without RecycleBinUUID no group is the bin; with it, a nested bin is skipped too.
    const QByteArray body =
        "<Group><UUID>G1</UUID><Name>A</Name><Group><UUID>BIN</UUID><Name>Papelera</Name>" +
        entry(str("Title", "borrada")) + "</Group></Group><Group><UUID>G2</UUID><Name></Name></Group>";
    // Without RecycleBinUUID the Papelera group is an ordinary group with its entry, and an empty
    // group name becomes "Sin nombre".
    ASSERT_TRUE(t.LoadFromXmlBytes(doc(body), {}, err));
    EXPECT_EQ(flatTitles(t), (QStringList{"0:A", "1:Papelera", "2:borrada", "0:Sin nombre"}));
    // The bin UUID is trimmed and matched ignoring case against "BIN", which drops the nested bin
    // and its entry while keeping its parent A.
    ASSERT_TRUE(t.LoadFromXmlBytes(doc(body, "<RecycleBinUUID> bin </RecycleBinUUID>"), {}, err));
    EXPECT_EQ(flatTitles(t), (QStringList{"0:A", "0:Sin nombre"}));
}

TEST(KeePassTree, HostileDocumentsGetAMessageNotACrash) {
    TKeePassTree t;
    QString err;
    // Entities: nothing is expanded, neither internal nor external.
    QTemporaryDir dir;
    // The file holds recognizable text, so an expanded external entity would show up in the entry
    // title.
    ASSERT_TRUE(zmtest::writeAll(dir.filePath("secret.txt"), "TOP-SECRET"));
    const QByteArray xxe = "<?xml version=\"1.0\"?><!DOCTYPE KeePassFile [<!ENTITY xxe SYSTEM \"file://" +
                           dir.filePath("secret.txt").toUtf8() +
                           "\"><!ENTITY lol \"lollollollol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
                           "<KeePassFile><Root><Group><Name>R</Name><Entry><String><Key>Title</Key>"
                           "<Value>a&xxe;b&lol2;</Value></String></Entry></Group></Root></KeePassFile>";
    ASSERT_TRUE(t.LoadFromXmlBytes(xxe, {}, err)) << err.toStdString();
    // Entity references are kept as literal text, so the title is exactly the raw value.
    EXPECT_EQ(t.Root()->Child(0)->Title, QStringLiteral("a&xxe;b&lol2;")); // left as written
    // Groups nested far too deep are refused.
    QByteArray deep;
    // 100000 levels is far beyond what the group reader accepts, for both nested groups and nested
    // markup in a value.
    const int levels = 100000;
    for (int i = 0; i < levels; ++i)
        deep += "<Group><Name>g</Name>";
    for (int i = 0; i < levels; ++i)
        deep += "</Group>";
    // Excessive group nesting is reported as invalid XML instead of failing the load some other
    // way.
    EXPECT_FALSE(t.LoadFromXmlBytes(doc(deep), {}, err));
    EXPECT_TRUE(err.startsWith("XML no válido")) << err.toStdString();
    // Deep markup inside a value is read without recursion.
    QByteArray inner;
    for (int i = 0; i < levels; ++i)
        inner += "<x>";
    inner += "v";
    for (int i = 0; i < levels; ++i)
        inner += "</x>";
    ASSERT_TRUE(t.LoadFromXmlBytes(
        doc(entry("<String><Key>Title</Key><Value>" + inner + "</Value></String>")), {}, err))
        << err.toStdString();
    // The value's text is taken from the nested markup, so the title is just "v".
    EXPECT_EQ(t.Root()->Child(0)->Title, QStringLiteral("v"));
}

namespace {
QByteArray zlibPack(const QByteArray& plain) {
    // Produces zlib-format data with compress2 at level 1; the buffer is sized by compressBound
    // and then cut to the real length. An empty result marks a failure, which the caller at 388
    // asserts against.
    uLongf len = compressBound(uLong(plain.size()));
    QByteArray packed(int(len), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &len,
                  reinterpret_cast<const Bytef*>(plain.constData()), uLong(plain.size()), 1) != Z_OK)
        return {};
    packed.resize(int(len));
    return packed;
}
} // namespace

TEST(KeePassTree, CompressedBinaryCapAndDamage) {
    const QByteArray small(100000, 'z');
    QByteArray out;
    bool tooLarge = false;
    // The cap is one byte below the 100000 inflated bytes, so decoding fails, out is left empty
    // and tooLarge is set.
    EXPECT_FALSE(KeePassGunzipBytes(zlibPack(small), out, small.size() - 1, &tooLarge));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(tooLarge);
    // A cap equal to the inflated size succeeds, so the limit is inclusive.
    EXPECT_TRUE(KeePassGunzipBytes(zlibPack(small), out, small.size(), &tooLarge));
    EXPECT_EQ(out, small);
    EXPECT_FALSE(tooLarge);
    // A stream cut to 100 bytes fails without setting tooLarge, which keeps damaged data apart
    // from oversized data.
    EXPECT_FALSE(
        KeePassGunzipBytes(zlibPack(small).left(100), out, C_KEEPASS_BINARY_MAX, &tooLarge)); // cut short
    EXPECT_FALSE(tooLarge);
    // Uncompressed data over the cap is too large as well.
    EXPECT_FALSE(
        KeePassDecodeBinaryPayload(QString::fromLatin1(small.toBase64()), false, out, 1000, &tooLarge));
    EXPECT_TRUE(tooLarge);

    // 65 MiB of zeros compress to a few kB; the 64 MiB cap stops the inflation. One such binary sits
    // in the pool and is referred to, one is inline; a third binary is damaged.
    const QByteArray packed = zlibPack(QByteArray(65 * 1024 * 1024, '\0'));
    ASSERT_FALSE(packed.isEmpty());
    const QByteArray meta =
        "<Binaries><Binary ID=\"0\" Compressed=\"True\">" + packed.toBase64() + "</Binary></Binaries>";
    const QByteArray body =
        entry(str("Title", "E"), "<Binary><Key>big.bin</Key><Value Compressed=\"True\">" + packed.toBase64() +
                                     "</Value></Binary>"
                                     "<Binary><Key>ref.bin</Key><Value Ref=\"0\"/></Binary>"
                                     "<Binary><Key>bad.bin</Key><Value Compressed=\"1\">" +
                                     QByteArray("not deflate data").toBase64() + "</Value></Binary>");
    TKeePassTree t;
    QString err;
    ASSERT_TRUE(t.LoadFromXmlBytes(doc(body, meta), {}, err)) << err.toStdString();
    // All three attachments are dropped. bad.bin counts as unresolved; big.bin inline and ref.bin
    // through the pool count as too large; only ref.bin counts as a Ref binding.
    EXPECT_TRUE(t.Root()->Child(0)->Attachments.isEmpty());
    EXPECT_EQ(t.AttachmentUnresolvedCount(), 1);
    EXPECT_EQ(t.AttachmentTooLargeCount(), 2);
    EXPECT_EQ(t.AttachmentRefCount(), 1);
    // When both problems occur, the warning joins both sentences.
    EXPECT_EQ(t.AttachmentWarning(),
              QStringLiteral("No se pudieron resolver 1 adjunto(s) (Ref sin datos o Base64 inválido). "
                             "Resueltos: 0. No se importan 2 adjunto(s) por superar el tamaño máximo "
                             "(64 MB por adjunto y 512 MB en total)."));

    // Only too large: the warning says that and nothing about invalid data.
    ASSERT_TRUE(t.LoadFromXmlBytes(doc(entry(str("Title", "E"), "<Binary><Key>ref.bin</Key><Value Ref=\"0\"/>"
                                                                "</Binary>"),
                                       meta),
                                   {}, err))
        << err.toStdString();
    // Reusing the tree resets the counts on each load, so the earlier unresolved count is gone.
    EXPECT_EQ(t.AttachmentUnresolvedCount(), 0);
    EXPECT_EQ(t.AttachmentWarning(),
              QStringLiteral("No se importan 1 adjunto(s) por superar el tamaño máximo "
                             "(64 MB por adjunto y 512 MB en total)."));
}

TEST(KeePassTree, FlatListSelectionAndClear) {
    TKeePassTree t;
    QString err;
    ASSERT_TRUE(t.LoadFromFile(fx("fixture-export.xml"), err));
    TKeePassNode* internet = findTitle(t.Root(), "Internet");
    // The test calls RebuildFlat after changing Expanded, so the flat list reflects the collapsed
    // group: Correo and Gmail drop out, leaving 11 - 2 = 9.
    internet->Expanded = false;
    t.RebuildFlat();
    EXPECT_FALSE(flatTitles(t).contains("1:Correo"));
    EXPECT_EQ(t.Flat().size(), 9);
    // Counts cover collapsed groups too.
    t.SetAllSelected(true);
    // SetAllSelected reaches nodes hidden under the collapsed group, so all 5 entries and all 6
    // groups count.
    EXPECT_EQ(t.CountSelectedClaves(), 5);
    EXPECT_EQ(t.CountSelectedGrupos(), 6);
    // The root itself is not selected by SetAllSelected and is not counted among the groups.
    EXPECT_FALSE(t.Root()->Selected);
    findTitle(t.Root(), "Gmail")->Selected = false;
    // Clearing a single flag changes the next count without a rebuild.
    EXPECT_EQ(t.CountSelectedClaves(), 4);

    t.Clear();
    // Clear leaves an empty root titled Root and resets the flat list and the attachment
    // statistics.
    EXPECT_EQ(t.Root()->Title, QStringLiteral("Root"));
    EXPECT_EQ(t.Root()->ChildCount(), 0);
    EXPECT_TRUE(t.Flat().isEmpty());
    EXPECT_TRUE(t.AttachmentWarning().isEmpty());
    EXPECT_EQ(t.AttachmentUnresolvedCount(), 0);
}
