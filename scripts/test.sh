#!/bin/sh
# Installs what is missing, checks the formatting, builds everything and runs every test.
# First without Qt, so the core and the server are proven free of it; then the whole project;
# then the client's tests once more. The first and the last build run their tests under the
# address and undefined-behaviour sanitizers (as Debug builds: with the sanitizers they build in
# a third of the optimised time).
# Warnings are errors here (the development and CI configuration), not in a plain build.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

# Undefined behaviour aborts (the build sets -fno-sanitize-recover too). Leak checks stay on; only
# Qt's own leaks are suppressed, each by name.
sanitized() {
  ASAN_OPTIONS=check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    "$@"
}

# The server's tests run on SQLite and on this PostgreSQL cluster (a schema per test), stopped and
# removed however the run ends. Its folder's parents must be searchable by the cluster's owner.
pg_dir=$(mktemp -d)
chmod 0711 "$pg_dir"
trap './scripts/pg-cluster.sh stop "$pg_dir/cluster" || true; rm -rf "$pg_dir"' EXIT
trap 'exit 130' INT TERM
CARTWELL_TEST_PG=$(./scripts/pg-cluster.sh start "$pg_dir/cluster" fast)
export CARTWELL_TEST_PG

# Fails on the first difference from .clang-format, before anything is built.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# The sanitized trees keep line tables only (-g1): the sanitizers' reports name file and line,
# and the full debug information costs build time nothing here reads. They precompile the test
# programs' common headers.
cmake -S . -B build/noqt -G Ninja -DCARTWELL_CLIENT=OFF -DCARTWELL_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCARTWELL_SANITIZE=ON -DCARTWELL_PCH=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/noqt -j "$jobs"
sanitized ctest --test-dir build/noqt --output-on-failure -j "$jobs" --timeout 300

# The default build's optimisation without its debug information, which costs a third of the
# tree's build time and nothing the tests or the packages use.
cmake -S . -B build/all -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build build/all -j "$jobs"
ctest --test-dir build/all --output-on-failure -j "$jobs" --timeout 300

# The client with the sanitizers: the program under Xvfb, and the client tests on the offscreen
# platform in one process, as the program lives (each has run alone above): there a timer or an
# answer one test leaves behind meets the next test's objects. Its output shows when it fails.
cmake -S . -B build/asan -G Ninja -DCARTWELL_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCARTWELL_SANITIZE=ON -DCARTWELL_PCH=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build build/asan -j "$jobs" --target cartwell_client_tests cartwell
sanitized ctest --test-dir build/asan/tests/client --output-on-failure --timeout 300 -R '^RealWindow\.'
# It runs beside the package test, which mostly waits on dpkg and lintian.
log=build/asan/client_tests_one_process.log
sanitized env QT_QPA_PLATFORM=offscreen build/asan/tests/client/cartwell_client_tests \
  --gtest_brief=1 >"$log" 2>&1 &
one_process=$!

# The Debian packages from the same tree: lintian, install, the installed programs, removal.
./scripts/package-test.sh build/all

if ! wait "$one_process"; then
  cat "$log"
  exit 1
fi

# The Windows half of the platform layer, cross-built and run under wine; skips when unavailable.
./scripts/wine-test.sh

# Every fuzz target for a few seconds over its corpus, so a regression fails here.
./scripts/fuzz-smoke.sh
