#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks, the
# fuzz targets, the Windows build and the Windows check under Wine need. Safe to run again:
# apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev clang-format-14
  libcurl4-openssl-dev libssl-dev openssl
  nlohmann-json3-dev libre2-dev libzip-dev zip libfmt-dev libexpected-dev
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev libbenchmark-dev hyperfine
  python3 time rsync
  # The platform layer's Windows build and the Wine run of its cases.
  g++-mingw-w64-x86-64 wine64
  # The Windows engine (scripts/build-windows.sh): zlib for mingw-w64, the
  # tools that fetch and unpack Debian's source packages of the other
  # libraries, and the Unicode tables RE2's generated sources are made from.
  libz-mingw-w64-dev dpkg-dev unicode-data python3-minimal xz-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
