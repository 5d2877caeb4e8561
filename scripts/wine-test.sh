#!/bin/sh
# Cross-builds the Windows half of the platform layer with mingw-w64 and runs its test program
# under wine64, in a wine prefix of its own that is removed afterwards. Skips, saying so, when
# the cross compiler or wine is missing (scripts/install-deps.sh installs both).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)

find_tool() {
  for candidate in "$@"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

skip() {
  echo "wine test: SKIPPED, $1 not found (scripts/install-deps.sh installs it)"
  exit 0
}

find_tool x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++ >/dev/null ||
  skip "the cross compiler x86_64-w64-mingw32-g++"
find_tool x86_64-w64-mingw32-windres >/dev/null || skip "x86_64-w64-mingw32-windres"
# Debian's wine64 package keeps its loader outside PATH unless the wine package is installed too.
wine=$(find_tool wine64 /usr/lib/wine/wine64) || skip "wine64"
wineserver=$(find_tool wineserver64 wineserver /usr/lib/wine/wineserver64) || skip "wineserver"

start=$(date +%s)
cmake -S tests/windows -B build/windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build build/windows -j "$jobs"

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/cartwell-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$WINEPREFIX.log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts and no menu entries written into the real home.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
# No display: wine then runs without windows instead of opening dialogs nobody can answer.
unset DISPLAY WAYLAND_DISPLAY

run() {
  timeout 300 "$wine" "$@"
}
# wineboot now and then fails to start its first program in a new prefix ("ShellExecuteEx
# failed: Internal error", seen once in several runs on a busy machine): once more, afresh.
boot() {
  run wineboot --init >"$WINEPREFIX.log" 2>&1
}
if ! boot && ! { "$wineserver" -k >/dev/null 2>&1; rm -rf "${WINEPREFIX:?}"/*; boot; }; then
  cat "$WINEPREFIX.log"
  echo "wine test: FAILED, wineboot could not create the wine prefix"
  exit 1
fi
# Windows 10 first, where dark applications exist; the dark-mode case again as Windows 7.
run reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null
status=0
run build/windows/bin/cartwell_platform_tests.exe || status=1
run reg add 'HKCU\Software\Wine' /v Version /d win7 /f >/dev/null
run build/windows/bin/cartwell_platform_tests.exe DarkModeFollowsTheAppsColourSetting || status=1

if [ "$status" -ne 0 ]; then
  echo "wine test: FAILED"
  exit 1
fi
echo "wine test: passed in $(($(date +%s) - start)) s"
