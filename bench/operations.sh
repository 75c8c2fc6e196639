#!/usr/bin/env bash
# Every operation as the application runs it (process start to exit, request on
# standard input) beside the shell tool that does its core work on the same
# files, with the engine's peak resident memory:
#   executables  on the generated tree        peer: find to the same depth
#   inspect      on the shipping executable   peer: objdump -p of it
#   diagnose     with a ReShade.log of each size (bench/memory.py's world)
#                                             peer: grep -c -F over the log
#   restore      of a rollback in which setup changed every tracked file
#                                             peer: openssl dgst + cp + sync
#   install      of the sample game with the tree's module DLLs added (1 GiB),
#                its sources played by the tests' stand-in server on 127.0.0.1
#                                             peer: openssl dgst + cp + sync
#                                             of the files its backup copies
#
#   bash bench/operations.sh [--runs N] [--cold] [--only LIST] [--sizes 6,50,200]
#
# LIST is a comma-separated subset of executables, inspect, diagnose, restore,
# install. Times come from hyperfine (the engine, then its peer, each after one
# warm-up; a restore or install is undone before every run, untimed); with
# --cold every run starts with the page cache dropped (root). Peak memory is
# GNU time's maximum resident set size, the largest of the runs. Needs
# build/ (default preset: the engine, bench/bench_restore, tests/standin_server)
# and the tree that bench/run.sh generates. Run files live in bench/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
runs=5
cold=false
only="executables inspect diagnose restore install"
sizes="6 50 200"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cold) cold=true; shift ;;
    --only) only=${2//,/ }; shift 2 ;;
    --sizes) sizes=${2//,/ }; shift 2 ;;
    *) echo "usage: bash bench/operations.sh [--runs N] [--cold] [--only LIST] [--sizes 6,50,200]" >&2; exit 2 ;;
  esac
done
for tool in hyperfine /usr/bin/time rsync objdump openssl; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
engine=$repo/build/corvane_ruza5_engine
restore_bin=$repo/build/bench/bench_restore
standin=$repo/build/tests/standin_server
out=$repo/bench/out
tree=$out/tree-scale1
game=$tree/Game/Binaries/Win64
shipping=$game/Game-Win64-Shipping.exe
if [ ! -d "$tree" ]; then bash bench/run.sh --only none >/dev/null; fi
for bin in "$engine" "$restore_bin" "$standin"; do
  [ -x "$bin" ] || { echo "bench: $bin is missing (build the default preset)" >&2; exit 1; }
done
export WINEPREFIX=$out/wineprefix LOCALAPPDATA=$out/localappdata VELMORA_NO_PCGW=1 VELMORA_SKIP_GPU_CHECK=1
unset VELMORA_ENDPOINTS VELMORA_API VELMORA_MODE GITHUB_TOKEN || true
mkdir -p "$WINEPREFIX" "$LOCALAPPDATA"
drop="echo 3 > /proc/sys/vm/drop_caches"
if $cold && ! (sync && eval "$drop") 2>/dev/null; then
  echo "bench: --cold needs root and a writable /proc/sys/vm/drop_caches" >&2
  exit 1
fi

