#!/usr/bin/env bash
# make docs: redraws the README's pictures (docs/*.png) with panelhost from the
# code as it stands, and, when out/bench/summary.md exists (make bench writes
# it), puts it into the README as the benchmark figures.
#
#   scripts/docs.sh                 docs/ and the README
#   scripts/docs.sh --pictures DIR  only the pictures, into DIR (the test
#                                   compares them with docs/)
#
# The pictures: the panel in the turn through north and two plots of the
# recorded log, from a run of the default flight; the three period instruments
# drawn alone at the values their captions give. PANELHOST names the panelhost
# to use (default dist/linux/panelhost, next to the modules it loads), and
# PANEL_EMULATOR, when set, the program to start it through (make test-emulated).
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs
readme=1
if [ "${1:-}" = "--pictures" ]; then
  out=${2:?"usage: $0 [--pictures DIR]"}
  readme=0
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--pictures DIR]" >&2
  exit 2
fi
host=${PANELHOST:-dist/linux/panelhost}
modules=$(dirname "$host")
if [ ! -x "$host" ]; then
  echo "docs: $host is missing; run 'make linux' first" >&2
  exit 1
fi
panelhost() { ${PANEL_EMULATOR:+"$PANEL_EMULATOR"} "$host" "$@"; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The default flight without its animation, which no picture here needs.
grep -v '^animate ' scenarios/default_flight.scn >"$work/default_flight.scn"
panelhost run "$work/default_flight.scn" -q -o "$work/flight" >"$work/run.log" ||
  { cat "$work/run.log" >&2; exit 1; }
cp "$work/flight/05_turn_through_north.png" "$out/panel.png"
cp "$work/flight/log_altitude.png" "$out/plot_altitude.png"
cp "$work/flight/log_attitude.png" "$out/plot_attitude.png"
# A flight recorded on a real FlightGear (make fly: the c172p in the air off
# Honolulu, left to itself; its log is kept as docs/flightgear_flight.log).
panelhost log docs/flightgear_flight.log --plot "$out/flightgear_flight.png" >/dev/null

# The captions: altimeter at 3000 m (units variable 335 = 2: metres),
# tachometer at 100 % (16384), airspeed at 120 km/h (variable 61 in knots: 120 / 1.85).
panelhost render "$modules/vintage_altimeter.so" vintage_altimeter --set 335=2 --set 74=3000 \
  -o "$out/vintage_altimeter.png"
panelhost render "$modules/vintage_tachometer.so" vintage_tachometer --set 136=16384 \
  -o "$out/vintage_tachometer.png"
panelhost render "$modules/vintage_airspeed.so" vintage_airspeed --set 61=64.86486486486486 \
  -o "$out/vintage_airspeed.png"
echo "docs: pictures in $out/"

[ $readme -eq 1 ] || exit 0
summary=out/bench/summary.md
begin='<!-- make docs: out/bench/summary.md -->'
end='<!-- end of out/bench/summary.md -->'
if [ ! -f "$summary" ]; then
  echo "docs: $summary is missing, so the README's benchmark figures stay as they are" \
    "(make bench writes it)"
  exit 0
fi
if [ "$(grep -cxF -e "$begin" -e "$end" README.md)" -ne 2 ]; then
  echo "docs: README.md must hold the lines '$begin' and '$end' once each" >&2
  exit 1
fi
awk -v begin="$begin" -v end="$end" -v summary="$summary" '
  $0 == begin { print; while ((getline line < summary) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }
' README.md >"$work/README.md"
cp "$work/README.md" README.md
echo "docs: README.md benchmark figures from $summary"
