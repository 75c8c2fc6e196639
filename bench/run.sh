#!/usr/bin/env bash
# Performance baseline of the engine on a generated Unreal-style game tree:
# the "executables" and "inspect" operations, the journal inventory against
# find, sha256sum and openssl over the same files, the install's backup stage
# and the restore of a rollback against hashing, copying and syncing the same
# files with the shell's tools, then the Google Benchmark cases.
#
#   bash bench/run.sh [--scale S] [--runs N] [--only SECTIONS] [--cold] [--also BUILD]
#
# --scale 0.1 gives a quick run (about 3,000 files, 120 MiB); the default tree
# (about 30,000 files, 1.2 GiB) is generated once into bench/out/ and reused.
# --only takes a comma-separated subset of: operations, inventory, backup,
# restore, gbench. Every figure is warm-cache (one warm-up run before the
# timed runs); --cold times the backup and restore a second time with the page
# cache dropped before each run (root only). --also BUILD times the backup and
# restore of another build folder too (for example one made from an earlier
# commit) in the same rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

scale=1
runs=5
sections="operations inventory backup restore gbench"
cold=false
also=""
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) sections=${2//,/ }; shift 2 ;;
    --cold) cold=true; shift ;;
    --also) also=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: bash bench/run.sh [--scale S] [--runs N] [--only SECTIONS] [--cold] [--also BUILD]" >&2; exit 2 ;;
  esac
done

# --- build -----------------------------------------------------------------
engine=$repo/build/corvane_ruza5_engine
inventory_bin=$repo/build/bench/bench_inventory
backup_bin=$repo/build/bench/bench_backup
restore_bin=$repo/build/bench/bench_restore
gbench_bin=$repo/build/bench/engine_bench
if [ -f build/build.ninja ]; then
  bash scripts/install-deps.sh >/dev/null || echo "bench: install-deps failed; going on with what is installed" >&2
  if ! cmake --build build -j4 --target corvane_ruza5_engine bench_inventory bench_backup bench_restore engine_bench >"$repo/build/bench-build.log" 2>&1; then
    cat "$repo/build/bench-build.log" >&2
    echo "bench: the build failed (is build/ configured with CORVANE_BENCH=OFF?)" >&2
    exit 1
  fi
else
  bash scripts/build.sh
fi
for bin in "$engine" "$inventory_bin" "$backup_bin" "$restore_bin" "$gbench_bin"; do
  if [ ! -x "$bin" ]; then
    echo "bench: $bin is missing (was build/ configured with CORVANE_BENCH=OFF?)" >&2
    exit 1
  fi
done

# --- the tree --------------------------------------------------------------
out=$repo/bench/out
mkdir -p "$out"
tree=$out/tree-scale$scale
stamp_want="$(sha256sum bench/make_game_tree.py | cut -d' ' -f1) scale=$scale seed=5"
if [ ! -d "$tree" ] || [ "$(cat "$tree.stamp" 2>/dev/null)" != "$stamp_want" ]; then
  echo "bench: generating $tree"
  rm -rf "$tree" "$tree.partial" "$tree.stamp"
  python3 bench/make_game_tree.py "$tree.partial" --scale "$scale" --seed 5
  mv "$tree.partial" "$tree"
  echo "$stamp_want" >"$tree.stamp"
fi
game=$tree/Game/Binaries/Win64
shipping=$game/Game-Win64-Shipping.exe

# A world of its own: empty registry, own per-user data, nothing from outside.
mkdir -p "$out/wineprefix" "$out/localappdata"
export WINEPREFIX=$out/wineprefix LOCALAPPDATA=$out/localappdata VELMORA_NO_PCGW=1 VELMORA_SKIP_GPU_CHECK=1
unset VELMORA_ENDPOINTS VELMORA_API VELMORA_MODE GITHUB_TOKEN || true

request() {  # operation target file
  python3 -c 'import json,sys; print(json.dumps({"operation": sys.argv[1], "target": sys.argv[2]}))' \
    "$1" "$2" >"$3"
}
request executables "$tree" "$out/executables.json"
request inspect "$shipping" "$out/inspect.json"

