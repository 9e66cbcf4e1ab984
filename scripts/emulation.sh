#!/usr/bin/env bash
# Prints why 32-bit x86 programs run emulated on this machine (a qemu-i386
# entry enabled in binfmt_misc takes them over, whether or not the kernel could
# run them itself), and nothing when they run natively. Exit status 0 either way.
#
# Wine does not run under user-mode emulation, and timings taken there are not
# comparable: the Wine probe and `make bench` ask this script.
for entry in /proc/sys/fs/binfmt_misc/*; do
  [ -f "$entry" ] || continue
  case ${entry##*/} in register | status) continue ;; esac
  grep -qx enabled "$entry" 2>/dev/null || continue
  interpreter=$(sed -n 's/^interpreter //p' "$entry")
  case ${interpreter##*/} in
    qemu-i386*)
      echo "32-bit programs run under qemu-i386 user-mode emulation here (binfmt_misc entry ${entry##*/})"
      exit 0
      ;;
  esac
done
exit 0
