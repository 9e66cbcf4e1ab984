#!/usr/bin/env bash
# make bench's real-FlightGear part: starts FlightGear (scripts/flightgear.sh,
# in the air, on ports of its own) and runs flightgear_bench --real against it,
# then stops it by its PIDs. Where FlightGear is not installed it says so and
# succeeds: the stand-in run has measured panelhost's part.
#
#   scripts/flightgear_bench.sh SUMMARY.md
set -uo pipefail
cd "$(dirname "$0")/.."
if [ ! -x /usr/games/fgfs ]; then
  echo "flightgear_bench: FlightGear is not installed (scripts/setup.sh fly): the real run is left out" |
    tee "$1"
  exit 0
fi
pids=$(mktemp)
trap 'while read -r _ pid; do kill "$pid" 2>/dev/null; done <"$pids"; rm -f "$pids"' EXIT
PANELHOST=build/bench/dist/panelhost bash scripts/flightgear.sh "$pids" --in-air --feed-port 5631 \
  --control-port 5632 || exit 1
build/bench/bench/flightgear_bench --real 5631 5632 --summary "$1"
