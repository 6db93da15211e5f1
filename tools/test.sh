#!/usr/bin/env bash
# Builds and runs every test of the project.
set -eu
cd "$(dirname "$0")/.."
bash tools/install-deps.sh g++ make cmake pkg-config liblua5.4-dev libgtest-dev

echo "== release build: unit tests and the self-check program end to end"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_WERROR=ON >/dev/null
cmake --build build/release -j2 >/dev/null
ctest --test-dir build/release --output-on-failure -j2
