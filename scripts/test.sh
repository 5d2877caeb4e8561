#!/bin/sh
# Installs what is missing, builds everything and runs every test.
# First without Qt, so the core and the server are proven free of it; then the whole project.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/noqt -G Ninja -DCARTWELL_CLIENT=OFF -DCARTWELL_BENCH=OFF
cmake --build build/noqt -j "$jobs"

cmake -S . -B build/all -G Ninja
cmake --build build/all -j "$jobs"
ctest --test-dir build/all --output-on-failure -j "$jobs" --timeout 300
