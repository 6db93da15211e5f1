#!/usr/bin/env bash
# header-packages.sh PREFIX: a prefix holding only the header-only packages
# the tools use (CLI11, nlohmann-json), so that a cross build finds them
# without the host's /usr/include.
set -eu
prefix=$1
mkdir -p "$prefix/include" "$prefix/share/cmake"
ln -sfn /usr/include/CLI "$prefix/include/CLI"
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
