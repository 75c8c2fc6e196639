#!/usr/bin/env bash
# Peak resident memory of "diagnose" and "inspect" against the size of the
# logs and text files they read (bench/memory.py), on the engine in build/.
#
#   bash bench/memory.sh [--compare OTHER_ENGINE] [--sizes 6,50,200] [--runs N]
#
# Writes its game folder to the git-ignored bench/out/memory/ (about 200 MiB at
# a time). With --compare the same runs use a second binary (for instance one
# built from an earlier commit) and must print the same lines.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f build/build.ninja ]; then
  cmake --build build -j4 --target corvane_ruza5_engine >/dev/null
else
  bash scripts/build.sh
fi
exec python3 bench/memory.py --engine build/corvane_ruza5_engine "$@"
