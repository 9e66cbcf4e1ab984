#!/usr/bin/env bash
# make test-emulated: the Linux suite with every 32-bit program started
# through qemu-i386 explicitly (the test binary, and each panelhost or
# generator it starts, via PANEL_EMULATOR), then the default flight played
# headless the same way. This is how a machine whose kernel runs no 32-bit
# programs runs them, exercised here on any machine. Each test runs in a
# process of its own, as under ctest; the Wine tests are not part of it.
set -uo pipefail
cd "$(dirname "$0")/.."
qemu=$(command -v qemu-i386) || {
  echo "test-emulated: qemu-i386 is missing (Debian qemu-user; scripts/setup.sh emulated)" >&2
  exit 1
}
export PANEL_EMULATOR=$qemu
tests=build/linux32/tests/panel_tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The test names, as the binary lists them (suites flush left, tests indented).
"$qemu" "$tests" --gtest_list_tests | awk '
  /^[^ ]/ { suite = $1; next }
  /^  / { print suite $1 }' >"$work/names"
total=$(wc -l <"$work/names")
echo "test-emulated: $total tests through $qemu, $(nproc) at a time"
start=$(date +%s)

run_one() {
  local name=$1 log
  log="$2/$(printf '%s' "$name" | tr '/' '_').log"
  if timeout -k 10 900 "$PANEL_EMULATOR" "$3" --gtest_filter="$name" >"$log" 2>&1; then
    if grep -q '^\[  SKIPPED \]' "$log"; then echo "skipped $name"; else echo "passed $name"; fi
  else
    echo "failed $name"
  fi
}
export -f run_one
xargs -a "$work/names" -d '\n' -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$work" "$tests" \
  >"$work/results"

passed=$(grep -c '^passed ' "$work/results")
failed=$(grep -c '^failed ' "$work/results")
skipped=$(grep -c '^skipped ' "$work/results")
for name in $(sed -n 's/^failed //p' "$work/results"); do
  echo "---- $name"
  tail -n 40 "$work/$(printf '%s' "$name" | tr '/' '_').log"
done
echo "test-emulated: suite took $(($(date +%s) - start)) s"

flight_status=0
echo "test-emulated: the default flight, headless, through $qemu"
out=out/emulated
rm -rf "$out"
if "$qemu" dist/linux/panelhost run scenarios/default_flight.scn -o "$out" --headless \
  >"$work/flight.log" 2>&1 && [ -s "$out/data_log.txt" ]; then
  passed=$((passed + 1))
else
  cat "$work/flight.log"
  echo "test-emulated: the default flight failed or wrote no $out/data_log.txt" >&2
  failed=$((failed + 1))
  flight_status=1
fi
echo "test-emulated: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$flight_status" -eq 0 ]
