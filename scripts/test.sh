#!/bin/sh
# Installs what is missing, checks the formatting, builds everything and runs every test.
# First without Qt, so the core and the server are proven free of it; then the whole project.
# Warnings are errors here (the development and CI configuration), not in a plain build.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

# Fails on the first difference from .clang-format, before anything is built.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

cmake -S . -B build/noqt -G Ninja -DCARTWELL_CLIENT=OFF -DCARTWELL_BENCH=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/noqt -j "$jobs"

cmake -S . -B build/all -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/all -j "$jobs"
ctest --test-dir build/all --output-on-failure -j "$jobs" --timeout 300

# The Debian packages from the same tree: lintian, install, the installed programs, removal.
./scripts/package-test.sh build/all

# The Windows half of the platform layer, cross-built and run under wine; skips when unavailable.
./scripts/wine-test.sh

# Every fuzz target for a few seconds over its corpus, so a regression fails here.
./scripts/fuzz-smoke.sh
