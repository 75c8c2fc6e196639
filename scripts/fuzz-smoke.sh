#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each over its seed corpus for a short
# while (FUZZ_SECONDS, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake --preset fuzz -DCORVANE_WERROR="$werror" >/dev/null
cmake --build --preset fuzz
seconds="${FUZZ_SECONDS:-20}"
for target in build-fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus/${name%_fuzz}"
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "== $name ($corpus, ${seconds}s)"
  "$target" "$work" "$corpus" -max_total_time="$seconds" -print_final_stats=0 >"$work.log" 2>&1 || {
    tail -50 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
