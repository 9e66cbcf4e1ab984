#!/usr/bin/env bash
# After the Linux suite: one plain line when the Wine tests were skipped, so a
# green run does not hide that the Windows build was not run.
status_file=$1
[ -f "$status_file" ] || exit 0
status=$(cat "$status_file")
case $status in
  skip:*)
    echo "make test: the Windows build was built and checked statically (exports, imports," \
      "bitmaps, version resource) but not run: ${status#skip: }"
    ;;
esac
exit 0
