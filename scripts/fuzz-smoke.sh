#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each over its seed corpus for a short
# while (FUZZ_SECONDS, default 20), as many at once as there are cores. The
# targets come from the optimised `fuzz` preset, or from the preset FUZZ_PRESET
# names (CI takes them from its `asan` build, which holds them too).
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
preset="${FUZZ_PRESET:-fuzz}"
cmake --preset "$preset" -DCORVANE_WERROR="$werror" >/dev/null
cmake --build --preset "$preset"
export FUZZ_SECONDS="${FUZZ_SECONDS:-20}"

# One target over its corpus; on a finding, its log's end and a failure.
run_target() {
  local target="$1" name corpus work
  name=$(basename "$target")
  corpus="fuzz/corpus/${name%_fuzz}"
  mkdir -p "$corpus"
  work=$(mktemp -d)
  if "$target" "$work" "$corpus" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 >"$work.log" 2>&1; then
    echo "== $name ($corpus, ${FUZZ_SECONDS}s): ok"
    rm -rf "$work" "$work.log"
  else
    echo "== $name ($corpus, ${FUZZ_SECONDS}s): FAILED"
    tail -50 "$work.log"
    rm -rf "$work" "$work.log"
    return 1
  fi
}
export -f run_target

targets=()
for target in "build-$preset"/fuzz/*_fuzz; do
  [ -x "$target" ] && targets+=("$target")
done
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_target "$1"' _ {}
