#!/usr/bin/env bash
# Proves each way into the module with a tiny downstream project: find_package
# from an install prefix, add_subdirectory, and pkg-config. Each must build,
# run and print the record of one find_nearby call.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/consumers
rm -rf "$work" && mkdir -p "$work"
want="ref=204118 shape=377 dist=20 mask=0 [reversed]"
check() {
  local way=$1 got
  got=$("$2")
  [ "$got" = "$want" ] || { echo "$way: printed '$got', want '$want'"; exit 1; }
  echo "consumer via $way: ok"
}

cmake -S . -B "$work/module" -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_BUILD_TESTS=OFF \
  -DSKRIBARGS_BUILD_PROGRAM=OFF -DSKRIBARGS_BUILD_TOOLS=OFF >/dev/null
cmake --build "$work/module" -j2 >/dev/null
cmake --install "$work/module" --prefix "$work/prefix" >/dev/null

cmake -S tests/consumer -B "$work/find_package" -DSKRIBARGS_WAY_IN=find_package \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/find_package" >/dev/null
check find_package "$work/find_package/consumer"

cmake -S tests/consumer -B "$work/add_subdirectory" -DSKRIBARGS_WAY_IN=add_subdirectory \
  -DSKRIBARGS_SOURCE="$root" >/dev/null
cmake --build "$work/add_subdirectory" >/dev/null
check add_subdirectory "$work/add_subdirectory/consumer"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
# shellcheck disable=SC2046
g++ -std=c++20 tests/consumer/main.cpp -o "$work/pkg-config-consumer" $(pkg-config --cflags --libs skribargs)
check pkg-config "$work/pkg-config-consumer"

# The package carries the Lua it was built against: a LuaJIT build's consumers
# link LuaJIT, through find_package and through pkg-config alike.
cmake -S . -B "$work/module-luajit" -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_LUA=luajit -DSKRIBARGS_BUILD_TESTS=OFF \
  -DSKRIBARGS_BUILD_PROGRAM=OFF -DSKRIBARGS_BUILD_TOOLS=OFF >/dev/null
cmake --build "$work/module-luajit" -j2 >/dev/null
cmake --install "$work/module-luajit" --prefix "$work/prefix-luajit" >/dev/null
cmake -S tests/consumer -B "$work/find_package-luajit" -DSKRIBARGS_WAY_IN=find_package \
  -DCMAKE_PREFIX_PATH="$work/prefix-luajit" >/dev/null
cmake --build "$work/find_package-luajit" >/dev/null
# shellcheck disable=SC2046
g++ -std=c++20 tests/consumer/main.cpp -o "$work/pkg-config-consumer-luajit" \
  $(PKG_CONFIG_PATH="$work/prefix-luajit/lib/pkgconfig" pkg-config --cflags --libs skribargs)
for way in find_package-luajit/consumer pkg-config-consumer-luajit; do
  check "${way%/consumer} (LuaJIT build)" "$work/$way"
  ldd "$work/$way" | grep -q libluajit || { echo "$way: not linked against LuaJIT"; exit 1; }
done
