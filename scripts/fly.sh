#!/usr/bin/env bash
# make fly: FlightGear on the c172p and the live panel fed by it, until
# Ctrl-C, which stops both (by the PIDs started here, never by name). The
# recorder's log, its CSV and plots land in out/fly/.
#
#   scripts/fly.sh [--in-air|--cold] [--port N] [--seconds N]
#
# --seconds N stops both after N seconds of the page being served (CI's smoke run).
set -euo pipefail
cd "$(dirname "$0")/.."
start=--in-air
port=${PORT:-8080}
seconds=
while [ $# -gt 0 ]; do
  case $1 in
    --in-air | --cold) start=$1 ;;
    --port) port=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    *) echo "fly.sh: unknown option '$1' (--in-air, --cold, --port N, --seconds N)" >&2; exit 2 ;;
  esac
  shift
done
pids=$(mktemp)
stop() {
  trap - INT TERM EXIT
  if [ -n "${serve:-}" ] && kill -INT "$serve" 2>/dev/null; then wait "$serve" 2>/dev/null || true; fi
  while read -r name pid; do kill "$pid" 2>/dev/null || true; done <"$pids"
  rm -f "$pids"
}
trap stop INT TERM EXIT
bash scripts/flightgear.sh "$pids" "$start"
echo "fly: FlightGear is starting ($(tr '\n' ' ' <"$pids")); the page comes up when it feeds"
dist/linux/panelhost serve --flightgear --fg-wait 180 --port "$port" -o out/fly --force &
serve=$!
if [ -n "$seconds" ]; then
  # Served for that long once FlightGear feeds (serve says so), then stopped.
  for _ in $(seq 1 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$serve" 2>/dev/null || break
    sleep 1
  done
  sleep "$seconds"
  stop
  exit 0
fi
wait "$serve" || true
