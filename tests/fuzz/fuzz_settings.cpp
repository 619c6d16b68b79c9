// libFuzzer target for the settings files: any text reads without a crash or a hang, what it reads is
// written and read back the same, so that no settings write ever changes a value, and a text reads the
// same whether its lines end in LF, CRLF or CR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/usettingsfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QVariantMap read = ParseSettingsIni(text);
    // The texts and invalid values (other kinds need not compare equal as QVariants). Left out, as
    // QSettings' own form cannot keep them either: keys with an empty part ("/a", "a//b"), a group
    // "general" in other letter cases than "General", texts with a lone surrogate.
    QVariantMap texts;
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        const QString& key = it.key();
        const QString group = key.section(u'/', 0, 0);
        if (key.startsWith(u'/') || key.endsWith(u'/') || key.contains(QLatin1String("//"))) continue;
        if (key.contains(u'/') && group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0 &&
            group != QLatin1String("General"))
            continue;
        if (it->isValid() && it->typeId() != QMetaType::QString) continue;
        if (QString::fromUtf8(it->toString().toUtf8()) != it->toString()) continue;
        texts.insert(key, it.value());
    }
    if (ParseSettingsIni(SettingsIniText(texts)) != texts) std::abort();
    if (!text.contains('\r'))
        for (const char* eol : {"\r\n", "\r"})
            if (ParseSettingsIni(QByteArray(text).replace("\n", eol)) != read) std::abort();
    return 0;
}
