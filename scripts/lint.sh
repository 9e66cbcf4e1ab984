#!/usr/bin/env bash
# make lint: clang-format must leave every C++ source of the tree unchanged,
# and clang-tidy (the checks in .clang-tidy, every one an error) must find
# nothing in any of them. Each source is tidied with the flags of the build
# that compiles it: build/linux32 (modules, panelhost, tests, scenarios),
# build/art (the drawing program), build/bench (the benchmarks, configured
# here when missing); the two programs no CMake build compiles get their
# flags below. A source no build knows is an error, not a silent pass.
# panelhost's sources (host/) have two limits of their own: no function over
# 80 lines (host/.clang-tidy) and no file over 600 lines (checked here), so
# a file or function that grows several jobs is split by job.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
echo "lint: clang-format over ${#files[@]} files"
clang-format --dry-run -Werror "${files[@]}"

max_lines=600
too_long=0
while IFS= read -r f; do
  n=$(wc -l <"$f")
  if [ "$n" -gt $max_lines ]; then
    echo "lint: $f has $n lines, more than $max_lines: split it by job" >&2
    too_long=1
  fi
done < <(git ls-files 'host/*.cpp' 'host/*.h' 'host/*.S')

for db in build/linux32 build/art; do
  if [ ! -f "$db/compile_commands.json" ]; then
    echo "lint: $db/compile_commands.json is missing; run 'make linux' first" >&2
    exit 1
  fi
done
if [ ! -f build/bench/compile_commands.json ]; then
  cmake --preset bench >/dev/null
fi

# Programs built outside CMake: the libFuzzer target (scripts/fuzz.sh) and
# the click-sound generator (run on the build machine by sound/CMakeLists.txt);
# and the gauges built only through the gauge SDK's package (its tests build
# them from the archive): the templates panelhost new writes, whose @NAME@
# stands in strings and comments only, and the example.
module_flags="-m32 -std=c++20 -msse2 -mfpmath=sse -I."
declare -A own_flags=(
  [tests/fuzz/libfuzzer_target.cpp]="-m32 -std=c++20 -I. -DFUZZ_SCENARIO"
  [sound/make_click_wav.cpp]="-std=c++20 -I."
  [sdk/templates/needle/gauge.cpp]="$module_flags"
  [sdk/templates/readout/gauge.cpp]="$module_flags"
  [sdk/templates/switch/gauge.cpp]="$module_flags"
  [examples/fuel_quantity/fuel_quantity.cpp]="$module_flags"
)

# One line per source: the file and how to tidy it.
jobs_file=$(mktemp)
trap 'rm -f "$jobs_file"' EXIT
missing=0
for f in "${files[@]}"; do
  [[ $f == *.cpp ]] || continue
  if [ -n "${own_flags[$f]:-}" ]; then
    printf '%s\t-\t%s\n' "$f" "${own_flags[$f]}" >>"$jobs_file"
    continue
  fi
  found=""
  for db in build/linux32 build/art build/bench; do
    if grep -q "\"file\": \"$PWD/$f\"" "$db/compile_commands.json"; then
      found=$db
      break
    fi
  done
  if [ -z "$found" ]; then
    echo "lint: no build compiles $f; add it to a build or to own_flags in $0" >&2
    missing=1
    continue
  fi
  printf '%s\t%s\t\n' "$f" "$found" >>"$jobs_file"
done
[ $missing -eq 0 ] || exit 1

echo "lint: clang-tidy over $(wc -l <"$jobs_file") sources"
tidy_one() {
  local f=$1 db=$2 flags=$3 out
  if [ "$db" = "-" ]; then
    # shellcheck disable=SC2086
    out=$(clang-tidy --quiet "$f" -- $flags 2>&1) || {
      printf '%s\n' "$out" | grep -E '(warning|error):' >&2 || printf '%s\n' "$out" >&2
      return 1
    }
  else
    out=$(clang-tidy -p "$db" --quiet --extra-arg=-Wno-error "$f" 2>&1) || {
      printf '%s\n' "$out" | grep -E '(warning|error):' >&2 || printf '%s\n' "$out" >&2
      return 1
    }
  fi
}
export -f tidy_one
status=0
tr '\t' '\n' <"$jobs_file" | xargs -d '\n' -n 3 -P "$(nproc)" bash -c 'tidy_one "$@"' _ ||
  status=1
[ $too_long -eq 0 ] || status=1
if [ $status -eq 0 ]; then
  echo "lint: ok"
else
  echo "lint: clang-tidy or the file length check found problems (above)" >&2
fi
exit $status
