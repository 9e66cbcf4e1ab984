#!/usr/bin/env bash
# make dist: the release builds (Windows modules, GaugeSound and panelhost.exe;
# panelhost for Linux), stripped and reproducible, packed into dist/release/.
# Runs from the checkout it lives in, so a copy elsewhere builds on its own
# (the reproducibility test does that). Needs the bitmaps (make art).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# One progress line on a terminal, only the compilers' messages otherwise.
quiet=()
[ -t 1 ] || quiet=(-- --quiet)
for preset in dist dist-linux; do
  echo "build: $preset"
  bash scripts/configure.sh "$preset"
  cmake --build --preset "$preset" -j "$jobs" "${quiet[@]}"
done
python3 scripts/dist.py "$@"
