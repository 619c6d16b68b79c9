#!/usr/bin/env python3
"""Steps of update-catalogues.sh that the gettext tools do not cover.

unwrap SRC OUT      copy the C++ sources with QStringLiteral("..") and friends reduced to the bare
                    literal, so that xgettext sees the literal as the argument of TranslateTR etc.
filter IN OUT       keep the literals of the second extraction pass that read as user texts
                    (Spanish messages returned by operations and shown translated by the caller)
template IN LANGDIR write the template: stable "#: zandor.N" references (numbers taken over from
                    the existing catalogues, new texts numbered after them), no flags
fixup LANGDIR       headers of the catalogues, the Spanish catalogue's msgstr = msgid, no
                    format flags
"""
import os
import re
import sys

LANGS = ["es", "ca", "de", "en", "eu", "fr", "gl", "pt"]
LANG_HEADER = {"pt": "pt-pt"}

WRAPPERS = re.compile(
    r'\b(?:QStringLiteral|QString::fromUtf8|QLatin1String|QLatin1StringView|QStringView|u8)\s*\(\s*'
    r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)\)')


def unwrap(src, out):
    for root, _dirs, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, os.path.dirname(src.rstrip("/")))
            dest = os.path.join(out, rel)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            prev = None
            while prev != text:  # nested wrappers
                prev = text
                text = WRAPPERS.sub(lambda m: m.group(1), text)
            with open(dest, "w", encoding="utf-8") as f:
                f.write(text)


# ------------------------------------------------------------------------------------------------
# Minimal .po reading and writing (enough for what xgettext and msgmerge produce)

