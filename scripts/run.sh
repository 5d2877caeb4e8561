#!/bin/sh
# Installs what is missing, builds Cartwell and says what was built.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/all -G Ninja
cmake --build build/all -j "$(nproc)"
echo
echo "Built in build/all:"
echo "  src/core/libcartwell_core.a   core library (records, JSON, sort keys, settings, version)"
echo "  tests/, bench/                test and benchmark programs (scripts/test.sh, bench/run)"
echo "The client window and the reference server arrive with the next steps."
