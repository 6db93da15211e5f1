#!/usr/bin/env bash
# Builds the module, the self-check program, the unit tests and the example
# host against each supported Lua and runs them: the program's 62 lines and
# the example's output must be byte-identical everywhere, and so must the
# readers' records over a fixed series of stacks that every Lua represents
# alike. Then an engine-style consumer that brings its own Lua target (built
# from Debian's lua5.4 source package) builds the module with
# add_subdirectory while pkg-config is unavailable.
#   scripts/lua-matrix.sh [CONFIG ...]    (default: every configuration)
# The reference records come from the 5.4 configuration, built when not
# asked for; SKRIBARGS_REFERENCE_DUMP names another Lua 5.4 build's
# skribargs_record_dump to take them from (test.sh passes the dev build's).
set -eu
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh g++ make cmake pkg-config libgtest-dev liblua5.4-dev liblua5.3-dev liblua5.2-dev \
  liblua5.1-0-dev libluajit-5.1-dev libcli11-dev nlohmann-json3-dev
work=$root/build/matrix
mkdir -p "$work"

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(5.4 5.3 5.2 5.1 luajit 5.4-c++)

cmake_args() {
  case $1 in
    *-c++) echo "-DSKRIBARGS_LUA=${1%-c++} -DSKRIBARGS_LUA_CXX=ON" ;;
    *) echo "-DSKRIBARGS_LUA=$1" ;;
  esac
}

# The reference: Lua 5.4's records.
reference=$work/records-5.4.txt
build_and_run() {
  local config=$1 dir=$work/$1
  # shellcheck disable=SC2046
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_BUILD_TESTS=ON -DSKRIBARGS_WERROR=ON \
    -DSKRIBARGS_SWEEP=OFF $(cmake_args "$config") >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j2 >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; return 1; }
  (cd "$dir" && ctest --output-on-failure -E '^explain' >"$dir.ctest.log" 2>&1) || { cat "$dir.ctest.log"; return 1; }
  local passed
  passed=$(grep -Eo '[0-9]+ tests passed|tests passed, 0 tests failed out of [0-9]+' "$dir.ctest.log" | tail -n 1)
  "$dir/tests/skribargs_record_dump" >"$work/records-$config.txt"
  if [ "$config" != 5.4 ]; then
    [ -f "$reference" ] || "${SKRIBARGS_REFERENCE_DUMP:-$work/5.4/tests/skribargs_record_dump}" >"$reference"
    if ! cmp -s "$reference" "$work/records-$config.txt"; then
      echo "lua $config: records differ from Lua 5.4's:"
      diff "$reference" "$work/records-$config.txt" | head -n 10
      return 1
    fi
  fi
  echo "lua $config: self-check, unit tests and example pass ($passed); $(wc -l <"$work/records-$config.txt") stacks read as on Lua 5.4"
}

rm -f "$reference"
[ -n "${SKRIBARGS_REFERENCE_DUMP:-}" ] || [ -d "$work/5.4" ] || [[ " ${configs[*]} " == *" 5.4 "* ]] ||
  configs=(5.4 "${configs[@]}")
for config in "${configs[@]}"; do build_and_run "$config"; done

# An engine's own Lua target, built from Debian's lua5.4 sources, and no
# pkg-config at all.
lua_tree=$(bash scripts/lua-source.sh)
dir=$work/engine-target
cmake -S tests/consumer-lua-target -B "$dir" -DSKRIBARGS_SOURCE="$root" -DLUA_SOURCE_DIR="$lua_tree" \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DPKG_CONFIG_EXECUTABLE=/nonexistent >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j2 >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; exit 1; }
got=$("$dir/engine")
want="Lua 5.4: ref=204118 shape=377 dist=20 mask=0 [reversed]"
[ "$got" = "$want" ] || { echo "engine target: printed '$got', want '$want'"; exit 1; }
echo "engine Lua target from Debian's lua5.4 sources, no pkg-config: $got"