request() {  # operation target file
  python3 -c 'import json,sys; print(json.dumps({"operation": sys.argv[1], "target": sys.argv[2]}))' \
    "$1" "$2" >"$3"
}
# compare NAME ENGINE_COMMAND PEER_COMMAND [PREPARE]: median and min of both,
# the ratio of the medians, and the engine's peak memory.
compare() {
  local name=$1 cmd=$2 peer=$3 prepare=${4:-true}
  if $cold; then prepare="$prepare && $drop"; fi
  hyperfine --warmup 1 --runs "$runs" --style none --prepare "$prepare" --export-json "$out/op.json" \
    "$cmd" "$peer" >/dev/null 2>"$out/op.log" || { cat "$out/op.log" >&2; exit 1; }
  local peak=0 kib
  for _ in $(seq "$runs"); do
    bash -c "$prepare" >/dev/null
    /usr/bin/time -f %M -o "$out/op.rss" bash -c "exec $cmd" >/dev/null
    kib=$(tail -1 "$out/op.rss")
    if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  python3 - "$out/op.json" "$name" "$peak" <<'PY'
import json, sys
a, b = json.load(open(sys.argv[1]))["results"]
print("  %-34s %9.0f ms (min %6.0f)  peer %9.0f ms (min %6.0f)  ratio %5.2f  peak %6.1f MiB" % (
    sys.argv[2], a["median"] * 1e3, a["min"] * 1e3, b["median"] * 1e3, b["min"] * 1e3,
    a["median"] / b["median"], int(sys.argv[3]) / 1024))
PY
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; $($cold && echo cold || echo warm) cache"
if [[ " $only " == *" executables "* ]]; then
  request executables "$tree" "$out/op-executables.json"
  compare executables "$engine < '$out/op-executables.json'" "find '$tree' -maxdepth 4 -type f -iname '*.exe'"
fi
if [[ " $only " == *" inspect "* ]]; then
  request inspect "$shipping" "$out/op-inspect.json"
  compare inspect "$engine < '$out/op-inspect.json'" "objdump -p '$shipping'"
fi
if [[ " $only " == *" diagnose "* ]]; then
  world=$out/op-memory
  exe=$(python3 -c 'import sys; sys.path.insert(0, "bench"); import memory; print(memory.make_world(sys.argv[1])[1])' "$world")
  request diagnose "$exe" "$out/op-diagnose.json"
  for mib in $sizes; do
    python3 -c 'import sys; sys.path.insert(0, "bench"); import memory
memory.reshade_log(sys.argv[1], sys.argv[2], int(sys.argv[3]) * memory.MIB)' "$world/Game/ReShade.log" "$exe" "$mib"
    WINEPREFIX=$world/wine LOCALAPPDATA=$world/local USERPROFILE=$world/profile \
      compare "diagnose, ReShade.log $mib MiB" "$engine < '$out/op-diagnose.json'" \
      "grep -c -F ruza5 '$world/Game/ReShade.log'"
  done
fi
if [[ " $only " == *" restore "* ]]; then
  restore_game=$out/op-restore-game
  if [ ! -f "$restore_game.ready" ]; then
    rm -rf "$restore_game"
    cp -a "$game" "$restore_game"
    rm -rf "$restore_game/.corvane-ruza5-rollback"
    "$restore_bin" setup "$restore_game"
    touch "$restore_game.ready"
  fi
  copies=$restore_game/.corvane-ruza5-rollback/original
  "$restore_bin" rearm "$restore_game"
  (cd "$copies" && find . -type f -print0 >"$out/op-restore.list")
  request restore "$restore_game/Game-Win64-Shipping.exe" "$out/op-restore.json"
  compare restore "$engine < '$out/op-restore.json'" \
    "cd '$copies' && xargs -0 openssl dgst -sha256 <'$out/op-restore.list' >/dev/null && xargs -0 cp --parents -t '$restore_game' <'$out/op-restore.list' && cd '$restore_game' && xargs -0 sync <'$out/op-restore.list'" \
    "'$restore_bin' rearm '$restore_game'"
fi
if [[ " $only " == *" install "* ]]; then
  world=$out/op-install
  pristine=$world/pristine
  install_game=$world/game
  rm -rf "$world"
  mkdir -p "$world/wine" "$world/local" "$world/tmp" "$world/profile" "$world/standin-tmp"
  cp examples/sample-machine/system.reg "$world/wine/system.reg"
  cp -R examples/sample-game "$pristine"
  cp "$game"/Game*Module*.dll "$pristine/"
  cp -a "$pristine" "$install_game"
  mkfifo "$world/standin.in"
  TMPDIR=$world/standin-tmp "$standin" <"$world/standin.in" >"$world/standin.out" 2>"$world/standin.err" &
  standin_pid=$!
  exec 3>"$world/standin.in"
  trap 'exec 3>&-; wait "$standin_pid" || true' EXIT
  endpoints=
  for _ in $(seq 300); do
    endpoints=$(sed -n 's/^endpoints //p' "$world/standin.out")
    if [ -n "$endpoints" ]; then break; fi
    sleep 0.1
  done
  [ -n "$endpoints" ] || { echo "bench: the stand-in server did not start" >&2; exit 1; }
  request install "$install_game/SampleGame.exe" "$out/op-install.json"
  (cd "$install_game" && find . -maxdepth 1 -type f \( -iname '*.dll' -o -iname '*.ini' -o -iname '*.cfg' \
    -o -iname '*.conf' \) -print0 >"$out/op-install.list")
  rollback=$install_game/.corvane-ruza5-rollback
  undo="rm -rf '$rollback' && rsync -a --delete '$pristine/' '$install_game/' && sync"
  compare install "env -i PATH='$PATH' HOME='$world/profile' USERPROFILE='$world/profile' WINEPREFIX='$world/wine' LOCALAPPDATA='$world/local' TMPDIR='$world/tmp' VELMORA_ENDPOINTS='$endpoints' $engine < '$out/op-install.json'" \
    "cd '$install_game' && xargs -0 openssl dgst -sha256 <'$out/op-install.list' >/dev/null && mkdir -p '$rollback/original' && xargs -0 cp --parents -t '$rollback/original' <'$out/op-install.list' && cd '$rollback/original' && xargs -0 sync <'$out/op-install.list'" \
    "$undo"
fi
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
