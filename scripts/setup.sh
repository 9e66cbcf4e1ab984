#!/usr/bin/env bash
# Installs the Debian packages a make target needs, when any of them is
# missing, then makes sure this machine runs 32-bit x86 programs: natively when
# the kernel can, otherwise through qemu-i386 registered in binfmt_misc.
# Safe to run again: it does nothing when all is in place.
#
#   scripts/setup.sh [GROUP...]     GROUP: demo (default), test, live, lint, bench, fuzz, emulated, dist, fly
set -euo pipefail
cd "$(dirname "$0")/.."

# What `make demo` needs: the art program, the Linux 32-bit build, the plots
# and the animation. Everything else builds on it.
demo_pkgs=(
  cmake make ninja-build g++ pkg-config
  g++-multilib                 # the 32-bit Linux build (-m32)
  googletest                   # GoogleTest sources, built for -m32 by our tree
  libstb-dev                   # BMP decode, PNG encode, TrueType rasteriser
  libcli11-dev                 # panelhost's command line
  fonts-liberation             # Liberation Mono, metrically equal to Courier New
  libcairo2-dev libimagequant-dev   # art/: drawing and palette quantisation
  libimagequant-dev:i386       # panelhost bitmap: palettes for PNG files of many colours
  webp                         # img2webp: the animated picture of a scenario run
  gnuplot-nox                  # panelhost's flight-log plots (cairo PNG terminal)
  libboost-dev                 # panelhost serve's HTTP server: Boost.Beast and Asio, header-only
  zlib1g-dev:i386              # and the PNG frames it streams
)
test_pkgs=(
  lib32asan8 lib32ubsan1       # the sanitizer build (make test-asan)
  g++-mingw-w64-i686           # the 32-bit Windows build, and objdump for its checks
  libz-mingw-w64-dev           # zlib for panelhost.exe's live panel (its PNG frames)
  chromium                     # the report page test opens it headless
  wine wine32:i386             # runs the Windows build
  python3 unzip                # the release package (make test builds it) and its tests
)
# The live panel's browser tests: node runs Playwright (npm ci in tests/live,
# from the npm registry), which drives Debian's chromium.
live_pkgs=(nodejs chromium)
# FlightGear in the loop (make fly, and its live test in make test): the
# simulator (with its data, 1.8 GB to download) and a virtual display for a
# machine without one.
fly_pkgs=(flightgear xvfb)
lint_pkgs=(clang-format clang-tidy)
bench_pkgs=(libbenchmark-dev:i386)    # Google Benchmark for the 32-bit build
fuzz_pkgs=(clang libclang-rt-14-dev)  # libFuzzer for -m32
emulated_pkgs=(qemu-user)             # make test-emulated runs the suite through qemu-i386
dist_pkgs=(g++-mingw-w64-i686 libz-mingw-w64-dev python3)  # make dist: the Windows release build, the packer

[ $# -eq 0 ] && set -- demo
groups=$*
wanted=("${demo_pkgs[@]}")
for group in "$@"; do
  case $group in
    demo) ;;
    test) wanted+=("${test_pkgs[@]}" "${live_pkgs[@]}" "${fly_pkgs[@]}") ;;
    fly) wanted+=("${fly_pkgs[@]}") ;;
    live) wanted+=("${live_pkgs[@]}") ;;
    lint) wanted+=("${lint_pkgs[@]}") ;;
    bench) wanted+=("${bench_pkgs[@]}") ;;
    fuzz) wanted+=("${fuzz_pkgs[@]}") ;;
    emulated) wanted+=("${emulated_pkgs[@]}") ;;
    dist) wanted+=("${dist_pkgs[@]}") ;;
    *) echo "setup: unknown group '$group' (demo, test, live, lint, bench, fuzz, emulated, dist, fly)" >&2; exit 2 ;;
  esac
done

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: $1 needs root; run 'sudo scripts/setup.sh $groups' or do it by hand" >&2
    exit 1
  fi
}

apt_updated=
apt_install() {
  need_root "installing $*"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "$apt_updated" ]; then
    apt-get update -qq
    apt_updated=1
  fi
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_root "enabling the i386 architecture"
    dpkg --add-architecture i386
  fi
  apt_install "${missing[@]}"
fi

# --- the browser tests' npm packages -----------------------------------------
# Playwright, pinned by tests/live/package-lock.json, installed again when the
# lock file changed. Debian's nodejs comes without npm (a package of its own).
case " $groups " in
  *" test "* | *" live "*)
    command -v npm >/dev/null || apt_install npm
    if ! cmp -s tests/live/package-lock.json tests/live/node_modules/.panel-lock; then
      echo "setup: installing the browser tests' npm packages (tests/live: npm ci)"
      (cd tests/live && npm ci --no-audit --no-fund --loglevel=error >/dev/null &&
        cp package-lock.json node_modules/.panel-lock)
    fi
    ;;
esac

# --- 32-bit programs --------------------------------------------------------
# The modules, panelhost and the tests are 32-bit x86 programs. Some kernels
# run none (IA-32 emulation left out or switched off with ia32_emulation=0);
# there qemu-i386, registered in binfmt_misc with the fix-binary flag, runs
# them in every later process. Where they run natively binfmt is left alone.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'int main(void) { return 0; }\n' >"$probe_dir/probe.c"
gcc -m32 -o "$probe_dir/probe32" "$probe_dir/probe.c"
runs32() { "$probe_dir/probe32" 2>/dev/null; }
runs32 && exit 0

binfmt=/proc/sys/fs/binfmt_misc
why="this kernel does not run 32-bit x86 programs (no IA-32 emulation)"
need_root "$why; registering qemu-i386 for them"
command -v qemu-i386 >/dev/null || apt_install qemu-user
if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || {
    echo "setup: $why, and binfmt_misc cannot be mounted at $binfmt to run them through" \
      "qemu-i386 (a container without that right?): boot with ia32_emulation=1, or mount" \
      "binfmt_misc on the host and run this again" >&2
    exit 1
  }
fi
if [ -e "$binfmt/qemu-i386" ]; then
  echo 1 >"$binfmt/qemu-i386"
else
  # An i386 ELF executable or PIE (e_type 2 or 3, e_machine 3).
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$(command -v qemu-i386)"':F' \
    >"$binfmt/register"
fi
if ! runs32; then
  echo "setup: $why, and a 32-bit program still does not run with qemu-i386 registered in" \
    "$binfmt (see $binfmt/qemu-i386): boot with ia32_emulation=1" >&2
  exit 1
fi
echo "setup: $why, so qemu-i386 (Debian qemu-user) is now registered in binfmt_misc for" \
  "i386 programs: the 32-bit build and tests run emulated, slower, and Wine is skipped"
