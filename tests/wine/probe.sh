#!/usr/bin/env bash
# Before the Wine tests: can Wine run a 32-bit Windows program here? Makes the
# tests' Wine prefix on the way. Writes "ok" or "skip: REASON" to the status
# file the tests read; exits 77 (ctest: skipped) when Wine cannot run, so every
# Wine test is then reported skipped with the reason instead of failing or
# hanging. Bounded: under a minute whatever Wine does.
#
#   probe.sh STATUS_FILE
set -uo pipefail
status_file=$1
here=$(cd "$(dirname "$0")" && pwd)
skip() {
  echo "skip: $1" >"$status_file"
  echo "Wine tests skipped: $1"
  exit 77
}
rm -f "$status_file"
command -v wine >/dev/null || skip "Wine is not installed (make test installs Debian's wine and wine32:i386)"
emulated=$(bash "$here/../../scripts/emulation.sh")
[ -z "$emulated" ] || skip "$emulated, and Wine does not run under user-mode emulation"
timeout -k 5 50 wineboot -i >/dev/null 2>&1
rc=$?
case $rc in
  0) ;;
  124 | 137) skip "Wine did not start a 32-bit program within 50 s (wineboot -i timed out)" ;;
  *) skip "Wine could not start a 32-bit program (wineboot -i exited with status $rc)" ;;
esac
echo ok >"$status_file"
echo "Wine runs 32-bit programs here"
