#!/usr/bin/env bash
# Starts FlightGear on the c172p feeding panelhost (the protocol file written
# from the mapping first), in a window when there is a display, otherwise
# under a virtual one (Xvfb) with its 3D drawing masked, which a machine
# without a GPU cannot keep up with. Prints "fgfs PID" and, when it started
# one, "xvfb PID"; the caller stops them by those PIDs.
#
#   scripts/flightgear.sh PIDFILE [--in-air|--cold] [--feed-port N] [--control-port N] [-- FGFS-OPTIONS]
#
# --cold starts cold and dark on the runway. The panel has no battery switch
# and no primer, so what a pilot's other hand does before cranking (battery
# master on, throttle cracked, four strokes of the primer) is sent to
# FlightGear's input of flightgear/prepare.xml (control port + 1) every 2 s for
# its first 90 s, past the aircraft's own start-up that resets them; "prepare
# PID" is that sender.
# Its network features (scenery download, real weather, multiplayer) are off;
# it talks to 127.0.0.1 only. FG_HOME (default build/flightgear-home) keeps
# its navigation cache between runs: the first start builds it (about 50 s).
set -euo pipefail
cd "$(dirname "$0")/.."
pidfile=$1
shift
start=--in-air
feed=5501
control=5502
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --in-air | --cold) start=$1 ;;
    --feed-port) feed=$2; shift ;;
    --control-port) control=$2; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "flightgear.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

fgfs=/usr/games/fgfs
fg_root=${FG_ROOT:-/usr/share/games/flightgear}
if [ ! -x "$fgfs" ]; then
  echo "flightgear.sh: FlightGear is not installed ($fgfs): scripts/setup.sh fly installs it" >&2
  exit 1
fi
"${PANELHOST:-dist/linux/panelhost}" serve scenarios/default_flight.scn --flightgear \
  --fg-map flightgear/c172p.map --fg-protocol "$fg_root" >/dev/null
cp flightgear/prepare.xml "$fg_root/Protocol/panelhost_prepare.xml"

export FG_HOME=${FG_HOME:-$PWD/build/flightgear-home}
mkdir -p "$FG_HOME"
# It aborts on a D-Bus assertion without a session bus unless told not to.
export DBUS_FATAL_WARNINGS=0
: >"$pidfile"
options=(--aircraft=c172p --airport=PHNL --timeofday=noon
  --disable-terrasync --disable-real-weather-fetch --disable-ai-traffic --disable-ai-models
  --disable-sound --disable-splash-screen --disable-clouds --disable-clouds3d
  --disable-random-objects --disable-random-vegetation --disable-random-buildings
  --fog-fastest --max-fps=20
  "--generic=socket,out,20,127.0.0.1,$feed,udp,panelhost"
  "--generic=socket,in,20,127.0.0.1,$control,udp,panelhost")
if [ "$start" = --in-air ]; then
  options+=(--in-air --altitude=3000 --vc=100)
else
  # Cold and dark on the runway: engine off, magnetos off, mixture cut off.
  options+=("--generic=socket,in,10,127.0.0.1,$((control + 1)),udp,panelhost_prepare")
fi
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >"$FG_HOME/xvfb.log" 2>&1 &
  echo "xvfb $!" >>"$pidfile"
  export DISPLAY=":$n"
  sleep 1
  options+=(--geometry=320x240 --prop:/sim/rendering/shaders/quality-level=0)
  for layer in terrain models aircraft clouds; do
    options+=("--prop:/sim/rendering/draw-mask/$layer=false")
  done
fi
"$fgfs" "${options[@]}" "${extra[@]}" >"$FG_HOME/fgfs.log" 2>&1 &
echo "fgfs $!" >>"$pidfile"
if [ "$start" = --cold ]; then
  (for _ in $(seq 45); do
    printf '1,0.2,4\n' >"/dev/udp/127.0.0.1/$((control + 1))" 2>/dev/null || true
    sleep 2
  done) &
  echo "prepare $!" >>"$pidfile"
fi