def unquote(s):
    s = s.strip()
    assert s.startswith('"') and s.endswith('"'), s
    body = s[1:-1]
    out = []
    i = 0
    esc = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append(esc.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace(
        "\r", "\\r").replace("\t", "\\t") + '"'


class Entry:
    def __init__(self):
        self.comments = []  # other comment lines, kept as they are
        self.refs = []
        self.flags = []
        self.ctxt = None
        self.msgid = None
        self.msgid_plural = None
        self.msgstr = {}  # index (None for plain) -> text
        self.obsolete = False


def read_po(path):
    entries = []
    cur = Entry()
    field = None
    have = False

    def flush():
        nonlocal cur, have, field
        if cur.msgid is not None:
            entries.append(cur)
        cur = Entry()
        have = False
        field = None

    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n").rstrip("\r")
            s = line.strip()
            if not s:
                if cur.msgid is not None:
                    flush()
                continue
            if s.startswith("#~"):
                cur.obsolete = True
                continue
            if s.startswith("#"):
                if cur.msgid is not None and cur.msgstr:
                    flush()
                if s.startswith("#:"):
                    cur.refs.extend(s[2:].split())
                elif s.startswith("#,"):
                    cur.flags.extend(x.strip() for x in s[2:].split(",") if x.strip())
                else:
                    cur.comments.append(s)
                continue
            if s.startswith("msgctxt"):
                cur.ctxt = unquote(s[7:])
                field = ("ctxt", None)
            elif s.startswith("msgid_plural"):
                cur.msgid_plural = unquote(s[12:])
                field = ("plural", None)
            elif s.startswith("msgid"):
                if cur.msgid is not None:
                    flush()
                cur.msgid = unquote(s[5:])
                field = ("id", None)
            elif s.startswith("msgstr["):
                idx = int(s[7:s.index("]")])
                cur.msgstr[idx] = unquote(s[s.index("]") + 1:])
                field = ("str", idx)
            elif s.startswith("msgstr"):
                cur.msgstr[None] = unquote(s[6:])
                field = ("str", None)
            elif s.startswith('"') and field:
                kind, idx = field
                v = unquote(s)
                if kind == "ctxt":
                    cur.ctxt += v
                elif kind == "plural":
                    cur.msgid_plural += v
                elif kind == "id":
                    cur.msgid += v
                else:
                    cur.msgstr[idx] = cur.msgstr.get(idx, "") + v
    flush()
    return [e for e in entries if not e.obsolete]


def wrap_string(keyword, text, width=79):
    """Writes keyword "text" the way gettext does: long texts and texts with line breaks continue
    over several quoted lines."""
    one = keyword + " " + quote(text)
    if len(one) <= width and "\n" not in text[:-1]:
        return [one]
    parts = []
    # split after each \n, then by words to fit
    for seg in re.split(r"(?<=\n)", text):
        if not seg:
            continue
        while len(quote(seg)) > width - 2:
            cut = seg.rfind(" ", 0, width - 12)
            if cut <= 0:
                cut = width - 12
            parts.append(seg[:cut + 1])
            seg = seg[cut + 1:]
        if seg:
            parts.append(seg)
    return [keyword + ' ""'] + [quote(p) for p in parts]


def write_po(path, entries):
    out = []
    for e in entries:
        out.extend(e.comments)
        if e.refs:
            out.append("#: " + " ".join(e.refs))
        if e.flags:
            out.append("#, " + ", ".join(e.flags))
        if e.ctxt is not None:
            out.extend(wrap_string("msgctxt", e.ctxt))
        out.extend(wrap_string("msgid", e.msgid))
        if e.msgid_plural is not None:
            out.extend(wrap_string("msgid_plural", e.msgid_plural))
            for idx in sorted(k for k in e.msgstr if k is not None):
                out.extend(wrap_string("msgstr[%d]" % idx, e.msgstr[idx]))
        else:
            out.extend(wrap_string("msgstr", e.msgstr.get(None, "")))
        out.append("")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


# ------------------------------------------------------------------------------------------------

SQL = re.compile(r"^\s*(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|PRAGMA|BEGIN|COMMIT|ROLLBACK|"
                 r"SAVEPOINT|RELEASE|WITH|REPLACE|VACUUM|ATTACH|DETACH|FROM|WHERE|ORDER|GROUP|AND|OR|"
                 r"JOIN|LEFT|INNER|VALUES|SET|LIMIT|ON|AS|CASE|NOT|INTO|IN|UNION)\b")
UPPER = "A-ZÁÉÍÓÚÑÜÇ"


# Literals that pass the test below but are names, not texts (KeePass fields, fonts, keys).
NOT_TEXTS = {"App", "True", "False", "Title", "Password", "UserName", "Notes", "URL", "DejaVu Sans",
             "Ovelta Software", "Times", "Meta", "Root", "Group", "Entry", "String", "Key", "Value",
             "History", "Binary", "Binaries", "Icon", "Name", "Tags", "UUID", "Authorization", "Basic",
             "Pragma", "Width", "Height", "Left", "Top", "Language", "Toast", "Ovelta", "Version", "Data",
             "Hash", "Salsa20", "Argon2d", "Argon2i", "Argon2id", "Compressed", "Expires", "Ref",
             "TOTP Seed", "Issuer", "Empresa", "Marca", "Cif", "Telefono", "Fax", "Direccion", "Poblacion",
             "Provincia", "Pais", "Mail", "Copyright", "España", "Cp", "Main", "Specials",
             "Setting \"%s\" is not a number; using its default",
             # what the dongle prints when it starts (looked for on the serial line, never shown)
             "Ready.", "Zandor firmware",
             # the language selector shows every language in its own name
             "Español", "English", "Català", "Euskera", "Galego", "Français", "Deutsch", "Português"}


def is_user_text(s):
    """A literal that reads as a Spanish text shown to the user."""
    t = s.strip()
    if t in NOT_TEXTS:
        return False
    if len(t) < 2 or SQL.match(t):
        return False
    if re.search(r"[_=\\{}<>]|::|https?:|\.(po|db|zandor|sqlite|xml|json|txt)\b|^\.|^:/", t):
        return False
    if not re.match(r"^(¿|¡|&|\(|«|\")?[" + UPPER + "]", t):
        return False
    if len(re.findall(r"[a-záéíóúñüç]", t)) < 1:
        return False
    if " " not in t and re.search(r"[a-z][A-Z]", t):  # CamelCase identifiers
        return False
    if " " not in t and "/" in t:
        return False
    if " " not in t and re.search(r"\d", t):  # algorithm and format names: BLAKE2b(512), Argon2d
        return False
    if re.match(r"^[A-Z][a-z]+(-[A-Z][a-z]+)+$", t):  # protocol header names
        return False
    if re.match(r"^[A-Z][a-z]+ [a-z]+ [a-z]", t) and re.search(r"\b(is|the|not|using|of)\b", t):
        return False  # English log lines

    return True


def filter_pot(inp, outp):
    entries = read_po(inp)
    kept = [e for e in entries if e.msgid == "" or is_user_text(e.msgid)]
    write_po(outp, kept)


def ref_number(e):
    for r in e.refs:
        m = re.match(r"zandor\.(\d+)$", r)
        if m:
            return int(m.group(1))
    return None


HEADER_KEYS = ["Project-Id-Version: Zandor Manager", "Content-Type: text/plain; charset=UTF-8",
               "Content-Transfer-Encoding: 8bit"]


def header_entry(lang=None):
    h = Entry()
    h.msgid = ""
    lines = ["Project-Id-Version: Zandor Manager", "MIME-Version: 1.0",
             "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 8bit"]
    if lang:
        lines.append("Language: " + LANG_HEADER.get(lang, lang))
    h.msgstr[None] = "".join(l + "\n" for l in lines)
    return h


def template(inp, langdir):
    known = {}
    top = 0
    for lang in LANGS:
        p = os.path.join(langdir, lang + ".po")
        if not os.path.exists(p):
            continue
        for e in read_po(p):
            n = ref_number(e)
            if n is not None and e.msgid and (e.ctxt, e.msgid) not in known:
                known[(e.ctxt, e.msgid)] = n
                top = max(top, n)
    old_pot = os.path.join(langdir, "zandor.pot")
    if os.path.exists(old_pot):
        for e in read_po(old_pot):
            n = ref_number(e)
            if n is not None and e.msgid and (e.ctxt, e.msgid) not in known:
                known[(e.ctxt, e.msgid)] = n
                top = max(top, n)
    out = [header_entry()]
    seen = set()
    for e in read_po(inp):
        # A text with a context (TranslateTRCtx, OV_TRC) is an entry of its own.
        key = (e.ctxt, e.msgid)
        if not e.msgid or key in seen:
            continue
        seen.add(key)
        n = known.get(key)
        if n is None:
            top += 1
            n = top
        t = Entry()
        t.ctxt = e.ctxt
        t.msgid = e.msgid
        t.refs = ["zandor.%d" % n]
        t.msgstr[None] = ""
        out.append(t)
    out[1:] = sorted(out[1:], key=ref_number)
    write_po(os.path.join(langdir, "zandor.pot"), out)


def fixup(langdir):
    for lang in LANGS:
        p = os.path.join(langdir, lang + ".po")
        entries = [e for e in read_po(p) if e.msgid]
        for e in entries:
            e.comments = [c for c in e.comments if not c.startswith("#|")]
            e.flags = [f for f in e.flags if f == "fuzzy"]
            if lang == "es":
                # Spanish shows the source text, or its correction where the source is misspelt.
                if not e.msgstr.get(None):
                    e.msgstr = {None: e.msgid}
                e.flags = []
        write_po(p, [header_entry(lang)] + sorted(entries, key=lambda e: ref_number(e) or 0))


def main(argv):
    cmd = argv[1]
    if cmd == "unwrap":
        unwrap(argv[2], argv[3])
    elif cmd == "filter":
        filter_pot(argv[2], argv[3])
    elif cmd == "template":
        template(argv[2], argv[3])
    elif cmd == "fixup":
        fixup(argv[2])
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
