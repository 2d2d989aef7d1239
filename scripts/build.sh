#!/usr/bin/env bash
# Configures and builds Driftwall into a build folder: build.sh <folder> [cmake options...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"
shift
cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
# DRIFTWALL_JOBS limits the parallel jobs (several builds sharing one machine).
cmake --build "$dir" --parallel "${DRIFTWALL_JOBS:-$(nproc)}"
