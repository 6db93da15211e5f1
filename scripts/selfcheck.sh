#!/usr/bin/env bash
# Builds the self-check program and runs it; its exit status is this script's.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh g++ make cmake pkg-config liblua5.4-dev
cmake -S . -B build/selfcheck -DCMAKE_BUILD_TYPE=Release -DSKRIBARGS_BUILD_TESTS=OFF -DSKRIBARGS_BUILD_TOOLS=OFF >/dev/null
cmake --build build/selfcheck --target SkribArgsTests -j2 >/dev/null
exec ./build/selfcheck/SkribArgsTests
