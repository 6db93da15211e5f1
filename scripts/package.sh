#!/usr/bin/env bash
# Builds skribargs-explain's packages into build/packages and checks each one
# on this machine:
#   skribargs-explain_VERSION_ARCH.deb   the tool and its man page (CPack,
#   libskribargs-dev_VERSION_ARCH.deb    preset package), lintian finds no
#                                        error; both installed with dpkg -i,
#     the installed tool run on a fixture tree and as a pre-commit hook, a
#     consumer built against the library, then both removed with dpkg -r
#   skribargs-explain-VERSION-windows-x86_64.zip   one static .exe
#     (MinGW-w64) that imports only system DLLs, run under Wine
#   skribargs-explain-VERSION-linux-x86_64.tar.gz  static, run here
#   skribargs-explain-VERSION-linux-arm64.tar.gz   static, run under
#     qemu-aarch64 with no sysroot, which no shared library could pass
# The archives hold LICENSE and the man page beside the program, and are
# checked as unpacked. Every build is made without GoogleTest, which the tool
# does not need; the static ones take Lua 5.4 from Debian's lua5.4 sources
# (scripts/lua-source.sh).
set -eu
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh g++ make cmake pkg-config liblua5.4-dev libcli11-dev nlohmann-json3-dev dpkg-dev \
  binutils file git lintian pre-commit groff-base man-db g++-mingw-w64-x86-64-posix wine wine64 qemu-user \
  g++-aarch64-linux-gnu
version=$(sed -n 's/^project(SkribArgs VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
out=$root/build/packages
work=$root/build/package-work
rm -rf "$out" && mkdir -p "$out" "$work"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

fail() {
  echo "package: $*" >&2
  exit 1
}

# quiet LOG COMMAND...: runs COMMAND with its output in LOG, shown on failure.
quiet() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 || { tail -n 40 "$log"; fail "$* failed (log: $log)"; }
}

# An initialize request, then shutdown and exit, framed as an editor sends them.
lsp_session() {
  local m
  for m in '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}}' \
    '{"jsonrpc":"2.0","id":2,"method":"shutdown"}' '{"jsonrpc":"2.0","method":"exit"}'; do
    printf 'Content-Length: %d\r\n\r\n%s' "${#m}" "$m"
  done
}

# expect NAME WANT_RC COMMAND...: COMMAND's output in $run/out.
expect() {
  local name=$1 want=$2 rc=0
  shift 2
  timeout 120 "$@" >"$run/out" 2>&1 || rc=$?
  [ "$rc" = "$want" ] || { cat "$run/out"; fail "$name: $* exited $rc, want $want"; }
}

# check_tool NAME RUNNER... TOOL: on a fixture tree, --check finds the
# ambiguous reversed call, --fix writes it in the forward order and --check
# then passes; --version names this version; --lsp answers initialize.
check_tool() {
  local name=$1
  shift
  run=$work/run-$name
  rm -rf "$run" && mkdir -p "$run/tree/scripts/npc"
  printf -- '-- a chest in the keep\ncont_items(0, 641, 255, 3)\n' >"$run/tree/scripts/npc/keep.lua"
  printf 'find_nearby(0, 20, 377, 204118)\n' >"$run/tree/scripts/gate.lua"
  expect "$name" 0 "$@" --version
  grep -Eqx "skribargs-explain $version \(Lua 5\.4\.[0-9]+\)" "$run/out" || fail "$name: --version printed $(cat "$run/out")"
  cd "$run/tree"
  expect "$name" 1 "$@" --check scripts
  grep -Eq '^scripts[/\\]npc[/\\]keep\.lua:2:1: ambiguous: cont_items\(0, 641, 255, 3\)' "$run/out" ||
    { cat "$run/out"; fail "$name: --check did not find the reversed call"; }
  expect "$name" 0 "$@" --check --fix scripts
  [ "$(sed -n 2p scripts/npc/keep.lua)" = "cont_items(3, 255, 641, 0)" ] ||
    fail "$name: --fix wrote $(sed -n 2p scripts/npc/keep.lua)"
  expect "$name" 0 "$@" --check scripts
  cd "$root"
  lsp_session >"$run/session"
  expect "$name" 0 "$@" --lsp <"$run/session"
  grep -q "\"serverInfo\":{\"name\":\"skribargs-explain\",\"version\":\"$version\"}" "$run/out" ||
    { head -c 600 "$run/out"; fail "$name: --lsp did not answer initialize"; }
  echo "$name: --check finds the reversed call, --fix rewrites it, --version and --lsp answer"
}

# unpack ARCHIVE: unpacked into $work/unpacked, the directory's path printed.
unpack() {
  rm -rf "$work/unpacked" && mkdir -p "$work/unpacked"
  (cd "$work/unpacked" && cmake -E tar xf "$1")
  find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d
}

# --- The Debian packages --------------------------------------------------
deb_log=$work/deb.log
: >"$deb_log"
# The packaged build with GoogleTest out of reach: the tool must not need it.
quiet "$deb_log" cmake --preset package -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
quiet "$deb_log" cmake --build --preset package
quiet "$deb_log" cpack --preset deb
rm -rf "$out/_CPack_Packages"
arch=$(dpkg --print-architecture)
debs=("$out/skribargs-explain_${version}_$arch.deb" "$out/libskribargs-dev_${version}_$arch.deb")
for deb in "${debs[@]}"; do [ -f "$deb" ] || fail "CPack made no $(basename "$deb")"; done
lintian --fail-on error "${debs[@]}" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian: errors"; }
echo "deb: $(basename "${debs[0]}"), $(basename "${debs[1]}"): lintian finds" \
  "$(grep -c '^E: ' "$work/lintian.log") errors, $(grep -c '^W: ' "$work/lintian.log") warnings"

