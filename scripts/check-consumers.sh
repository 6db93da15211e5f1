#!/usr/bin/env bash
# Proves each way into the module with a tiny downstream project: find_package
# from an install prefix, add_subdirectory, and pkg-config. Each must build,
# run and print the record of one find_nearby call. A LuaJIT build's package
# must hand its consumers LuaJIT, through find_package and pkg-config alike.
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

# install_module NAME [CMAKE_ARGS...]: the module alone, installed in $work/prefix-NAME.
install_module() {
  local name=$1
  shift
  cmake -S . -B "$work/module-$name" -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_BUILD_TESTS=OFF \
    -DSKRIBARGS_BUILD_PROGRAM=OFF -DSKRIBARGS_BUILD_TOOLS=OFF "$@" >/dev/null
  cmake --build "$work/module-$name" -j2 >/dev/null
  cmake --install "$work/module-$name" --prefix "$work/prefix-$name" >/dev/null
}

# Each builds the consumer from install prefix NAME and prints its path.
via_find_package() {
  cmake -S tests/consumer -B "$work/find_package-$1" -DSKRIBARGS_WAY_IN=find_package \
    -DCMAKE_PREFIX_PATH="$work/prefix-$1" >/dev/null
  cmake --build "$work/find_package-$1" >/dev/null
  echo "$work/find_package-$1/consumer"
}
via_pkg_config() {
  # shellcheck disable=SC2046
  g++ -std=c++20 tests/consumer/main.cpp -o "$work/pkg-config-$1" \
    $(PKG_CONFIG_PATH="$work/prefix-$1/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}" pkg-config --cflags --libs skribargs)
  echo "$work/pkg-config-$1"
}

install_module lua54
check find_package "$(via_find_package lua54)"

cmake -S tests/consumer -B "$work/add_subdirectory" -DSKRIBARGS_WAY_IN=add_subdirectory \
  -DSKRIBARGS_SOURCE="$root" >/dev/null
cmake --build "$work/add_subdirectory" >/dev/null
check add_subdirectory "$work/add_subdirectory/consumer"

check pkg-config "$(via_pkg_config lua54)"

install_module luajit -DSKRIBARGS_LUA=luajit
for consumer in "$(via_find_package luajit)" "$(via_pkg_config luajit)"; do
  check "${consumer#"$work/"} (LuaJIT build)" "$consumer"
  ldd "$consumer" | grep -q libluajit || { echo "$consumer: not linked against LuaJIT"; exit 1; }
done
