// Translation of Spanish source texts through the active .po catalogue.
#include "base/ovlang.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <list>
#include <mutex>

// ---------------------------------------------------------------------------------------------
// .po parser

namespace {

QString ctxKey(const QString& context, const QString& msgid) {
    return context + QChar(4) + msgid;
}

bool startsWithWord(const QByteArray& line, const char* word) {
    const qsizetype n = qstrlen(word);
    if (!line.startsWith(word)) return false;
    return line.size() == n || line.at(n) == ' ' || line.at(n) == '\t' || line.at(n) == '"' ||
           line.at(n) == '[';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the contents of the first quoted C string found in `line` (escapes decoded) to `out`.
// Returns false when the line holds no quoted string.
bool appendQuoted(const QByteArray& line, QByteArray& out) {
    const qsizetype open = line.indexOf('"');
    if (open < 0) return false;
    qsizetype i = open + 1;
    const qsizetype n = line.size();
    while (i < n) {
        const char c = line.at(i);
        if (c == '"') return true;
        if (c != '\\' || i + 1 >= n) {
            out.append(c);
            ++i;
            continue;
        }
        const char e = line.at(i + 1);
        i += 2;
        switch (e) {
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case 'a':
            out.append('\a');
            break;
        case 'b':
            out.append('\b');
            break;
        case 'f':
            out.append('\f');
            break;
        case 'v':
            out.append('\v');
            break;
        case 'x': {
            int v = 0, digits = 0;
            while (i < n && digits < 2 && hexValue(line.at(i)) >= 0) {
                v = v * 16 + hexValue(line.at(i));
                ++i;
                ++digits;
            }
            if (digits == 0)
                out.append('x');
            else
                out.append(char(v));
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int v = e - '0', digits = 1;
                while (i < n && digits < 3 && line.at(i) >= '0' && line.at(i) <= '7') {
                    v = v * 8 + (line.at(i) - '0');
                    ++i;
                    ++digits;
                }
                out.append(char(v & 0xFF));
            } else {
                out.append(e); // \" \\ \' \? and anything unknown stand for themselves
            }
        }
    }
    return true; // unterminated string: keep what was read
}

enum class Field { None, Ctxt, Id, IdPlural, Str, StrOther };

} // namespace

namespace {
// Catalogues already parsed, by their text: start-up asks for the same few catalogues several times
// (to check that a catalogue has entries, to build the back-mapping, to translate), and a parsed
// catalogue never changes, so each text is parsed once. Bounded in count and text size; the least
// recently used goes first.
class TParsedCatalogues {
public:
    TOvPoRef Find(const QByteArray& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->Text.size() != text.size() || it->Text != text) continue;
            TOvPoRef po = it->Po;
            m_items.splice(m_items.begin(), m_items, it);
            return po;
        }
        return nullptr;
    }
    void Add(const QByteArray& text, const TOvPoRef& po) {
        constexpr size_t kMaxCount = 16;
        constexpr qsizetype kMaxText = 4 * 1024 * 1024;
        if (text.size() > kMaxText) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_front({text, po});
        m_textSize += text.size();
        while (m_items.size() > kMaxCount || m_textSize > kMaxText) {
            m_textSize -= m_items.back().Text.size();
            m_items.pop_back();
        }
    }

private:
    struct TItem {
        QByteArray Text;
        TOvPoRef Po;
    };
    std::mutex m_mutex;
    std::list<TItem> m_items;
    qsizetype m_textSize = 0;
};

TParsedCatalogues& parsedCatalogues() {
    static TParsedCatalogues cache;
    return cache;
}
} // namespace

std::shared_ptr<const TOvPoFile> TOvPoFile::Parse(const QByteArray& utf8Text) {
    if (TOvPoRef known = parsedCatalogues().Find(utf8Text)) return known;
    TOvPoRef parsed = ParseText(utf8Text);
    parsedCatalogues().Add(utf8Text, parsed);
    return parsed;
}

