#!/bin/sh
# Writes the seed corpora in fuzz/corpus/ anew from what the program itself produces: run after a
# change to a format, and commit the result. Inputs findings left there (fuzz/corpus/layout/
# exhaustion-*, segv-*) are kept: each run of a target starts by reading them. Needs the fuzz build
# (scripts/fuzz-smoke.sh makes it).
set -eu
cd "$(dirname "$0")/.."
cmake --build build/fuzz --target cartwell_fuzz_seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ASAN_OPTIONS=detect_leaks=0 build/fuzz/fuzz/cartwell_fuzz_seeds "$work/corpus"

# A small program file carrying both resources, as the build embeds them.
printf 'int main(void) { return 0; }\n' | cc -x c -c -o "$work/program.o" -
mkdir -p "$work/corpus/elf"
objcopy --add-section .cwres.GITHIS="$work/corpus/elf-sections/GITHIS" \
  --add-section .cwres.VERSION="$work/corpus/elf-sections/VERSION" \
  "$work/program.o" "$work/corpus/elf/program"
rm -r "$work/corpus/elf-sections"

# Over the old seeds of the same names; inputs kept from findings stay.
mkdir -p fuzz/corpus
cp -r "$work/corpus/." fuzz/corpus/
du -sh fuzz/corpus/*
