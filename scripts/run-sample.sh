#!/usr/bin/env bash
# Installs packages, builds, then shows the engine's main job on the bundled
# sample game: "inspect", "install" and "restore" of a copy of
# examples/sample-game, printing every event line.
#
# Nothing reaches the internet. The outside sources (the ReShade site, GitHub)
# are played by a local stand-in, build/tests/standin_server: the tests' HTTPS
# server on 127.0.0.1 with a certificate authority made for this run, serving
# small stand-in components, never the real ReShade, add-on or model. The
# script starts it, points the engine at it through the endpoints file it
# names (VELMORA_ENDPOINTS, a facility of test builds only), and stops it on
# exit.
#
# The run works in a temporary folder, removed at the end: the copy of the
# game, a Wine prefix describing an RTX 40 machine
# (examples/sample-machine/system.reg), and the engine's own LOCALAPPDATA and
# TMPDIR. The checked-in sample is never written. Exits non-zero when the
# install or the restore does not end with a "result" line, or when the
# restored folder differs from the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
bash scripts/build.sh
engine=$repo/build/corvane_ruza5_engine
standin=$repo/build/tests/standin_server
if [ ! -x "$standin" ]; then
  echo "run-sample: $standin is missing (build/ must be configured with the default preset)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-sample.XXXXXX")
standin_pid=
stop_standin() {
  if [ -n "$standin_pid" ]; then
    exec 3>&-  # its standard input closes: it prints what it served and stops
    wait "$standin_pid" || true
    standin_pid=
  fi
}
finish() {
  stop_standin
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

game=$work/game
cp -R examples/sample-game "$game"
mkdir -p "$work/wine" "$work/local" "$work/tmp" "$work/profile" "$work/standin-tmp"
cp examples/sample-machine/system.reg "$work/wine/system.reg"

# The stand-in reads nothing from its input; it stops when fd 3 closes.
mkfifo "$work/standin.in"
TMPDIR=$work/standin-tmp "$standin" <"$work/standin.in" >"$work/standin.out" 2>"$work/standin.err" &
standin_pid=$!
exec 3>"$work/standin.in"
endpoints=
for _ in $(seq 300); do
  endpoints=$(sed -n 's/^endpoints //p' "$work/standin.out")
  if [ -n "$endpoints" ] || ! kill -0 "$standin_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$endpoints" ]; then
  echo "run-sample: the stand-in server did not start" >&2
  cat "$work/standin.err" >&2
  exit 1
fi
echo "stand-in sources on 127.0.0.1 (stand-in components, not the real ones): $endpoints"

# The engine sees only this world: no outside switch, proxy or token.
run_engine() {  # operation
  local request
  request=$(python3 -c 'import json,sys; print(json.dumps({"operation": sys.argv[1], "target": sys.argv[2]}))' \
    "$1" "$game")
  echo
  echo "== $1: $request"
  env -i PATH="$PATH" HOME="$work/profile" USERPROFILE="$work/profile" WINEPREFIX="$work/wine" \
    LOCALAPPDATA="$work/local" TMPDIR="$work/tmp" VELMORA_ENDPOINTS="$endpoints" \
    "$engine" <<<"$request" | tee "$work/$1.out" || true
}
succeeded() { tail -n 1 "$work/$1.out" | grep -q '^{"data":.*"event":"result"}$'; }

run_engine inspect
run_engine install
installed=false
if succeeded install; then installed=true; fi
echo
echo "== the game folder after install:"
(cd "$game" && find . -path ./.corvane-ruza5-rollback -prune -o -type f -print | sort)
run_engine restore
restored=false
if succeeded restore; then restored=true; fi

echo
stop_standin
# Every request reached 127.0.0.1; the host names are those the engine asked for.
echo "== the stand-in on 127.0.0.1 $(sed -n '/^served /,$p' "$work/standin.out" | head -n 1):"
sed -n '/^served /,$p' "$work/standin.out" | tail -n +2 | sed 's/^/  /'

echo
status=0
if $installed; then echo "install: succeeded"; else echo "install: FAILED"; status=1; fi
if $restored; then echo "restore: succeeded"; else echo "restore: FAILED"; status=1; fi
# Apart from the renamed rollback folder, the copy is the sample again.
if diff -r --exclude='.corvane-ruza5-restored-*' examples/sample-game "$game" >"$work/diff.txt"; then
  echo "game folder after restore: the same files as examples/sample-game"
else
  echo "game folder after restore: DIFFERS from examples/sample-game"
  cat "$work/diff.txt"
  status=1
fi
exit "$status"