std::shared_ptr<const TOvPoFile> TOvPoFile::ParseText(const QByteArray& utf8Text) {
    auto po = std::make_shared<TOvPoFile>();
    QByteArray text = utf8Text;
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);

    QByteArray ctxt, id, str, flags, refs;
    bool haveId = false, haveStr = false, hasCtxt = false;
    Field field = Field::None;

    auto flush = [&]() {
        if (haveId) {
            TOvPoEntry e;
            e.msgctxt = QString::fromUtf8(ctxt);
            e.msgid = QString::fromUtf8(id);
            e.msgstr = QString::fromUtf8(str);
            e.flags = QString::fromUtf8(flags);
            e.reference = QString::fromUtf8(refs);
            const int idx = int(po->m_entries.size());
            po->m_entries.append(e);
            // An entry with a context is found only with its context.
            QHash<QString, int>& index = hasCtxt ? po->m_ctxIndex : po->m_index;
            const QString key = hasCtxt ? ctxKey(e.msgctxt, e.msgid) : e.msgid;
            if (!index.contains(key)) index.insert(key, idx);
        }
        ctxt.clear();
        id.clear();
        str.clear();
        flags.clear();
        refs.clear();
        haveId = haveStr = hasCtxt = false;
        field = Field::None;
    };

    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed(); // also drops the CR of CR LF files
        if (line.isEmpty()) {
            if (haveStr) flush();
            continue;
        }
        if (line.startsWith('#')) {
            // A comment after a complete entry starts the next one.
            if (haveStr) flush();
            if (line.startsWith("#~")) {
                // Obsolete entry: its comments go with it.
                flags.clear();
                refs.clear();
                continue;
            }
            if (line.startsWith("#,")) {
                const QByteArray f = line.mid(2).trimmed();
                if (!flags.isEmpty()) flags.append(", ");
                flags.append(f);
            } else if (line.startsWith("#:")) {
                const QByteArray r = line.mid(2).trimmed();
                if (!refs.isEmpty()) refs.append(' ');
                refs.append(r);
            }
            continue;
        }
        if (line.startsWith('"')) {
            switch (field) {
            case Field::Ctxt:
                appendQuoted(line, ctxt);
                break;
            case Field::Id:
                appendQuoted(line, id);
                break;
            case Field::Str:
                appendQuoted(line, str);
                break;
            default:
                break; // continuation of a plural id/other plural form, or stray text
            }
            continue;
        }
        if (startsWithWord(line, "msgctxt")) {
            if (haveId) flush();
            hasCtxt = true;
            field = Field::Ctxt;
            appendQuoted(line.mid(7), ctxt);
        } else if (startsWithWord(line, "msgid_plural")) {
            field = Field::IdPlural;
        } else if (startsWithWord(line, "msgid")) {
            if (haveId) flush(); // previous entry ended without a blank line
            haveId = true;
            field = Field::Id;
            appendQuoted(line.mid(5), id);
        } else if (startsWithWord(line, "msgstr")) {
            if (line.startsWith("msgstr[") && !line.startsWith("msgstr[0]")) {
                field = Field::StrOther;
            } else {
                field = Field::Str;
                const qsizetype q = line.indexOf('"');
                if (q >= 0) appendQuoted(line.mid(q), str);
            }
            haveStr = true;
        } else {
            field = Field::None; // unknown keyword: ignored
        }
    }
    flush();
    // The line-break tolerant fallback looks entries up by their normalised msgid.
    for (int i = 0; i < po->m_entries.size(); ++i) {
        const TOvPoEntry& e = po->m_entries.at(i);
        if (!OvItemPoTraducible(&e) || !e.msgctxt.isEmpty()) continue;
        const QString key = OvSinSaltosFinales(OvNormalizarSaltosLF(e.msgid));
        // The header (empty msgid) and msgids of line breaks only are no text to translate.
        if (key.isEmpty()) continue;
        if (!po->m_normIndex.contains(key)) po->m_normIndex.insert(key, i);
    }
    return po;
}

const TOvPoEntry* TOvPoFile::Find(const QString& msgid) const {
    const auto it = m_index.constFind(msgid);
    if (it == m_index.constEnd()) return nullptr;
    return &m_entries.at(it.value());
}

const TOvPoEntry* TOvPoFile::FindCtx(const QString& context, const QString& msgid) const {
    if (context.isEmpty()) return Find(msgid);
    const auto it = m_ctxIndex.constFind(ctxKey(context, msgid));
    if (it == m_ctxIndex.constEnd()) return nullptr;
    return &m_entries.at(it.value());
}

namespace {
bool flagsBlock(const QString& flags) {
    return flags.contains(QLatin1String("fuzzy")) || flags.contains(QLatin1String("badformat"));
}
} // namespace

const TOvPoEntry* TOvPoFile::FindUsableNormalized(const QString& normalizedKey) const {
    const auto it = m_normIndex.constFind(normalizedKey);
    return it == m_normIndex.constEnd() ? nullptr : &m_entries.at(it.value());
}

