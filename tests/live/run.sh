#!/usr/bin/env bash
# Runs the live panel's browser tests (live_test.mjs), or reports them skipped
# (exit 77, with the reason) where node, the npm packages (scripts/setup.sh
# test runs npm ci here) or chromium are missing.
#
# With panelhost.exe (the Windows build) the same tests run it under Wine, or
# are reported skipped where Wine cannot run (WINE_STATUS: the Wine probe's
# status file).
#
#   tests/live/run.sh PANELHOST MODULE_DIR TEST_MODULE_DIR SOURCE_DIR [WINE_STATUS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
chromium=${PANEL_CHROMIUM:-/usr/bin/chromium}
skip() { echo "SKIPPED: $*"; exit 77; }
command -v node >/dev/null || skip "node is not installed (Debian package nodejs; scripts/setup.sh test)"
[ -f "$here/node_modules/playwright-core/package.json" ] ||
  skip "playwright-core is not installed in tests/live (run: cd tests/live && npm ci)"
[ -x "$chromium" ] || skip "$chromium is missing (Debian package chromium)"
if [[ $1 == *.exe ]]; then
  status=$(cat "${5:-/nonexistent}" 2>/dev/null || echo "skip: the Wine probe did not run")
  [ "$status" = ok ] || skip "panelhost.exe cannot run here: ${status#skip: }"
  set -- "${@:1:4}"
fi
# Under qemu-i386 the gauges run some 15 times slower than a live page
# expects (the server's tests without a browser still run there).
if [ -n "${PANEL_EMULATOR:-}" ]; then skip "32-bit programs run emulated here ($PANEL_EMULATOR)"; fi
emulated=$(bash "$here/../../scripts/emulation.sh")
[ -z "$emulated" ] || skip "$emulated"
exec node "$here/live_test.mjs" "$@"
