#!/usr/bin/env bash
# Builds the engine for 64-bit Windows with mingw-w64: build-windows/ (the test
# facilities, like the default build) and build-windows-release/ (the binary to
# ship, no test facilities, CORVANE_ENDPOINTS_FILE compiled in). Safe to run
# again.
#
# The third-party libraries are built first, as static mingw-w64 libraries,
# from Debian's source packages (fetched with `apt-get source`; a deb-src
# entry for the configured suites is added when there is none) into a prefix
# outside the clone, keyed by the packages' versions, so a second run on the
# same machine reuses it:
#   ${CORVANE_WINDOWS_DEPS_ROOT:-/var/cache/corvane-windows-deps}/<key>
# Each binary is linked statically and must import only Windows' own DLLs,
# which objdump checks at the end.
#
# Usage: [CORVANE_ENDPOINTS_FILE=file.json] bash scripts/build-windows.sh [file.json]
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
endpoints_file="${1:-${CORVANE_ENDPOINTS_FILE:-}}"
bash scripts/install-deps.sh

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
jobs="$(nproc)"
if [ "$jobs" -gt 4 ]; then jobs=4; fi
host=x86_64-w64-mingw32
toolchain="$repo/cmake/mingw-w64.cmake"
# Raise it whenever the way a library is built below changes: it is part of
# the key, so a changed recipe never reuses an old prefix.
recipe=1

# --- Debian's source packages -------------------------------------------------

# A deb-src entry beside each deb entry of the Debian archive, in a file of
# its own, when no source entry is configured yet.
ensure_deb_src() {
  if grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local out=/etc/apt/sources.list.d/corvane-deb-src.sources
  local tmp
  tmp="$(mktemp)"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # Only the stanzas of the Debian archive (deb.debian.org and mirrors).
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list >"$tmp.list"
    if [ -s "$tmp.list" ]; then $SUDO install -m 644 "$tmp.list" /etc/apt/sources.list.d/corvane-deb-src.list; fi
    rm -f "$tmp.list"
  fi
  if [ -s "$tmp" ]; then $SUDO install -m 644 "$tmp" "$out"; fi
  rm -f "$tmp"
  echo "build-windows: added deb-src entries for the configured Debian suites"
  $SUDO apt-get update -qq
}

# The version `apt-get source` fetches, from its .dsc file name.
source_version() {
  local uri
  uri="$(apt-get source -qq --print-uris "$1" 2>/dev/null | grep -o "'[^']*\.dsc'" | head -n 1 || true)"
  if [ -z "$uri" ]; then
    echo "build-windows: apt-get source knows no source package $1" >&2
    return 1
  fi
  uri="${uri##*/}"
  uri="${uri%.dsc\'}"
  uri="${uri#*_}"
  # The URI's escapes ("%2b" for "+", "%7e" for "~") undone.
  printf '%b' "${uri//%/\\x}"
}

binary_version() { dpkg-query -W -f='${Version}' "$1"; }

ensure_deb_src
sources=(nghttp2 curl re2 libzip fmtlib nlohmann-json3)
# Package lists never fetched, or cleared since, know no source package.
if ! apt-get source -qq --print-uris "${sources[0]}" >/dev/null 2>&1; then $SUDO apt-get update -qq; fi
versions="$(mktemp)"
work=""
trap 'rm -f "$versions"; if [ -n "$work" ]; then rm -rf "$work"; fi' EXIT
{
  echo "recipe $recipe"
  for p in "${sources[@]}"; do
    v="$(source_version "$p")"
    echo "$p $v (source package)"
  done
  echo "libz-mingw-w64-dev $(binary_version libz-mingw-w64-dev) (binary package)"
  echo "libexpected-dev $(binary_version libexpected-dev) (binary package, header only)"
  echo "g++-mingw-w64-x86-64-posix $(binary_version g++-mingw-w64-x86-64-posix) (compiler)"
} >"$versions"
key="$(sha256sum "$versions" | cut -c1-16)"
root="${CORVANE_WINDOWS_DEPS_ROOT:-/var/cache/corvane-windows-deps}"
prefix="$root/$key"

# --- The libraries ------------------------------------------------------------

# Every library is configured for the prefix it ends up in (their CMake and
# pkg-config files name it), so the prefix is built in place and counts as
# done only once "versions.txt" is written, last; a run that stops before that
# leaves a prefix the next run clears and builds again. A lock keeps two runs
# from building the same prefix at once.
cmake_lib() {
  local name="$1" src="$2"
  shift 2
  local started=$SECONDS
  cmake -S "$src" -B "$work/build-$name" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCORVANE_WINDOWS_DEPS="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$work/$name.log" 2>&1 ||
    { tail -n 40 "$work/$name.log"; return 1; }
  nice cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 || { tail -n 40 "$work/$name.log"; return 1; }
  cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 || { tail -n 40 "$work/$name.log"; return 1; }
  echo "build-windows: $name built in $((SECONDS - started)) s"
}