# --- timing ----------------------------------------------------------------
# measure NAME COMMAND [PREPARE]: mean milliseconds into mean_of[NAME], printed
# with its spread. PREPARE runs untimed before every run, the warm-up included.
declare -A mean_of
# BENCH_TIMER=loop forces the fallback even where hyperfine is installed.
use_hyperfine=false
if [ "${BENCH_TIMER:-}" != loop ] && command -v hyperfine >/dev/null; then use_hyperfine=true; fi
if $use_hyperfine; then
  timer="hyperfine $(hyperfine --version | cut -d' ' -f2), at least $runs runs and 3 s after 1 warm-up"
else
  # The start of the shell that runs each command is measured and taken off.
  shell_us=0
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    t0=$(date +%s%N); bash -c true; t1=$(date +%s%N)
    shell_us=$(( shell_us + (t1 - t0) / 10000 ))
  done
  timer="date +%s%N loop, $runs runs after 1 warm-up, shell start ($shell_us us) taken off"
fi
measure() {
  local name=$1 cmd=$2 prepare=${3:-}
  if $use_hyperfine; then
    local prepare_args=()
    if [ -n "$prepare" ]; then prepare_args=(--prepare "$prepare"); fi
    # Its notes on sub-5 ms commands go to the log; failures are shown.
    if ! hyperfine --warmup 1 --min-runs "$runs" --style none --export-json "$out/last.json" \
        "${prepare_args[@]}" "$cmd" >/dev/null 2>"$out/hyperfine.log"; then
      cat "$out/hyperfine.log" >&2
      exit 1
    fi
    read -r mean sd low < <(python3 -c '
import json,sys
r = json.load(open(sys.argv[1]))["results"][0]
print("%.1f %.1f %.1f" % (r["mean"] * 1e3, (r["stddev"] or 0) * 1e3, r["min"] * 1e3))' "$out/last.json")
  else
    if [ -n "$prepare" ]; then bash -c "$prepare"; fi
    bash -c "$cmd" >/dev/null
    local samples=()
    for _ in $(seq "$runs"); do
      local t0 t1
      if [ -n "$prepare" ]; then bash -c "$prepare"; fi
      t0=$(date +%s%N)
      bash -c "$cmd" >/dev/null
      t1=$(date +%s%N)
      samples+=($(( (t1 - t0) / 1000 - shell_us )))
    done
    read -r mean sd low < <(printf '%s\n' "${samples[@]}" | awk '
      { s += $1; q += $1 * $1; if (NR == 1 || $1 < m) m = $1 }
      END { a = s / NR; v = q / NR - a * a; if (v < 0) v = 0;
            printf "%.1f %.1f %.1f\n", a / 1000, sqrt(v) / 1000, m / 1000 }')
  fi
  mean_of[$name]=$mean
  printf '  %-34s %10.1f ms  ± %7.1f  (min %.1f)\n' "$name" "$mean" "$sd" "$low"
}
ratio() { awk -v a="${mean_of[$1]}" -v b="${mean_of[$2]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The files the inventory hashes: tracked names at the top of the game folder
# and everything inside its tracked folders (any other folder at the top, the
# rollback folder included, is pruned). tracked_find_at ROOT prints that find
# command with paths starting at ROOT.
tracked_find_at() {
  local root=$1
  echo "find '$root' -mindepth 1 \
  \( -type d -path '$root/*' ! -path '$root/*/*' \
     ! \( -iname reshade-shaders -o -iname licenses -o -iname reframework -o -iname host64 \) -prune \) \
  -o \( -type f \( -path '$root/*/*' -o -iname '*.dll' -o -iname '*.ini' -o -iname '*.cfg' -o -iname '*.conf' \
     -o -iname '*.addon64' -o -iname '*.addon32' -o -iname '*.velmora' -o -iname '*.original' \
     -o -iname '.velmora*' \) -print0 \)"
}
tracked_find=$(tracked_find_at "$game")

# --- report ----------------------------------------------------------------
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //' || echo unknown)
tree_files=$(find "$tree" -type f | wc -l)
tree_mib=$(du -sm "$tree" | cut -f1)
tracked_files=$(eval "$tracked_find" | tr -cd '\0' | wc -c)
tracked_mib=$(eval "$tracked_find" | xargs -0 du -cm | tail -1 | cut -f1)
echo
echo "machine: $(nproc) cores, $cpu"
echo "cache:   warm (one warm-up run precedes the timed runs)$($cold && echo '; backup and restore also cold')"
echo "timer:   $timer; backup and restore in interleaved rounds ($runs after 1 warm-up), date +%s%N"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the start"
echo "tree:    $tree ($tree_files files, $tree_mib MiB; scale $scale, seed 5)"
echo "game:    Game/Binaries/Win64 ($tracked_files tracked files, $tracked_mib MiB)"
echo

if [[ " $sections " == *" operations "* ]]; then
echo "operations (process start to exit):"
first=$("$engine" <"$out/executables.json" | tail -1)
echo "  executables answers: $(python3 -c 'import json,sys; d=json.loads(sys.argv[1]); print(d["data"]["executables"][0] if d["event"]=="result" else d["message"])' "$first")"
measure "executables (tree)" "'$engine' < '$out/executables.json'"
# The scan is bounded (4 levels, engine and content folders skipped): a walk
# of the whole tree shows what that saves.
measure "find <tree> -type f | wc -l" "find '$tree' -type f | wc -l"
echo "  ratio executables / whole-tree find: $(ratio 'executables (tree)' 'find <tree> -type f | wc -l')"
inspect_last=$("$engine" <"$out/inspect.json" | tail -1 || true)
if grep -q '"event":"result"' <<<"$inspect_last"; then
  measure "inspect (shipping exe)" "'$engine' < '$out/inspect.json'"
else
  echo "  inspect (shipping exe)             failed: $inspect_last"
fi
echo

fi

if [[ " $sections " == *" inventory "* ]]; then
echo "journal inventory of the game folder against its baselines:"
engine_count=$("$inventory_bin" "$game" | cut -d' ' -f2)
echo "  files: inventory $engine_count, find over the same selection $tracked_files"
measure "inventory_game_folder" "'$inventory_bin' '$game'"
measure "find <game> -type f | wc -l" "find '$game' -type f | wc -l"
measure "find (tracked) | xargs sha256sum" "$tracked_find | xargs -0 sha256sum"
# The engine hashes with OpenSSL; the same library from the command line
# separates the walk from the hash implementation.
measure "find (tracked) | xargs openssl" "$tracked_find | xargs -0 openssl dgst -sha256"
echo "  ratio inventory / find walk:        $(ratio inventory_game_folder 'find <game> -type f | wc -l')"
echo "  ratio inventory / sha256sum:        $(ratio inventory_game_folder 'find (tracked) | xargs sha256sum')"
echo "  ratio inventory / openssl dgst:     $(ratio inventory_game_folder 'find (tracked) | xargs openssl')"
echo
fi

# --- backup and restore: disk-bound, timed in interleaved rounds -------------
# rounds NAME CMD PREPARE [NAME CMD PREPARE ...]: one warm-up round, then
# $runs rounds; each round runs every command once, in turn, PREPARE untimed
# just before it. Alternating keeps a drift in the machine's load (other
# builds, the disk's own background writes) from falling on one side only.
# Fills mean_of, median_of and, per round, the times for round_ratio.
declare -A median_of times_of
rounds() {
  local -a names=() cmds=() preps=()
  while [ $# -gt 0 ]; do names+=("$1"); cmds+=("$2"); preps+=("$3"); shift 3; done
  local r i t0 t1
  for i in "${!names[@]}"; do times_of[${names[$i]}]=""; done
  for r in $(seq 0 "$runs"); do
    for i in "${!names[@]}"; do
      bash -c "${preps[$i]}" >/dev/null
      t0=$(date +%s%N)
      if ! bash -c "${cmds[$i]}" >/dev/null; then
        echo "bench: failed: ${cmds[$i]}" >&2
        exit 1
      fi
      t1=$(date +%s%N)
      # Round 0 is the warm-up.
      if [ "$r" -gt 0 ]; then times_of[${names[$i]}]+="$(( (t1 - t0) / 1000 )) "; fi
    done
  done
  for i in "${!names[@]}"; do
    local name=${names[$i]}
    read -r mean sd median low < <(tr ' ' '\n' <<<"${times_of[$name]}" | grep . | sort -n | awk '
      { v[NR] = $1; s += $1; q += $1 * $1 }
      END { a = s / NR; d = q / NR - a * a; if (d < 0) d = 0;
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
            printf "%.1f %.1f %.1f %.1f\n", a / 1000, sqrt(d) / 1000, m / 1000, v[1] / 1000 }')
    mean_of[$name]=$mean
    median_of[$name]=$median
    printf '  %-38s %9.1f ms  ± %7.1f  (median %.1f, min %.1f)\n' "$name" "$mean" "$sd" "$median" "$low"
  done
}
# round_ratio A B: the median over rounds of A's time over B's in the same
# round, then the ratio of the two medians.
round_ratio() {
  local per
  per=$(paste <(tr ' ' '\n' <<<"${times_of[$1]}" | grep .) <(tr ' ' '\n' <<<"${times_of[$2]}" | grep .) |
    awk '{ print $1 / $2 }' | sort -g | awk '{ v[NR] = $1 } END {
      printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  printf '%s (ratio of medians %s)' "$per" \
    "$(awk -v a="${median_of[$1]}" -v b="${median_of[$2]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}

# With --cold every timed run starts with the page cache dropped (root only).
cache_modes=(warm)
if $cold; then
  if (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    cache_modes+=(cold)
  else
    echo "bench: --cold needs root and a writable /proc/sys/vm/drop_caches; warm cache only" >&2
  fi
fi
drop_caches="sync && echo 3 > /proc/sys/vm/drop_caches"
with_cache() {  # MODE PREPARE: the prepare command for that cache mode
  if [ "$1" = cold ]; then echo "${2:+$2 && }$drop_caches"; else echo "${2:-true}"; fi
}

if [[ " $sections " == *" backup "* ]]; then
echo "install backup stage (inventory, copies into the rollback folder, journal) against its baselines:"
# Each run starts without a rollback folder: the backup refuses to write into
# one, and the baselines copy into the same place. The removal is not timed.
rollback=$game/.corvane-ruza5-rollback
no_rollback="rm -rf '$rollback' && sync"
trap 'rm -rf "$rollback"' EXIT
bash -c "$no_rollback"
backup_count=$("$backup_bin" "$game" | cut -d' ' -f2)
copied_count=$(find "$rollback/original" -type f | wc -l)
bash -c "$no_rollback"
echo "  files: backup $backup_count (copies $copied_count), find over the same selection $tracked_files"
# The same files hashed (coreutils, then OpenSSL, the engine's library),
# copied by cp under the same relative paths, and each copy synced: the
# engine flushes every copy to disk.
list=$out/backup-files.list
(cd "$game" && eval "$(tracked_find_at .)" >"$list")
copy_files="cd '$game' && mkdir -p '$rollback/original' && xargs -0 cp --parents -t '$rollback/original' <'$list' \
  && cd '$rollback/original' && xargs -0 sync <'$list'"
for mode in "${cache_modes[@]}"; do
  echo " $mode cache:"
  contenders=("back_up_game_folder ($mode)" "'$backup_bin' '$game'" "$(with_cache "$mode" "$no_rollback")")
  if [ -n "$also" ]; then
    contenders+=("back_up_game_folder, other build ($mode)" "'$also/bench/bench_backup' '$game'"
      "$(with_cache "$mode" "$no_rollback")")
  fi
  contenders+=("sha256sum + cp + sync ($mode)" "cd '$game' && xargs -0 sha256sum <'$list' >/dev/null && $copy_files"
    "$(with_cache "$mode" "$no_rollback")")
  contenders+=("openssl dgst + cp + sync ($mode)"
    "cd '$game' && xargs -0 openssl dgst -sha256 <'$list' >/dev/null && $copy_files"
    "$(with_cache "$mode" "$no_rollback")")
  rounds "${contenders[@]}"
  echo "  ratio backup / sha256sum + cp + sync:    $(round_ratio "back_up_game_folder ($mode)" "sha256sum + cp + sync ($mode)")"
  echo "  ratio backup / openssl dgst + cp + sync: $(round_ratio "back_up_game_folder ($mode)" "openssl dgst + cp + sync ($mode)")"
  if [ -n "$also" ]; then
    echo "  ratio other build / openssl dgst + cp + sync: $(round_ratio "back_up_game_folder, other build ($mode)" "openssl dgst + cp + sync ($mode)")"
  fi
done
bash -c "$no_rollback"
echo
fi

if [[ " $sections " == *" restore "* ]]; then
echo "restore of a rollback in which setup changed every tracked file, against its baselines:"
# A copy of the game folder, backed up and changed by bench_restore setup;
# before each timed run, bench_restore rearm puts the rollback folder and
# setup's files back (untimed). The baselines hash the rollback copies and
# copy them over the game's files, as a restore by hand would, then sync them.
restore_game=$out/restore-game
rm -rf "$restore_game"
cp -a "$game" "$restore_game"
rm -rf "$restore_game/.corvane-ruza5-rollback"
trap 'rm -rf "${rollback:-}" "$restore_game"' EXIT
"$restore_bin" setup "$restore_game"
restore_copies=$restore_game/.corvane-ruza5-rollback/original
restore_list=$out/restore-files.list
(cd "$restore_copies" && find . -type f -print0 >"$restore_list")
restore_files=$(tr -cd '\0' <"$restore_list" | wc -c)
restore_mib=$(cd "$restore_copies" && xargs -0 du -cm <"$restore_list" | tail -1 | cut -f1)
echo "  files: $restore_files changed by setup, $restore_mib MiB of rollback copies"
rearm="'$restore_bin' rearm '$restore_game'"
copy_back="xargs -0 cp --parents -t '$restore_game' <'$restore_list' && cd '$restore_game' && xargs -0 sync <'$restore_list'"
for mode in "${cache_modes[@]}"; do
  echo " $mode cache:"
  contenders=("restore_from_rollback ($mode)" "'$restore_bin' run '$restore_game'" "$(with_cache "$mode" "$rearm")")
  if [ -n "$also" ]; then
    contenders+=("restore_from_rollback, other build ($mode)" "'$also/bench/bench_restore' run '$restore_game'"
      "$(with_cache "$mode" "$rearm")")
  fi
  contenders+=("sha256sum + cp + sync ($mode)"
    "cd '$restore_copies' && xargs -0 sha256sum <'$restore_list' >/dev/null && $copy_back"
    "$(with_cache "$mode" "$rearm")")
  contenders+=("openssl dgst + cp + sync ($mode)"
    "cd '$restore_copies' && xargs -0 openssl dgst -sha256 <'$restore_list' >/dev/null && $copy_back"
    "$(with_cache "$mode" "$rearm")")
  rounds "${contenders[@]}"
  echo "  ratio restore / sha256sum + cp + sync:    $(round_ratio "restore_from_rollback ($mode)" "sha256sum + cp + sync ($mode)")"
  echo "  ratio restore / openssl dgst + cp + sync: $(round_ratio "restore_from_rollback ($mode)" "openssl dgst + cp + sync ($mode)")"
  if [ -n "$also" ]; then
    echo "  ratio other build / openssl dgst + cp + sync: $(round_ratio "restore_from_rollback, other build ($mode)" "openssl dgst + cp + sync ($mode)")"
  fi
done
rm -rf "$restore_game"
echo
fi

if [[ " $sections " == *" gbench "* ]]; then
echo "Google Benchmark cases:"
"$gbench_bin" --benchmark_out="$out/engine_bench.json" --benchmark_out_format=json "$game" 2>&1 |
  sed -n '/^Benchmark/,$p'
fi

echo
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the end"