QString TOvPoFile::Translate(const QString& key) const {
    const TOvPoEntry* e = Find(key);
    if (!e || flagsBlock(e->flags)) return key;
    return e->msgstr.isEmpty() ? e->msgid : e->msgstr;
}

// ---------------------------------------------------------------------------------------------
// Tolerant lookup

QString OvNormalizarSaltosLF(const QString& s) {
    QString r = s;
    r.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    r.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return r;
}

QString OvMsgidParaLookupPo(const QString& s) {
    QString r = OvNormalizarSaltosLF(s);
    r.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return r;
}

QString OvSinSaltosFinales(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && (s.at(n - 1) == QLatin1Char('\r') || s.at(n - 1) == QLatin1Char('\n')))
        --n;
    return s.left(n);
}

bool OvItemPoTraducible(const TOvPoEntry* item) {
    return item && !item->msgstr.isEmpty() && !flagsBlock(item->flags);
}

QString OvTraducirOriginalEnPo(const TOvPoFile* po, const QString& source) {
    if (!po || source.isEmpty()) return source;

    const QString a = OvMsgidParaLookupPo(source);
    QString t = po->Translate(a);
    if (t != a) return t;

    if (!a.endsWith(QLatin1Char('\r')) && !a.endsWith(QLatin1Char('\n'))) {
        const QString b = a + QLatin1String("\r\n");
        t = po->Translate(b);
        if (t != b) return t;
    }

    const QString c = OvNormalizarSaltosLF(source);
    if (c != a) {
        t = po->Translate(c);
        if (t != c) return t;
    }

    t = po->Translate(source);
    if (t != source) return t;

    // The first usable entry in catalogue order whose msgid matches once line breaks are ignored
    // (indexed when the catalogue was parsed). A text of line breaks only has nothing to match.
    const QString d = OvSinSaltosFinales(c);
    if (d.isEmpty()) return source;
    if (const TOvPoEntry* e = po->FindUsableNormalized(d)) return e->msgstr;
    return source;
}

// ---------------------------------------------------------------------------------------------
// Module state. Each change publishes a new immutable snapshot; the parsed catalogue lives in the
// snapshot, so readers on other threads only ever see a complete, never-changing catalogue.

namespace {

struct LangState {
    QString poFile;    // path of the active file, or the source id of catalogue text
    QString poContent; // catalogue text when given as text
    bool fromContent = false;
    TOvPoRef cachedPo;    // parsed form of the active catalogue
    QString cachedPoPath; // value of poFile for which cachedPo was built
};

// The published snapshot. The mutex only guards the pointer swap; readers keep their own
// reference to a snapshot that never changes.
std::mutex gStateMutex;
std::shared_ptr<const LangState> gState = std::make_shared<const LangState>();
std::atomic<TOvLangResolveMsgidFunc> gResolveMsgid{nullptr};

std::mutex gHandlerMutex;
TOvMessageHandler gMessageHandler;

std::shared_ptr<const LangState> loadState() {
    std::lock_guard<std::mutex> lock(gStateMutex);
    return gState;
}

void storeState(std::shared_ptr<const LangState> s) {
    std::lock_guard<std::mutex> lock(gStateMutex);
    gState = std::move(s);
}

// Publishes `next` only when `expected` is still the published snapshot.
bool replaceState(const std::shared_ptr<const LangState>& expected, std::shared_ptr<const LangState> next) {
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gState != expected) return false;
    gState = std::move(next);
    return true;
}

} // namespace

void OvLangSetPoFile(const QString& poFileName) {
    auto s = std::make_shared<LangState>();
    s->poFile = poFileName.trimmed();
    s->fromContent = false;
    storeState(std::move(s));
}

void OvLangSetPoContent(const QString& poText, const QString& sourceId) {
    auto s = std::make_shared<LangState>();
    s->poContent = poText;
    s->fromContent = !poText.trimmed().isEmpty();
    if (s->fromContent) {
        s->poFile = sourceId.trimmed();
        if (s->poFile.isEmpty()) s->poFile = QStringLiteral("embedded");
    }
    storeState(std::move(s));
}

QString OvLangGetPoFile() {
    return loadState()->poFile;
}

void OvLangSetResolveMsgid(TOvLangResolveMsgidFunc handler) {
    gResolveMsgid.store(handler, std::memory_order_release);
}

