#!/usr/bin/env bash
# The man page against the tool it describes: it renders without a warning,
# its OPTIONS section names exactly the options --help lists (both ways), and
# its header carries the version --version prints.
#   tests/check_man.sh TOOL MAN_PAGE
set -u
tool=$1
page=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about $page: $warnings"
if command -v man >/dev/null; then
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $page: $warnings"
fi

# The option names of --help's "Options:" block: each line that starts with
# blanks and a dash, up to the first blank line.
help=$("$tool" --help) || fail "--help exited $?"
help_options=$(awk '/^Options:/ { on = 1; next } on && /^$/ { exit }
  on && /^ +-/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' <<<"$help" | sort -u)
[ -n "$help_options" ] || fail "--help lists no options"

# The option names the man page's OPTIONS section gives in its item tags
# (the line after each .TP), with roff's \- read as a dash.
man_options=$(awk '/^\.SH / { on = ($2 == "OPTIONS"); next } on && /^\.TP/ { tag = 1; next }
  on && tag { tag = 0; gsub(/\\-/, "-"); while (match($0, /(^|[ "])--?[a-z][a-z-]*/)) {
    name = substr($0, RSTART, RLENGTH); sub(/^[ "]/, "", name); print name; $0 = substr($0, RSTART + RLENGTH) } }' \
  "$page" | sort -u)
[ -n "$man_options" ] || fail "the man page's OPTIONS section names no options"

only_help=$(comm -23 <(echo "$help_options") <(echo "$man_options"))
only_man=$(comm -13 <(echo "$help_options") <(echo "$man_options"))
[ -z "$only_help" ] || fail "in --help but not in the man page: ${only_help//$'\n'/ }"
[ -z "$only_man" ] || fail "in the man page but not in --help: ${only_man//$'\n'/ }"

version=$("$tool" --version | awk '{ print $2 }')
header_version=$(awk '/^\.TH / { for (i = 1; i <= NF; i++) if ($i == "\"SkribArgs") print $(i + 1) }' "$page" | tr -d '"')
[ "$version" = "$header_version" ] || fail "the man page is for version '$header_version', the tool is '$version'"

[ "$status" = 0 ] && echo "man page: renders cleanly; $(wc -l <<<"$help_options") options as in --help; version $version"
exit "$status"
