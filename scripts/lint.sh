#!/usr/bin/env bash
# Style checks: every C++ file as .clang-format writes it, and the module, the
# self-check program, the tools and the example host clean under
# .clang-tidy.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-format clang-tidy cmake make g++ pkg-config liblua5.4-dev libgtest-dev libcli11-dev nlohmann-json3-dev
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files as formatted"
cmake -S . -B build/lint -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
mapfile -t tools < <(git ls-files 'tools/*.cpp')
checked=(Source/DrovanSkribArgs.cpp Checks/SkribArgsTests.cpp "${tools[@]}" examples/EngineHost.cpp)
# One file per clang-tidy, two at a time: the style stage is CI's longest wait.
printf '%s\n' "${checked[@]}" | xargs -P 2 -n 1 clang-tidy --quiet -p build/lint 2>/dev/null
echo "clang-tidy: ${#checked[@]} files clean"
