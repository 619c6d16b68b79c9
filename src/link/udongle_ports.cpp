// Serial port discovery: the list comes from QSerialPortInfo (udev on Linux, the registry on
// Windows), which also knows each USB port's vendor.
#include "link/udongle.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace {

// A name split into its text and its trailing number (-1 when it has none).
struct TNameKey {
    QString Stem;
    qint64 Number = -1;
};

TNameKey nameKey(const QString& name) {
    qsizetype i = name.size();
    while (i > 0 && name.at(i - 1).isDigit() && name.at(i - 1).unicode() < 128)
        --i;
    TNameKey k;
    k.Stem = name.left(i).toUpper();
    // Far longer numbers than any port has are compared as text.
    const QString digits = name.mid(i);
    if (!digits.isEmpty() && digits.size() <= 18)
        k.Number = digits.toLongLong();
    else
        k.Stem = name.toUpper();
    return k;
}

} // namespace

void SortComPorts(TComPortList& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const TComPortInfo& a, const TComPortInfo& b) {
        const TNameKey ka = nameKey(a.Name), kb = nameKey(b.Name);
        const int c = QString::compare(ka.Stem, kb.Stem);
        if (c != 0) return c < 0;
        return ka.Number < kb.Number;
    });
}

TComPortList ListComPorts() {
    TComPortList ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& i : infos) {
        TComPortInfo p;
        p.Name = i.portName();
        p.HasVendorId = i.hasVendorIdentifier();
        p.VendorId = p.HasVendorId ? i.vendorIdentifier() : 0;
        if (!p.Name.isEmpty()) ports.append(p);
    }
    SortComPorts(ports);
    return ports;
}

QString PreferEspComPort(const TComPortList& ports) {
    if (ports.isEmpty()) return {};
    if (ports.size() == 1) return ports.first().Name;
    for (const TComPortInfo& p : ports)
        if (p.HasVendorId && p.VendorId == C_DONGLE_USB_VENDOR) return p.Name;
    return ports.first().Name;
}
