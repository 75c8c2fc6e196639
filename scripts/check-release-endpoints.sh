#!/usr/bin/env bash
# Two checks of the binary to ship, built with the sample endpoints file
# compiled in (cmake --preset release
# -DCORVANE_ENDPOINTS_FILE=examples/release-endpoints.sample.json):
#
# 1. It refuses VELMORA_ENDPOINTS: an install of a copy of the sample game with
#    the variable set (naming a file that would send every approved host to
#    127.0.0.1 with a certificate authority of its own) must end with the
#    refusal in its error line, fetch nothing, and leave the copy as the sample
#    was.
# 2. It carries the build's owners: an install on the OptiScaler route, whose
#    first request needs the owner of a repository no default knows, must
#    fail on the network (its request to the sample's made-up owner refused by
#    a dead proxy on 127.0.0.1, so nothing leaves the machine), never on an
#    unconfigured owner, and leave the copy as the sample was.
#
#   bash scripts/check-release-endpoints.sh build-release/corvane_ruza5_engine
set -euo pipefail
cd "$(dirname "$0")/.."
engine=$(realpath "${1:-build-release/corvane_ruza5_engine}")
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-release-endpoints.XXXXXX")
trap 'rm -rf "$work"' EXIT

game=$work/game
cp -R examples/sample-game "$game"
mkdir -p "$work/wine" "$work/local" "$work/tmp" "$work/profile"
cp examples/sample-machine/system.reg "$work/wine/system.reg"
printf '%s' '{"connect_to": ["github.com:443:127.0.0.1:9"], "ca_file": "attacker-ca.pem"}' >"$work/endpoints.json"

request=$(python3 -c 'import json,sys; print(json.dumps({"operation": "install", "target": sys.argv[1]}))' "$game")
env -i PATH="$PATH" HOME="$work/profile" USERPROFILE="$work/profile" WINEPREFIX="$work/wine" \
  LOCALAPPDATA="$work/local" TMPDIR="$work/tmp" VELMORA_ENDPOINTS="$work/endpoints.json" \
  "$engine" <<<"$request" >"$work/install.out" || true

last=$(tail -n 1 "$work/install.out")
status=0
if ! grep -qF '"event":"error"' <<<"$last" ||
  ! grep -qF 'VELMORA_ENDPOINTS is not honoured by this build: approved sources are fixed in the shipped engine.' <<<"$last"; then
  echo "check-release-endpoints: the install did not refuse the override:" >&2
  cat "$work/install.out" >&2
  status=1
fi
if grep -q '"event":"download"' "$work/install.out"; then
  echo "check-release-endpoints: the install downloaded something" >&2
  status=1
fi
if ! diff -r --exclude='.corvane-ruza5-restored-*' examples/sample-game "$game" >&2; then
  echo "check-release-endpoints: the game folder differs from the sample" >&2
  status=1
fi

# 2. The compiled-in owners: no override, every request through a proxy that
# refuses connections.
rm -rf "$game"
cp -R examples/sample-game "$game"
owner=$(python3 -c 'import json; print(json.load(open("examples/release-endpoints.sample.json"))["owners"]["optiscaler_dlssnr"])')
request=$(python3 -c 'import json,sys; print(json.dumps({"operation": "install", "target": sys.argv[1], "route": "optiscaler"}))' "$game")
env -i PATH="$PATH" HOME="$work/profile" USERPROFILE="$work/profile" WINEPREFIX="$work/wine" \
  LOCALAPPDATA="$work/local" TMPDIR="$work/tmp" https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
  "$engine" <<<"$request" >"$work/owners.out" || true

last=$(tail -n 1 "$work/owners.out")
if ! grep -qF '"event":"error"' <<<"$last" ||
  ! grep -qF "Setup failed: OptiScaler + DLSS Neural Rendering: request failed: https://github.com/$owner/OptiScaler_DLSSNR/" <<<"$last" ||
  ! grep -qF 'Connect error' <<<"$last" || grep -qF 'is not configured' "$work/owners.out"; then
  echo "check-release-endpoints: the install did not fail on the network with the compiled-in owner $owner:" >&2
  cat "$work/owners.out" >&2
  status=1
fi
if ! diff -r --exclude='.corvane-ruza5-restored-*' examples/sample-game "$game" >&2; then
  echo "check-release-endpoints: after the network failure the game folder differs from the sample" >&2
  status=1
fi
exit "$status"
