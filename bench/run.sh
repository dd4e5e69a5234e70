#!/usr/bin/env bash
# Times listing2od against wc -l and cat on a generated listing.
#
#   bench/run.sh [ORIGINS [DESTINATIONS [RUNS]]]
#
# The default, 4000 x 4000 entries, is a listing of about 300 MB. It is
# written to a temporary folder, read once to warm the page cache, and each
# command is run RUNS times (default 5); the median wall time is shown.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
origins=${1:-4000}
destinations=${2:-$origins}
runs=${3:-5}
build=${BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLISTING2OD_TESTS=OFF -DLISTING2OD_BENCH=ON >/dev/null
cmake --build "$build" --parallel >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_listing" "$origins" "$destinations" >"$work/large.lst"
"$build/make_listing" 320 320 >"$work/small.lst"
cat "$work/large.lst" >/dev/null
bytes=$(wc -c <"$work/large.lst")

# Prints the median wall time of a command in seconds.
median() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$runs" '{a[NR] = $1} END {printf "%.3f", a[int((n + 1) / 2)] / 1e9}'
}

# Prints the peak resident memory of a command in KiB.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

wc_time=$(median wc -l "$work/large.lst")
cat_time=$(median sh -c 'cat "$1" >/dev/null' sh "$work/large.lst")
ours_time=$(median "$build/listing2od" "$work/large.lst" "$work/large.csv")

printf 'listing: %s entries, %d bytes; median of %d runs\n' "$((origins * destinations))" "$bytes" "$runs"
for row in "wc -l:$wc_time" "cat:$cat_time" "listing2od:$ours_time"; do
  name=${row%%:*}
  seconds=${row#*:}
  awk -v name="$name" -v s="$seconds" -v b="$bytes" \
    'BEGIN {printf "%-12s %8.3f s %10.1f MB/s\n", name, s, (s > 0 ? b / s / 1e6 : 0)}'
done
awk -v a="$ours_time" -v b="$wc_time" 'BEGIN {printf "listing2od / wc -l: %.1f\n", (b > 0 ? a / b : 0)}'
if [ -x /usr/bin/time ]; then
  printf 'peak RSS, small listing (%d bytes): %s KiB\n' "$(wc -c <"$work/small.lst")" \
    "$(peak "$build/listing2od" "$work/small.lst" "$work/small.csv")"
  printf 'peak RSS, large listing: %s KiB\n' "$(peak "$build/listing2od" "$work/large.lst" "$work/large.csv")"
fi
