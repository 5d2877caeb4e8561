#!/bin/sh
# Installs every Debian package Cartwell needs to build, run and test that is not there yet
# (as root, or through sudo).
set -eu
PACKAGES="
  cmake ninja-build g++ pkg-config git clang-format
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev qt6-charts-dev
  libqt6opengl6-dev
  libqrencode-dev zbar-tools poppler-utils
  libcurl4-openssl-dev libssl-dev
  libsimdjson-dev
  libsqlite3-dev sqlite3
  libpq-dev postgresql
  libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  xvfb xauth xdotool x11-utils imagemagick iproute2 util-linux openbox
  curl ca-certificates openssl python3
  dpkg-dev file lintian man-db adduser
  g++-mingw-w64-x86-64-posix wine64
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  as_root=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "missing packages:$missing" >&2
      echo "run $0 as root to install them" >&2
      exit 1
    fi
    as_root="sudo"
  fi
  echo "installing:$missing"
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get update
  # shellcheck disable=SC2086
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
