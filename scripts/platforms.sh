#!/usr/bin/env bash
# The project's checks on other platforms, each against Lua 5.4 built from
# Debian's lua5.4 source package (scripts/lua-source.sh, cmake/LuaFromSource.cmake):
#   windows  Windows x86-64, MinGW-w64, run under Wine
#   arm64    Linux ARM64, cross g++, run under qemu-aarch64
#   x86      Linux 32-bit x86, cross g++, run under qemu-i386
#   cxx      the host with Lua compiled as C++ (C++ linkage: mangled names)
# On each: the self-check program's 62 lines byte for byte, the unit tests
# and the readers' records over 100,000 stacks identical to the host's. On
# Windows and 32-bit x86 also skribargs-explain's unit tests, and on Windows
# --check on a CRLF script named with backslashes, on 32-bit x86 the tool's
# end-to-end scripts. A platform that cannot be set up
# fails the run with one line naming what is missing.
#   scripts/platforms.sh [PLATFORM ...]    (default: all four)
set -eu
cd "$(dirname "$0")/.."
root=$PWD
platforms=("$@")
[ ${#platforms[@]} -gt 0 ] || platforms=(windows arm64 x86 cxx)

fail() {
  echo "platforms: $*" >&2
  exit 1
}

# need WHAT PACKAGE...: installs the packages, or fails naming them.
need() {
  local what=$1
  shift
  bash scripts/install-deps.sh "$@" >/dev/null 2>&1 || fail "$what cannot be set up: could not install $*"
}

# need_commands WHAT COMMAND...: fails naming the commands not found.
need_commands() {
  local what=$1 missing=()
  shift
  for cmd in "$@"; do command -v "$cmd" >/dev/null || missing+=("$cmd"); done
  [ ${#missing[@]} -eq 0 ] || fail "$what cannot be set up: ${missing[*]} not found"
}

need "the host build" g++ make cmake pkg-config binutils liblua5.4-dev libgtest-dev googletest libcli11-dev \
  nlohmann-json3-dev dpkg-dev
lua_tree=$(bash scripts/lua-source.sh) || fail "Lua's sources cannot be fetched: apt-get source lua5.4 failed"

# The reference records: the host's build against Debian's liblua5.4.
reference=$root/build/platform-x86_64/records.txt
cmake -S . -B build/platform-x86_64 -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_BUILD_TESTS=ON -DSKRIBARGS_BUILD_TOOLS=OFF \
  -DSKRIBARGS_SWEEP=OFF >build/platform-x86_64.log 2>&1 || { cat build/platform-x86_64.log; exit 1; }
cmake --build build/platform-x86_64 -j2 --target skribargs_record_dump >>build/platform-x86_64.log 2>&1 ||
  { tail -n 40 build/platform-x86_64.log; exit 1; }
build/platform-x86_64/tests/skribargs_record_dump >"$reference"

header_packages() { bash scripts/header-packages.sh "$1"; }

# GoogleTest from Debian's sources, built with the platform's toolchain.
googletest() {
  local dir=$1 toolchain=$2
  [ -f "$dir/prefix/.done" ] && return
  { cmake -S /usr/src/googletest -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$dir/prefix" &&
    cmake --build "$dir/build" -j2 && cmake --install "$dir/build"; } >"$dir.log" 2>&1 ||
    { tail -n 40 "$dir.log"; fail "GoogleTest does not build with $toolchain"; }
  touch "$dir/prefix/.done"
}

# wrap FILE RUNNER... PROGRAM: FILE runs PROGRAM through RUNNER, for the
# checks that take a program's path.
wrap() {
  local file=$1
  shift
  printf '#!/bin/sh\nexec %s "$@"\n' "$(printf '%q ' "$@")" >"$file"
  chmod +x "$file"
}

# check_platform NAME EXE_SUFFIX TOOLS CMAKE_ARGS -- RUNNER...
# TOOLS is "tools" to build skribargs-explain and run its unit tests too.
# Built at -O2, as distributions build, which also compiles faster than -O3.
check_platform() {
  local name=$1 exe=$2 tools=$3 dir=$root/build/platform-$1
  shift 3
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  local runner=("$@")
  mkdir -p "$dir"
  local targets=(SkribArgsTests skribargs_unit_tests skribargs_record_dump)
  [ "$tools" != tools ] || targets+=(skribargs-explain skribargs_explain_tests)
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DSKRIBARGS_BUILD_TESTS=ON -DSKRIBARGS_WERROR=ON -DSKRIBARGS_SWEEP=OFF \
    -DSKRIBARGS_LUA_SOURCE_DIR="$lua_tree" "${args[@]}" >"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  cmake --build "$dir" -j2 --target "${targets[@]}" >>"$dir.log" 2>&1 || { tail -n 40 "$dir.log"; exit 1; }

  wrap "$dir/selfcheck" "${runner[@]}" "$dir/SkribArgsTests$exe"
  bash tests/check_selfcheck.sh "$dir/selfcheck" tests/expected/selfcheck.stdout pass >"$dir.selfcheck.log" 2>&1 ||
    { cat "$dir.selfcheck.log"; fail "$name: the self-check program's output differs"; }
  local unit explain=""
  unit=$(gtest_summary "$dir" "${runner[@]}" "$dir/tests/skribargs_unit_tests$exe")
  [ "$tools" != tools ] ||
    explain="; explain tests $(gtest_summary "$dir" "${runner[@]}" "$dir/tests/skribargs_explain_tests$exe")"
  "${runner[@]}" "$dir/tests/skribargs_record_dump$exe" >"$dir/records.txt"
  cmp -s "$reference" "$dir/records.txt" ||
    { diff "$reference" "$dir/records.txt" | head -n 10; fail "$name: records differ from x86-64's"; }
  echo "$name: self-check 62 lines as expected; unit tests $unit$explain;" \
    "$(wc -l <"$dir/records.txt") stacks read as on x86-64"
}

# gtest_summary DIR RUNNER... PROGRAM: runs a GoogleTest program and prints
# how many tests passed.
gtest_summary() {
  local dir=$1 log
  shift
  log=$dir/$(basename "${!#}").log
  "$@" --gtest_brief=1 >"$log" 2>&1 || { cat "$log" >&2; fail "$(basename "${!#}"): tests failed"; }
  grep -Eo '[0-9]+ tests?, listed below|PASSED +\] [0-9]+ tests?' "$log" | grep -Eo '[0-9]+' | tail -n 1 |
    sed 's/$/ passed/'
}

check_windows() {
  need "Windows x86-64" g++-mingw-w64-x86-64-posix wine wine64
  need_commands "Windows x86-64" x86_64-w64-mingw32-g++-posix wine
  local dir=$root/build/platform-windows toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
  mkdir -p "$dir"
  export WINEPREFIX=$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    { wineboot --init && wineserver --wait; } >"$dir.wine.log" 2>&1 ||
      { cat "$dir.wine.log"; fail "Windows x86-64 cannot be set up: wineboot failed"; }
  fi
  googletest "$dir/googletest" "$toolchain"
  header_packages "$dir/headers"
  check_platform windows .exe tools -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$dir/headers" \
    -DGTest_DIR="$(dirname "$(find "$dir/googletest/prefix" -name GTestConfig.cmake)")" -- wine
  check_explain_windows "$dir"
}

# skribargs-explain --check on a script with CRLF line ends, named by a
# relative path with backslashes: the findings name the path as given, at
# the right lines, and every output line ends in one line feed.
check_explain_windows() {
  local dir=$1 work=$1/explain-check
  rm -rf "$work" && mkdir -p "$work/scripts"
  printf 'local x = 1\r\n\r\nparty_items(true, 359, 255, 641, 0)\r\nfind_nearby(0, 20, 377, 204118)\r\n' \
    >"$work/scripts/quest.lua"
  local rc=0
  (cd "$work" && wine "$dir/tools/explain/skribargs-explain.exe" --check --all 'scripts\quest.lua') \
    >"$work/out" 2>&1 || rc=$?
  cat >"$work/want" <<'EOF'
scripts\quest.lua:3:1: call: party_items(true, 359, 255, 641, 0): count=1 shape=-359 quality=255 frame=641 [kavix]
scripts\quest.lua:3:1: reversed-missed: party_items(true, 359, 255, 641, 0): read as count, shape, quality, frame (count=1 shape=-359 quality=255 frame=641 [kavix]), though it opens like flag, frame, quality, shape, count: count 0 is outside 1..255; bring the value into range for the reversed order, or write the forward order: count, shape, quality, frame
scripts\quest.lua:3:1: ignored-argument: party_items(true, 359, 255, 641, 0): argument 5 (0) is not read in the order count, shape, quality, frame; drop it: the engine never reads it
scripts\quest.lua:4:1: call: find_nearby(0, 20, 377, 204118): ref=204118 shape=377 dist=20 mask=0 [reversed]
2 calls in 1 file: 2 warnings, 0 skipped
EOF
  if [ "$rc" != 1 ] || ! cmp -s "$work/want" "$work/out"; then
    echo "skribargs-explain --check 'scripts\\quest.lua' exited $rc (want 1):"
    diff "$work/want" "$work/out" | cat -A | head -n 20
    fail "windows: skribargs-explain --check on a CRLF script differs"
  fi
  echo "windows: skribargs-explain --check on a CRLF script at 'scripts\\quest.lua': findings at their lines, LF line ends"
}

check_arm64() {
  need "ARM64" g++-aarch64-linux-gnu qemu-user
  need_commands "ARM64" aarch64-linux-gnu-g++ qemu-aarch64
  local dir=$root/build/platform-arm64 toolchain=$root/cmake/toolchains/aarch64-linux-gnu.cmake
  mkdir -p "$dir"
  googletest "$dir/googletest" "$toolchain"
  header_packages "$dir/headers"
  check_platform arm64 "" no-tools -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$dir/headers" \
    -DGTest_DIR="$(dirname "$(find "$dir/googletest/prefix" -name GTestConfig.cmake)")" \
    -- qemu-aarch64 -L /usr/aarch64-linux-gnu
}

# check_tool_scripts NAME RUNNER...: skribargs-explain's end-to-end scripts,
# with the tool run through RUNNER.
check_tool_scripts() {
  local name=$1 dir=$root/build/platform-$1
  shift
  wrap "$dir/skribargs-explain" "$@" "$dir/tools/explain/skribargs-explain"
  for script in check_explain check_scripts; do
    bash "tests/$script.sh" "$dir/skribargs-explain" >"$dir.$script.log" 2>&1 ||
      { tail -n 20 "$dir.$script.log"; fail "$name: tests/$script.sh failed"; }
  done
  echo "$name: skribargs-explain end to end (tests/check_explain.sh, tests/check_scripts.sh) passes"
}

check_x86() {
  need "32-bit x86" g++-i686-linux-gnu qemu-user
  need_commands "32-bit x86" i686-linux-gnu-g++ qemu-i386
  local dir=$root/build/platform-x86 toolchain=$root/cmake/toolchains/i686-linux-gnu.cmake
  mkdir -p "$dir"
  googletest "$dir/googletest" "$toolchain"
  header_packages "$dir/headers"
  check_platform x86 "" tools -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$dir/headers" \
    -DGTest_DIR="$(dirname "$(find "$dir/googletest/prefix" -name GTestConfig.cmake)")" \
    -- qemu-i386 -L /usr/i686-linux-gnu
  check_tool_scripts x86 qemu-i386 -L /usr/i686-linux-gnu
}

# Lua compiled as C++ on the host: its API must have C++ linkage, so the
# library defines lua_gettop mangled and not by its C name.
check_cxx() {
  local dir=$root/build/platform-cxx
  check_platform cxx "" no-tools -DSKRIBARGS_LUA_CXX=ON -- env
  local symbols
  symbols=$(nm --defined-only "$dir/libskribargs_lua.a" 2>/dev/null)
  grep -q ' T _Z10lua_gettopP9lua_State$' <<<"$symbols" || fail "cxx: Lua defines no mangled lua_gettop"
  ! grep -Eq ' T (lua|luaL|luaopen)_[a-z_]+$' <<<"$symbols" || fail "cxx: Lua still defines C names"
  echo "cxx: Lua's API has C++ linkage (_Z10lua_gettopP9lua_State, no C names)"
}

for platform in "${platforms[@]}"; do
  started=$SECONDS
  case $platform in
    windows | arm64 | x86 | cxx) "check_$platform" ;;
    *) fail "unknown platform '$platform': windows, arm64, x86 or cxx" ;;
  esac
  echo "$platform: $((SECONDS - started)) s"
done
