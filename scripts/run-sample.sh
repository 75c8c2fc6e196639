#!/usr/bin/env bash
# Installs, builds, then runs the engine on the bundled sample game folder and
# prints its event lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
for request in examples/*.json; do
  echo "== $request"
  ./build/corvane_ruza5_engine < "$request" || true
done
