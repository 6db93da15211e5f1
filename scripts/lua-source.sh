#!/usr/bin/env bash
# Fetches Debian's lua5.4 source package and unpacks it, with Debian's
# patches applied, into build/lua-src; build/lua-src/lua5.4 then names the
# tree (its src/ holds lua.h and the .c files). A tree already there is
# reused. When the machine has no deb-src entry, one is added beside its own
# Debian entries, with the same URIs, suites and components.
#   scripts/lua-source.sh      prints the tree's path
set -eu
cd "$(dirname "$0")/.."
dest=$PWD/build/lua-src
tree=$dest/lua5.4
if [ -f "$tree/src/lua.h" ]; then
  echo "$tree"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
[ -n "$codename" ] || { echo "lua-source: /etc/os-release names no Debian release" >&2; exit 1; }

# deb822 stanzas of type deb for this release's suites, as deb-src stanzas.
src_stanzas() {
  awk -v codename="$codename" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && suites ~ "(^| )" codename "(-[a-z]+)?( |$)" && uris != "")
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n%s\n", uris, suites, comps, signed (signed == "" ? "" : "\n")
      types = uris = suites = comps = signed = ""
    }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
    /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
    /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
    /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
    /^Signed-By:/ { signed = $0 }
    END { flush() }' "$@"
}

# One-line entries of type deb for this release's suites, as deb-src lines.
src_lines() {
  awk -v codename="$codename" '
    $1 == "deb" {
      rest = $0; opts = ""
      if (match(rest, /\[[^]]*\]/)) {
        opts = " " substr(rest, RSTART, RLENGTH)
        rest = substr(rest, 1, RSTART - 1) substr(rest, RSTART + RLENGTH)
      }
      n = split(rest, f, /[ \t]+/)
      if (f[3] !~ "^" codename "(-[a-z]+)?$") next
      line = "deb-src" opts
      for (i = 2; i <= n; i++) line = line " " f[i]
      print line
    }' "$@"
}

has_deb_src() {
  grep -Eqs '^(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources
}

add_deb_src() {
  local sources lists
  mapfile -t sources < <(compgen -G '/etc/apt/sources.list.d/*.sources' || true)
  mapfile -t lists < <(compgen -G '/etc/apt/sources.list.d/*.list' || true)
  [ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  local stanzas="" lines=""
  [ ${#sources[@]} -eq 0 ] || stanzas=$(src_stanzas "${sources[@]}")
  [ ${#lists[@]} -eq 0 ] || lines=$(src_lines "${lists[@]}")
  if [ -z "$stanzas" ] && [ -z "$lines" ]; then
    echo "lua-source: no Debian $codename entry in /etc/apt to derive a deb-src entry from" >&2
    exit 1
  fi
  [ -z "$stanzas" ] || printf '%s\n' "$stanzas" | $sudo tee /etc/apt/sources.list.d/skribargs-src.sources >/dev/null
  [ -z "$lines" ] || printf '%s\n' "$lines" | $sudo tee /etc/apt/sources.list.d/skribargs-src.list >/dev/null
  echo "lua-source: added deb-src entries for $codename" >&2
  $sudo apt-get update -qq
}

has_deb_src || add_deb_src
bash scripts/install-deps.sh dpkg-dev
rm -rf "$dest" && mkdir -p "$dest"
# apt-get source unpacks with dpkg-source, which applies Debian's patches.
(cd "$dest" && apt-get source -qq lua5.4 >"$dest/apt-get-source.log" 2>&1) || {
  cat "$dest/apt-get-source.log" >&2
  echo "lua-source: apt-get source lua5.4 failed" >&2
  exit 1
}
unpacked=$(find "$dest" -mindepth 1 -maxdepth 1 -type d -name 'lua5.4-*' | head -n 1)
if [ -z "$unpacked" ] || [ ! -f "$unpacked/src/lua.h" ]; then
  echo "lua-source: no src/lua.h in the unpacked tree" >&2
  exit 1
fi
ln -sfn "$(basename "$unpacked")" "$tree"
echo "$tree"
