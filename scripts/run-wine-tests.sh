#!/usr/bin/env bash
# Builds the platform layer for 64-bit Windows with mingw-w64 and runs the
# shared table of platform cases against it under 64-bit Wine, headless, in
# a Wine prefix of its own that is removed at the end. The registry values the
# cases read are written first with Wine's own `reg add`.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-steps.sh
bash scripts/install-deps.sh

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake --preset mingw-platform -DCORVANE_WERROR="$werror" >/dev/null
cmake --build --preset mingw-platform
program="$PWD/build-mingw/tests/wine/platform_cases.exe"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export WINEPREFIX
WINEPREFIX="$(mktemp -d)"
export WINEDEBUG=-all WINEARCH=win64 LC_ALL=C.UTF-8
# No window: nothing here draws, and a display the prefix set-up found would
# only slow it down.
unset DISPLAY WAYLAND_DISPLAY
finish() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap finish EXIT

started=$SECONDS
wine_new_prefix run-wine-tests "$wine" "$wineserver"
echo "run-wine-tests: prefix ready in $((SECONDS - started)) s"

# The program's standard output is binary: a carriage return anywhere in it
# means a line end was translated, and fails the run.
output="$(mktemp)"
trap 'finish; rm -f "$output"' EXIT
no_carriage_return() {
  if grep -q $'\r' "$output"; then
    echo "run-wine-tests: the program's standard output holds a carriage return ($1)" >&2
    return 1
  fi
}

# One value a line: key, name, type and data, separated by tabs.
wine_step run-wine-tests --stdout "$output" "$wine" "$program" --registry-values
no_carriage_return "--registry-values"
while IFS=$'\t' read -r key name type data; do
  wine_step run-wine-tests "$wine" reg add "$key" /v "$name" /t "$type" /d "$data" /f
done <"$output"

# The cases' folders lie in the prefix's drive C:, cleared with the prefix:
# under Wine, removing a Unix link from Windows removes what it leads to.
mkdir -p "$WINEPREFIX/drive_c/platform-cases"
status=0
printf 'corvane\r\nstdin\nbeyond' | "$wine" "$program" --with-stdin 'C:\platform-cases' >"$output" || status=$?
cat "$output"
if [ "$status" -ne 0 ]; then
  echo "run-wine-tests: $wine $program --with-stdin 'C:\platform-cases' ended with exit code $status" >&2
  if [ ! -s "$output" ]; then echo "run-wine-tests: the program printed nothing" >&2; fi
fi
no_carriage_return "the cases" || status=1
echo "run-wine-tests: done in $((SECONDS - started)) s"
exit "$status"
