#!/usr/bin/env bash
# make dist: the release builds (Windows modules, GaugeSound and panelhost.exe;
# panelhost for Linux), stripped and reproducible, packed into dist/release/.
# Runs from the checkout it lives in, so a copy elsewhere builds on its own
# (the reproducibility test does that). Needs the bitmaps (make art).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
bash scripts/configure.sh dist
cmake --build --preset dist -j "$jobs"
bash scripts/configure.sh dist-linux
cmake --build --preset dist-linux -j "$jobs"
python3 scripts/dist.py "$@"