build_libraries() {
  work="$(mktemp -d /tmp/corvane-windows-deps.XXXXXX)"
  # apt-get fetches as the unprivileged _apt user where it can.
  chmod 755 "$work"
  local started=$SECONDS
  (cd "$work" && apt-get source -qq "${sources[@]}" >"$work/fetch.log" 2>&1) || {
    tail -n 40 "$work/fetch.log"
    return 1
  }
  echo "build-windows: sources fetched in $((SECONDS - started)) s"
  src() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n 1; }

  rm -rf "$prefix"
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/share/cmake"

  # Header-only tl::expected, from the binary package.
  cp -r /usr/include/tl "$prefix/include/"
  cp -r /usr/share/cmake/tl-expected "$prefix/share/cmake/"

  cmake_lib nlohmann-json "$(src nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON
  cmake_lib fmt "$(src fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
  # Under mingw-w64, clock_gettime is found but nghttp2's time source for it
  # is then left undefined.
  cmake_lib nghttp2 "$(src nghttp2)" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DENABLE_FAILMALLOC=OFF -DHAVE_CLOCK_GETTIME=OFF
  # TLS through Schannel and the Windows certificate store: no OpenSSL, no CA
  # bundle compiled in.
  cmake_lib curl "$(src curl)" -DBUILD_CURL_EXE=OFF -DCURL_USE_SCHANNEL=ON -DCURL_WINDOWS_SSPI=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF \
    -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$prefix/include" -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a" \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR=/usr/$host/include -DZLIB_LIBRARY=/usr/$host/lib/libz.a \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB
  # The +dfsg tarball leaves out RE2's generated Unicode tables: its own
  # scripts make them again from Debian's unicode-data.
  local re2
  re2="$(src re2)"
  (cd "$re2" && perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
    python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
    python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
  cmake_lib re2 "$re2" -DRE2_BUILD_TESTING=OFF
  local re2_version
  re2_version="$(grep '^re2 ' "$versions" | cut -d' ' -f2)"
  cat >"$prefix/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: ${re2_version%%+*}
Cflags: -pthread -I\${includedir}
Libs: -pthread -L\${libdir} -lre2
EOF
  # Zip's traditional encryption and AES through Windows' CNG; neither bzip2
  # nor xz entries are read.
  cmake_lib libzip "$(src libzip)" -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DZLIB_INCLUDE_DIR=/usr/$host/include -DZLIB_LIBRARY=/usr/$host/lib/libz.a

  cp "$versions" "$prefix/versions.txt"
  echo "build-windows: libraries built in $((SECONDS - started)) s"
}

mkdir -p "$root" 2>/dev/null || $SUDO mkdir -p "$root"
if [ ! -w "$root" ]; then
  echo "build-windows: $root is not writable; set CORVANE_WINDOWS_DEPS_ROOT to a folder outside the clone" >&2
  exit 1
fi
exec 9>"$root/$key.lock"
flock 9
if [ -f "$prefix/versions.txt" ]; then
  echo "build-windows: reusing the libraries in $prefix"
else
  echo "build-windows: building the libraries into $prefix"
  build_libraries
fi
flock -u 9
echo "build-windows: library versions (from $prefix/versions.txt):"
sed 's/^/  /' "$prefix/versions.txt"

# --- The engine -----------------------------------------------------------------

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
started=$SECONDS
cmake --preset windows -DCORVANE_WINDOWS_DEPS="$prefix" -DCORVANE_WERROR="$werror" >/dev/null
nice cmake --build --preset windows -j "$jobs"
release_args=()
if [ -n "$endpoints_file" ]; then release_args+=(-DCORVANE_ENDPOINTS_FILE="$endpoints_file"); fi
cmake --preset windows-release -DCORVANE_WINDOWS_DEPS="$prefix" -DCORVANE_WERROR="$werror" "${release_args[@]}" >/dev/null
nice cmake --build --preset windows-release -j "$jobs"
echo "build-windows: engine built in $((SECONDS - started)) s"

# --- Only Windows' own DLLs -------------------------------------------------------

# The DLLs every Windows installation has; anything else (a mingw runtime, a
# library built as a DLL) would have to ship beside the engine.
system_dlls='^(kernel32|user32|advapi32|ws2_32|crypt32|secur32|bcrypt|iphlpapi|normaliz|version|winmm|shell32|ole32|msvcrt|ntdll|wldap32|userenv|shlwapi|rpcrt4|dbghelp|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
for exe in build-windows/corvane_ruza5_engine.exe build-windows-release/corvane_ruza5_engine.exe; do
  dlls="$("$host-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)"
  echo "build-windows: $exe imports: $(echo "$dlls" | tr '\n' ' ')"
  others="$(echo "$dlls" | grep -Ev "$system_dlls" || true)"
  if [ -n "$others" ]; then
    echo "build-windows: $exe imports DLLs that are not Windows' own: $others" >&2
    status=1
  fi
done
exit "$status"
