// libFuzzer target for vault XML documents: the format check, the parse and the whole-document check
// that run before an import touches the vault.
#include <cstddef>
#include <cstdint>

#include "interchange/uvaultxml_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString err;
    ValidateImportXmlFormat(text, err);
    TImpDocument doc;
    if (ParseImportXml(text, doc, err)) ValidateImportDocument(doc, err);
    return 0;
}
