#!/usr/bin/env bash
# Peak resident memory and wall time of "inspect" with a large Wine registry:
# a seeded system.reg of 20 MiB (a large real prefix) and of 400 MiB (far past
# any real one), generated once into bench/out/, read by the engine for the
# display adapters, the NVIDIA driver and NGX Core.
#
#   bash bench/registry_memory.sh [--sizes "20 400"] [--runs N]
#
# ENGINE=path measures another build of the engine (for a before/after).
# Figures come from /usr/bin/time -v (GNU time); the best of N runs is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

sizes="20 400"
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bash bench/registry_memory.sh [--sizes \"20 400\"] [--runs N]" >&2; exit 2 ;;
  esac
done

engine=${ENGINE:-$repo/build/corvane_ruza5_engine}
if [ -z "${ENGINE:-}" ]; then
  if [ -f build/build.ninja ]; then
    cmake --build build -j4 --target corvane_ruza5_engine >/dev/null
  else
    bash scripts/build.sh
  fi
fi
if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time (GNU time) is missing; scripts/install-deps.sh installs it" >&2
  exit 1
fi

out=$repo/bench/out/registry
mkdir -p "$out/localappdata"
request=$out/inspect.json
python3 -c 'import json,sys; print(json.dumps({"operation": "inspect", "target": sys.argv[1]}))' \
  "$repo/examples/sample-game/SampleGame.exe" >"$request"

echo "engine: $engine"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
printf '%-14s %12s %10s  %s\n' "system.reg" "peak RSS" "wall" "answer (gpu, driver)"
for mib in $sizes; do
  prefix=$out/prefix-$mib
  stamp_want="$(sha256sum bench/make_system_reg.py | cut -d' ' -f1) mib=$mib seed=5"
  if [ ! -f "$prefix/system.reg" ] || [ "$(cat "$prefix.stamp" 2>/dev/null)" != "$stamp_want" ]; then
    mkdir -p "$prefix"
    python3 bench/make_system_reg.py "$prefix/system.reg" --mib "$mib" --seed 5
    echo "$stamp_want" >"$prefix.stamp"
  fi
  best_rss=""
  best_wall=""
  answer=""
  for _ in $(seq "$runs"); do
    WINEPREFIX=$prefix LOCALAPPDATA=$out/localappdata VELMORA_NO_PCGW=1 \
      /usr/bin/time -v -o "$out/time.txt" "$engine" <"$request" >"$out/events.txt" || true
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time.txt")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$out/time.txt" |
      awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')
    if [ -z "$best_rss" ] || [ "$rss" -lt "$best_rss" ]; then best_rss=$rss; fi
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    answer=$(tail -1 "$out/events.txt" | python3 -c '
import json, sys
line = json.loads(sys.stdin.read())
if line["event"] == "result":
    print("%s, %s" % (line["data"].get("gpu"), line["data"].get("driver")))
else:
    print("error: " + line["message"])' 2>/dev/null || echo "no answer (the engine died)")
  done
  printf '%-14s %9.1f MiB %8s s  %s\n' "$mib MiB" "$(awk -v k="$best_rss" 'BEGIN { print k / 1024 }')" \
    "$best_wall" "$answer"
done
