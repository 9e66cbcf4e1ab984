#!/usr/bin/env bash
# Configures a CMake preset without its chatter. A build folder made earlier by
# another generator (our presets used Unix Makefiles before Ninja) is
# configured anew instead of failing on the mismatch.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
dir=build/$preset
cache=$dir/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
  echo "configure: $dir was made by another generator; configuring it anew with Ninja"
  rm -rf "$cache" "$dir/CMakeFiles"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset "$preset" >"$log" 2>&1; then
  cat "$log" >&2
  echo "configure: cmake --preset $preset failed" >&2
  exit 1
fi
