#!/usr/bin/env bash
# Installs the Debian packages, configures and builds the engine into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake --preset default -DCORVANE_WERROR="$werror" >/dev/null
cmake --build --preset default