TOvPoRef OvLangGetPo() {
    for (;;) {
        std::shared_ptr<const LangState> cur = loadState();
        if (cur->cachedPo && cur->cachedPoPath == cur->poFile) return cur->cachedPo;

        TOvPoRef parsed;
        if (!cur->poContent.trimmed().isEmpty()) {
            parsed = TOvPoFile::Parse(cur->poContent.toUtf8());
        } else if (!cur->poFile.isEmpty() && !cur->fromContent && QFileInfo(cur->poFile).isFile()) {
            QFile f(cur->poFile);
            // An existing but unreadable catalogue counts as none: translation must never fail.
            if (!f.open(QIODevice::ReadOnly)) return nullptr;
            parsed = TOvPoFile::Parse(f.readAll());
        } else {
            return nullptr;
        }

        auto next = std::make_shared<LangState>(*cur);
        next->cachedPo = parsed;
        next->cachedPoPath = cur->poFile;
        if (replaceState(cur, std::move(next))) {
            return parsed;
        }
        // The active catalogue changed meanwhile (or another thread cached it): look again.
    }
}

void OvLangSeedParsedPo(const TOvPoRef& parsed) {
    if (!parsed) return;
    std::shared_ptr<const LangState> cur = loadState();
    if (cur->poFile.isEmpty() || (cur->cachedPo && cur->cachedPoPath == cur->poFile)) return;
    auto next = std::make_shared<LangState>(*cur);
    next->cachedPo = parsed;
    next->cachedPoPath = cur->poFile;
    // A catalogue made active meanwhile by another thread is left alone.
    replaceState(cur, std::move(next));
}

void OvLangFreePoCache() {
    for (;;) {
        std::shared_ptr<const LangState> cur = loadState();
        if (!cur->cachedPo && cur->cachedPoPath.isEmpty()) return;
        auto next = std::make_shared<LangState>(*cur);
        next->cachedPo.reset();
        next->cachedPoPath.clear();
        if (replaceState(cur, std::move(next))) return;
    }
}

QString TranslateTR(const QString& spanish) {
    if (spanish.isEmpty()) return spanish;
    QString source = spanish;
    if (TOvLangResolveMsgidFunc hook = gResolveMsgid.load(std::memory_order_acquire)) source = hook(spanish);
    const TOvPoRef po = OvLangGetPo();
    if (!po) return spanish;
    const QString t = OvTraducirOriginalEnPo(po.get(), source);
    return t != source ? t : spanish;
}

QString JoinLinesTR(const QString& first, const QString& second) {
    if (first.isEmpty()) return TranslateTR(second);
    if (second.isEmpty()) return TranslateTR(first);
    return TranslateTR(first) + QLatin1Char('\n') + TranslateTR(second);
}

QString TranslateTRCtx(const char* context, const QString& spanish) {
    const QString ctx = QString::fromUtf8(context);
    if (spanish.isEmpty() || ctx.isEmpty()) return TranslateTR(spanish);
    const TOvPoRef po = OvLangGetPo();
    if (!po) return spanish;
    QString source = spanish;
    if (TOvLangResolveMsgidFunc hook = gResolveMsgid.load(std::memory_order_acquire)) source = hook(spanish);
    const TOvPoEntry* e = po->FindCtx(ctx, source);
    if (!e) e = po->FindCtx(ctx, OvMsgidParaLookupPo(source));
    if (e && OvItemPoTraducible(e)) return e->msgstr;
    return TranslateTR(spanish);
}

// ---------------------------------------------------------------------------------------------
// Message boxes

void OvLangSetMessageHandler(TOvMessageHandler handler) {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    gMessageHandler = std::move(handler);
}

namespace {
TModalResult callHandler(const QString& caption, const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                         int helpCtx) {
    TOvMessageHandler h;
    {
        std::lock_guard<std::mutex> lock(gHandlerMutex);
        h = gMessageHandler;
    }
    if (!h) return mrNone;
    return h(caption, msg, type, buttons, helpCtx);
}
} // namespace

void ShowMessageTR(const QString& msg) {
    callHandler(QString(), TranslateTR(msg), TMsgDlgType::mtCustom, mbOK, 0);
}

TModalResult MessageDlgTR(const QString& caption, const QString& msg, TMsgDlgType type,
                          TMsgDlgButtons buttons, int helpCtx) {
    return callHandler(TranslateTR(caption), TranslateTR(msg), type, buttons, helpCtx);
}

bool MessageDlgYesNoTR(const QString& caption, const QString& msg, TMsgDlgType type) {
    return MessageDlgTR(caption, msg, type, mbYes | mbNo, 0) == mrYes;
}