for pkg in skribargs-explain libskribargs-dev; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed'; then
    fail "$pkg is installed on this machine already; remove it first (dpkg -r $pkg)"
  fi
done
installed=()
remove_packages() {
  [ ${#installed[@]} -eq 0 ] || $sudo dpkg -r "${installed[@]}" >>"$deb_log" 2>&1
}
trap remove_packages EXIT
installed=(skribargs-explain libskribargs-dev)
quiet "$deb_log" $sudo dpkg -i "${debs[@]}"
check_tool deb skribargs-explain
[ "$(man -w skribargs-explain)" = /usr/share/man/man1/skribargs-explain.1.gz ] || fail "deb: man finds no page"
bash tests/check_precommit.sh "$(command -v skribargs-explain)" .pre-commit-hooks.yaml
want="ref=204118 shape=377 dist=20 mask=0 [reversed]"
rm -rf "$work/consumer" && mkdir -p "$work/consumer"
quiet "$deb_log" cmake -S tests/consumer -B "$work/consumer" -DSKRIBARGS_WAY_IN=find_package
quiet "$deb_log" cmake --build "$work/consumer"
# shellcheck disable=SC2046
quiet "$deb_log" g++ -std=c++20 tests/consumer/main.cpp -o "$work/consumer/by-pkg-config" \
  $(pkg-config --cflags --libs skribargs)
for consumer in consumer by-pkg-config; do
  [ "$("$work/consumer/$consumer")" = "$want" ] || fail "deb: $consumer, built against libskribargs-dev, misreads the call"
done
echo "deb: a consumer builds against libskribargs-dev by find_package and by pkg-config"
quiet "$deb_log" $sudo dpkg -r "${installed[@]}"
installed=()
for pkg in skribargs-explain libskribargs-dev; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed'; then fail "deb: $pkg stays installed"; fi
done
[ ! -e /usr/bin/skribargs-explain ] || fail "deb: /usr/bin/skribargs-explain stays after dpkg -r"
echo "deb: installed, checked and removed"

# --- The static programs --------------------------------------------------
lua_tree=$(bash scripts/lua-source.sh) || fail "Lua's sources cannot be fetched: apt-get source lua5.4 failed"

header_packages() { bash scripts/header-packages.sh "$1"; }

# static_build NAME [CMAKE_ARGS...]: the tool alone, linked statically and
# stripped, in $work/NAME.
static_build() {
  local name=$1 dir=$work/$1
  shift
  rm -f "$dir.log"
  quiet "$dir.log" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_BUILD_PROGRAM=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DSKRIBARGS_LUA_SOURCE_DIR="$lua_tree" -DCMAKE_EXE_LINKER_FLAGS="-static -s" "$@"
  quiet "$dir.log" cmake --build "$dir" -j2 --target skribargs-explain
}

# tarball NAME PROGRAM: build/packages/skribargs-explain-VERSION-NAME.tar.gz
# with PROGRAM, LICENSE and the man page in one directory.
tarball() {
  local name=skribargs-explain-$version-$1
  rm -rf "${work:?}/$name" && mkdir -p "$work/$name"
  cp "$2" LICENSE docs/skribargs-explain.1 "$work/$name/"
  tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$out/$name.tar.gz" "$name"
  echo "$out/$name.tar.gz"
}

# linux NAME RUNNER... -- CMAKE_ARGS...: a static build, archived, and
# checked from the archive.
linux() {
  local name=$1
  shift
  local runner=()
  while [ "$1" != -- ]; do runner+=("$1"); shift; done
  shift
  static_build "$name" "$@"
  local archive dir
  archive=$(tarball "$name" "$work/$name/tools/explain/skribargs-explain")
  dir=$(unpack "$archive")
  LC_ALL=C readelf -d "$dir/skribargs-explain" | grep -q 'no dynamic section' ||
    fail "$name: skribargs-explain is linked dynamically"
  check_tool "$name" "${runner[@]}" "$dir/skribargs-explain"
  echo "$name: $(basename "$archive"), static, $(stat -c %s "$dir/skribargs-explain") bytes"
}

linux linux-x86_64 --
header_packages "$work/headers"
linux linux-arm64 qemu-aarch64 -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DCMAKE_PREFIX_PATH="$work/headers"

# Windows: the zip holds the program and LICENSE.txt.
static_build windows-x86_64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$work/headers"
name=skribargs-explain-$version-windows-x86_64
rm -rf "${work:?}/$name" && mkdir -p "$work/$name"
cp "$work/windows-x86_64/tools/explain/skribargs-explain.exe" "$work/$name/"
cp LICENSE "$work/$name/LICENSE.txt"
(cd "$work" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")
dir=$(unpack "$out/$name.zip")
# Only Windows' own DLLs: no MinGW runtime (libstdc++, libgcc, libwinpthread).
dlls=$(x86_64-w64-mingw32-objdump -p "$dir/skribargs-explain.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
others=$(grep -Eiv '^(kernel32|msvcrt|ucrtbase|api-ms-win-.*|advapi32|user32|shell32|ws2_32|bcrypt|ntdll)\.dll$' <<<"$dlls" || true)
[ -z "$others" ] || fail "windows: skribargs-explain.exe needs DLLs that are not Windows' own: ${others//$'\n'/ }"
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  quiet "$work/wine.log" wineboot --init
  quiet "$work/wine.log" wineserver --wait
fi
check_tool windows-x86_64 wine "$dir/skribargs-explain.exe"
echo "windows-x86_64: $name.zip, imports only ${dlls//$'\n'/ }"
ls -l "$out"
