#pragma once
// What the vault's own source files share behind TVaultDB: the closed-vault message and the reader of
// one record through a list reader.
#include "vault/udatabase.h"

#include <exception>
#include <functional>

namespace vaultdb {

// Binds the parameters of a reading statement.
using TBinder = std::function<void(TSqlQuery&)>;

inline QString NotOpenMessage() {
    return QStringLiteral("No hay base de datos abierta.");
}

// The LIKE pattern of a search ("%text%", the text trimmed and escaped with a backslash); a blank text is
// the message.
inline bool SearchPattern(const QString& query, QString& pattern, QString& err) {
    err.clear();
    const QString text = query.trimmed();
    if (text.isEmpty()) {
        err = QStringLiteral("Indique un texto de búsqueda.");
        return false;
    }
    pattern = QLatin1Char('%') + EscapeSqlLike(text) + QLatin1Char('%');
    return true;
}

// The frame of the list readers: the list is emptied first (freeList wipes what it held), then read
// fills a new list that replaces it whole; a closed vault or a database error is the message, and the
// list stays empty.
template <typename TList, typename FFree, typename FRead>
bool ReadRecordList(TVaultDB& db, TList& list, QString& err, FFree&& freeList, FRead&& read) {
    freeList(list);
    err.clear();
    if (!db.IsOpen()) {
        err = NotOpenMessage();
        return false;
    }
    try {
        TList out;
        read(out);
        list.swap(out);
        return true;
    } catch (const std::exception& e) {
        freeList(list);
        err = VaultExceptionText(e);
        return false;
    }
}

// The single-record readers: the record is reset, then takes the first record that the list reader
// finds; none gives notFound as the message (empty for the look-up by identifier).
template <typename TList, typename TRec, typename FLoadList>
bool LoadFirstRecord(FLoadList&& loadList, TRec fresh, TRec& rec, const QString& notFound, QString& err) {
    rec = std::move(fresh);
    TList found;
    if (!loadList(found, err)) return false;
    if (found.empty()) {
        err = notFound;
        return false;
    }
    rec = std::move(found.front());
    return true;
}

} // namespace vaultdb
