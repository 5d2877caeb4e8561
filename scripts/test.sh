#!/bin/sh
# Installs what is missing, checks the formatting, builds everything and runs every test.
# First without Qt, so the core and the server are proven free of it, under the address and
# undefined-behaviour sanitizers, with their tests; then the whole project, plain.
# Warnings are errors here (the development and CI configuration), not in a plain build.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

# Fails on the first difference from .clang-format, before anything is built.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

cmake -S . -B build/noqt -G Ninja -DCARTWELL_CLIENT=OFF -DCARTWELL_BENCH=OFF \
  -DCARTWELL_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/noqt -j "$jobs"
# Leak checks stay on; only Qt's own leaks are suppressed, each by name.
ASAN_OPTIONS=check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build/noqt --output-on-failure -j "$jobs" --timeout 300

cmake -S . -B build/all -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/all -j "$jobs"
ctest --test-dir build/all --output-on-failure -j "$jobs" --timeout 300
