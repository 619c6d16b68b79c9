#!/usr/bin/env bash
# Extracts the Spanish texts of the sources into resources/languages/zandor.pot and merges them
# into the eight catalogues (new texts arrive untranslated; texts no longer used are dropped).
#  1. xgettext over the sources, keywords = the translating functions (first argument; caption and
#     message of the message boxes);
#  2. xgettext over every string literal, keeping those that read as user texts
#     (the Spanish messages that operations return and callers translate when they show them);
#  3. template with stable "#: zandor.N" references, then msgmerge into each catalogue; a new text
#     whose translation is already known from scripts/catalogue-memory/<code>.po or
#     scripts/catalogue-memory/<topic>/<code>.po (translations of the program's texts kept for
#     texts that are not in the sources yet, one folder per piece of work) arrives translated.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
LANGDIR="$ROOT/resources/languages"
HELPER="$ROOT/scripts/update-catalogues-helper.py"
if ! command -v xgettext >/dev/null || ! command -v msgmerge >/dev/null; then
  bash "$ROOT/scripts/deps.sh"
fi
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

python3 "$HELPER" unwrap "$ROOT/src" "$TMP"
(cd "$TMP" && find src \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort > files)
KEYWORDS=(-k -kTranslateTR -kFormatTR -kFormatTRv -kShowMessageTR
          -kMessageDlgTR:1 -kMessageDlgTR:2 -kMessageDlgYesNoTR:1 -kMessageDlgYesNoTR:2
          -kConfirmEs:1 -kConfirmEs:2 -kOV_TR -kQT_TR_NOOP -ktr
          -kTranslateTRCtx:1c,2 -kOV_TRC:1c,2)
(cd "$TMP" && xgettext --from-code=UTF-8 -C "${KEYWORDS[@]}" --no-wrap -o tr.pot -f files 2>/dev/null \
   || true)
(cd "$ROOT" && find src \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort > "$TMP/files-orig")
(cd "$ROOT" && xgettext --from-code=UTF-8 -C --extract-all \
   --no-wrap -o "$TMP/lit.pot" -f "$TMP/files-orig" 2>/dev/null || true)
[ -f "$TMP/tr.pot" ] || printf 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n' > "$TMP/tr.pot"
[ -f "$TMP/lit.pot" ] || cp "$TMP/tr.pot" "$TMP/lit.pot"
python3 "$HELPER" filter "$TMP/lit.pot" "$TMP/lit-kept.pot"
msgcat --use-first --no-wrap -o "$TMP/all.pot" "$TMP/tr.pot" "$TMP/lit-kept.pot"
python3 "$HELPER" template "$TMP/all.pot" "$LANGDIR"

for code in es ca de en eu fr gl pt; do
  po="$LANGDIR/$code.po"
  if [ ! -f "$po" ]; then
    cp "$LANGDIR/zandor.pot" "$po"
  fi
  MEMORY=()
  for mem in "$ROOT/scripts/catalogue-memory/$code.po" "$ROOT"/scripts/catalogue-memory/*/"$code.po"; do
    [ -f "$mem" ] && MEMORY+=(--compendium "$mem")
  done
  msgmerge --quiet --no-fuzzy-matching --no-wrap "${MEMORY[@]}" -o "$TMP/$code.po" "$po" "$LANGDIR/zandor.pot"
  msgattrib --no-obsolete --no-wrap -o "$po" "$TMP/$code.po"
done
python3 "$HELPER" fixup "$LANGDIR"
for code in es ca de en eu fr gl pt; do
  printf '%s: ' "$code"
  msgfmt --statistics -o /dev/null "$LANGDIR/$code.po" 2>&1
done
