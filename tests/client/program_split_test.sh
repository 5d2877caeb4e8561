#!/bin/sh
# The program's split: what the login needs loads at start, the rest only with the session
# module, and no code with state of its own is in both the base library and the module.
# Usage: program_split_test.sh PROGRAM BASE_LIBRARY SESSION_MODULE
set -eu
program=$1 base=$2 module=$3
status=0

# Libraries only the session needs: none of them may load with the program.
ldd "$program" >"${TMPDIR:-/tmp}/split.$$" || { echo "ldd $program failed"; exit 1; }
for library in libcurl libcrypto libssl libQt6Charts libQt6PrintSupport libqrencode; do
  if grep -q "$library" "${TMPDIR:-/tmp}/split.$$"; then
    echo "the program loads $library at start"
    status=1
  fi
done
rm -f "${TMPDIR:-/tmp}/split.$$"
for library in libcurl libQt6Charts libQt6PrintSupport; do
  readelf -d "$module" | grep -q "NEEDED.*$library" || { echo "the module does not link $library"; status=1; }
done

# Strong definitions (functions, data) exported by both would be two copies of one thing.
defined() {
  nm -D --defined-only "$1" | awk '$2 ~ /^[TDBR]$/ && $3 !~ /^(_edata|_end|__bss_start)$/ {print $3}' | sort
}
both=$(defined "$base" | comm -12 - "$(defined "$module" >"${TMPDIR:-/tmp}/module.$$"; echo "${TMPDIR:-/tmp}/module.$$")")
rm -f "${TMPDIR:-/tmp}/module.$$"
if [ -n "$both" ]; then
  echo "defined in both the base library and the session module:"
  echo "$both" | c++filt | head -n 20
  status=1
fi
[ "$status" -eq 0 ] && echo "program split as intended"
exit "$status"
