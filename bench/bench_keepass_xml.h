/*
 * Builds in memory a KeePass XML export for the import benchmarks: under Root, a first level of
 * groups, each holding subgroups, with entries written a fixed number per group in document order.
 * uuidFor gives each group and entry a distinct UUID from its kind letter and index; the
 * SQLite-alone timing reuses it, so both look up the same keys.
 */
#pragma once
// A generated KeePass XML export for the import benchmarks: entries spread over groups in two levels.
#include <QByteArray>
#include <QString>

namespace benchkp {

inline QString uuidFor(const char* kind, int n) {
    // 16 bytes in Base64, as KeePass writes UUIDs.
    QByteArray raw(16, '\0');
    // The first byte is the kind letter and the last four hold n big-endian, so "G" 5 and "E" 5
    // differ; n = 258 gives raw[14] = 1 and raw[15] = 2.
    raw[0] = kind[0];
    for (int i = 0; i < 4; ++i)
        raw[15 - i] = char((n >> (8 * i)) & 0xFF);
    return QString::fromLatin1(raw.toBase64());
}

inline QByteArray makeXml(int entries, int groups) {
    // Groups: a first level of sqrt-ish size, the rest spread below them; entries spread evenly.
    const int top = qMax(1, groups / 25);
    QByteArray x;
    x.reserve(entries * 700);
    x += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeePassFile><Meta><Generator>bench</Generator></Meta>"
         "<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Root</Name>\n";
    int g = 0, e = 0;
    auto writeEntries = [&](int count) {
        for (int i = 0; i < count && e < entries; ++i, ++e) {
            x += "<Entry><UUID>" + uuidFor("E", e).toLatin1() + "</UUID>";
            x += "<String><Key>Title</Key><Value>Entrada " + QByteArray::number(e) + "</Value></String>";
            x += "<String><Key>UserName</Key><Value>usuario" + QByteArray::number(e) + "</Value></String>";
            x += "<String><Key>Password</Key><Value>clave-" + QByteArray::number(e * 7919) +
                 "</Value></String>";
            x += "<String><Key>URL</Key><Value>https://ejemplo" + QByteArray::number(e % 97) +
                 ".com</Value></String>";
            x += "<String><Key>Notes</Key><Value>Notas de la entrada " + QByteArray::number(e) +
                 "</Value></String>";
            if (e % 10 == 0)
                x += "<String><Key>otp</Key><Value>otpauth://totp/x?secret=JBFHX9CSUMMI2IFV</Value></String>";
            x += "</Entry>\n";
        }
    };
    // A ceiling: 10,000 entries over 500 groups gives 20 per group.
    const int perGroup = (entries + groups - 1) / groups;
    // A ceiling of (groups - top) / top: (500 - 20) / 20 gives 24 subgroups under each first-level
    // group, 500 groups in all.
    const int subPerTop = (groups - top + top - 1) / top;
    for (int t = 0; t < top && g < groups; ++t) {
        x += "<Group><UUID>" + uuidFor("G", g).toLatin1() + "</UUID><Name>Grupo " + QByteArray::number(g) +
             "</Name>";
        ++g;
        writeEntries(perGroup);
        for (int s = 0; s < subPerTop && g < groups; ++s) {
            x += "<Group><UUID>" + uuidFor("G", g).toLatin1() + "</UUID><Name>Grupo " +
                 QByteArray::number(g) + "</Name>";
            ++g;
            writeEntries(perGroup);
            x += "</Group>\n";
        }
        x += "</Group>\n";
    }
    // Any entries the groups did not take are written directly under Root.
    writeEntries(entries - e);
    x += "</Group></Root></KeePassFile>\n";
    return x;
}

} // namespace benchkp
