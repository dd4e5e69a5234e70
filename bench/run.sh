#!/usr/bin/env bash
# Times listing2od on a generated listing, side by side with the floor for
# the same work: reading the listing and writing a file of the table's size.
#
#   bench/run.sh [ORIGINS [DESTINATIONS [RUNS]]]
#
# The default, 4000 x 4000 entries, is a listing of about 300 MB. It is
# written to a temporary folder and read once to warm the page cache. Then,
# RUNS times (default 5) and in turn, the floor, `listing2od --jobs 1` and
# listing2od with its default number of threads are run; the median wall
# time of each is shown, with MB/s and the ratio to the floor's median. The
# long table (`--format long`) gets the same rows, against a floor that
# writes a file of its size; OMX files (`--format omx`, uncompressed and at
# the default level, the listing read twice) are timed against the default
# wide run, single precision against them; adding an 11th matrix to a file of
# ten with --append, and replacing it, against a cp of that file and a new
# OMX file. The default run is also timed on 4 and on 2 processors
# (`taskset`), against the floor, and the peak memory of the OMX runs is
# shown for the large listing and for one of 20,000 zones. One core is
# also shown per entry: wall and user time of `--jobs 1` on the large
# listing and on one of another layout ("%5d: %9s"), and where valgrind is
# installed the instructions per entry that callgrind counts, also in a
# table of layouts and value mixes (bench/instructions.sh), beside other
# builds that COMPARE_WITH names: COMPARE_WITH="/old/listing2od
# LISTING2OD_FAST_PATHS=off:$PWD/build-bench/listing2od". Last, the
# listings of a model run into one OMX skims file (bench/model_run.sh).
# Each run replaces the file its command wrote the time before.
set -euo pipefail
# A command that fails inside $(...) fails the script too, rather than
# giving a time or a size for a run that did not do its work.
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/.." && pwd)
origins=${1:-4000}
destinations=${2:-$origins}
runs=${3:-5}
build=${BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLISTING2OD_TESTS=OFF -DLISTING2OD_BENCH=ON >/dev/null
cmake --build "$build" --parallel >/dev/null
program=$build/listing2od

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_listing" "$origins" "$destinations" >"$work/large.lst"
"$build/make_listing" 320 320 >"$work/small.lst"
"$build/make_listing" 1260 1260 >"$work/medium.lst"
"$build/make_listing" "$origins" "$destinations" 1 narrow >"$work/narrow.lst"
cat "$work/large.lst" "$work/narrow.lst" >/dev/null
bytes=$(wc -c <"$work/large.lst")
"$program" "$work/large.lst" "$work/large.csv" >/dev/null
table_mib=$((($(wc -c <"$work/large.csv") + 1048575) / 1048576))
"$program" --format long "$work/large.lst" "$work/long.csv" >/dev/null
long_mib=$((($(wc -c <"$work/long.csv") + 1048575) / 1048576))

# Reads the listing and writes a file of MIB MiB, as a conversion at best does.
floor() {
  cat "$work/large.lst" >/dev/null
  dd if=/dev/zero of="$work/floor.csv" bs=1M count="$1" 2>/dev/null
}

# Prints the wall time of a command in nanoseconds. The disk is synced first,
# so that no run waits for the writing back of an earlier run's table. A
# command that fails stops the script, with its status.
wall() {
  local start end status=0
  sync
  start=$(date +%s%N)
  "$@" >/dev/null || status=$?
  end=$(date +%s%N)
  if [ "$status" -ne 0 ]; then
    echo "failed, with status $status: $*" >&2
    exit "$status"
  fi
  echo $((end - start))
}

# A skims file of ten matrices of the large listing, for --append.
for i in 0 1 2 3 4 5 6 7 8 9; do
  if [ "$i" = 0 ]; then
    "$program" --format omx --name "m$i" "$work/large.lst" "$work/ten.omx" >/dev/null
  else
    "$program" --format omx --append --name "m$i" "$work/large.lst" "$work/ten.omx" >/dev/null
  fi
done

# Prints the user time of a command in nanoseconds, where /usr/bin/time is installed.
user() {
  local run status=0
  [ -x /usr/bin/time ] || { echo 0; return; }
  run=$(/usr/bin/time -f %U "$@" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "failed, with status $status: $*" >&2
    exit "$status"
  fi
  printf '%s\n' "$run" | tail -n 1 | awk '{printf "%d", $1 * 1e9}'
}

floor_times=() one_times=() one_user=() narrow_times=() narrow_user=() all_times=() long_floor_times=() long_one_times=() long_all_times=()
omx0_times=() omx1_times=() omx_one_times=() four_times=() two_times=() single_times=() append_times=() replace_times=() copy_times=()
pinned=$(command -v taskset || true)
for ((i = 0; i < runs; i++)); do
  floor_times+=("$(wall floor "$table_mib")")
  one_times+=("$(wall "$program" --jobs 1 "$work/large.lst" "$work/large.csv")")
  one_user+=("$(user "$program" --jobs 1 "$work/large.lst" "$work/large.csv")")
  narrow_times+=("$(wall "$program" --jobs 1 "$work/narrow.lst" "$work/narrow.csv")")
  narrow_user+=("$(user "$program" --jobs 1 "$work/narrow.lst" "$work/narrow.csv")")
  all_times+=("$(wall "$program" "$work/large.lst" "$work/large.csv")")
  long_floor_times+=("$(wall floor "$long_mib")")
  long_one_times+=("$(wall "$program" --jobs 1 --format long "$work/large.lst" "$work/long.csv")")
  long_all_times+=("$(wall "$program" --format long "$work/large.lst" "$work/long.csv")")
  # Each OMX run writes a new file, as replacing one flushes the old one's folder.
  rm -f "$work/large.omx" "$work/single.omx"
  omx0_times+=("$(wall "$program" --format omx --omx-level 0 "$work/large.lst" "$work/large.omx")")
  rm -f "$work/large.omx"
  omx1_times+=("$(wall "$program" --format omx "$work/large.lst" "$work/large.omx")")
  rm -f "$work/large.omx"
  omx_one_times+=("$(wall "$program" --jobs 1 --format omx "$work/large.lst" "$work/large.omx")")
  single_times+=("$(wall "$program" --format omx --omx-type float32 "$work/large.lst" "$work/single.omx")")
  copy_times+=("$(wall cp "$work/ten.omx" "$work/skims.omx")")
  append_times+=("$(wall "$program" --format omx --append --name added "$work/large.lst" "$work/skims.omx")")
  replace_times+=("$(wall "$program" --format omx --append --name added "$work/large.lst" "$work/skims.omx")")
  if [ -n "$pinned" ] && [ "$(nproc)" -ge 4 ]; then
    four_times+=("$(wall taskset -c 0-3 "$program" "$work/large.lst" "$work/large.csv")")
    two_times+=("$(wall taskset -c 0-1 "$program" "$work/large.lst" "$work/large.csv")")
  fi
done

# Prints the median of its arguments, in seconds.
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {printf "%.3f", a[int((NR + 1) / 2)] / 1e9}'; }
floor_time=$(median "${floor_times[@]}")
one_time=$(median "${one_times[@]}")
all_time=$(median "${all_times[@]}")
long_floor_time=$(median "${long_floor_times[@]}")
long_one_time=$(median "${long_one_times[@]}")
long_all_time=$(median "${long_all_times[@]}")
omx0_time=$(median "${omx0_times[@]}")
omx1_time=$(median "${omx1_times[@]}")

# Prints a row: its name, seconds, MB/s of the listing and the ratio to a
# yardstick, the floor unless a fourth argument names another.
row() {
  awk -v name="$1" -v s="$2" -v b="$bytes" -v f="$3" -v what="${4:-floor}" \
    'BEGIN {printf "%-40s %8.3f s %10.1f MB/s %7.2f x %s\n", name, s, (s > 0 ? b / s / 1e6 : 0), (f > 0 ? s / f : 0), what}'
}

printf 'listing: %s entries, %d bytes; wide table: %d MiB, long table: %d MiB; %d processors; median of %d runs\n' \
  "$((origins * destinations))" "$bytes" "$table_mib" "$long_mib" "$(nproc)" "$runs"
row "floor (cat, dd), wide table" "$floor_time" "$floor_time"
row "listing2od --jobs 1" "$one_time" "$floor_time"
row "listing2od" "$all_time" "$floor_time"
row "floor (cat, dd), long table" "$long_floor_time" "$long_floor_time"
row "listing2od --jobs 1 --format long" "$long_one_time" "$long_floor_time"
row "listing2od --format long" "$long_all_time" "$long_floor_time"
row "listing2od --format omx --omx-level 0" "$omx0_time" "$all_time" "listing2od"
row "listing2od --format omx" "$omx1_time" "$all_time" "listing2od"
row "listing2od --jobs 1 --format omx" "$(median "${omx_one_times[@]}")" "$one_time" "listing2od --jobs 1"
row "--format omx --omx-type float32" "$(median "${single_times[@]}")" "$omx1_time" "--format omx"
omx_bytes=$(wc -c <"$work/large.omx")
awk -v b="$omx_bytes" -v c="$((origins * destinations * 8))" \
  'BEGIN {printf "%-40s %8.1f MB, %.2f of the cells\n", "OMX file (level 1)", b / 1e6, b / c}'
copy_time=$(median "${copy_times[@]}")
copy_and_new=$(awk -v a="$copy_time" -v b="$omx1_time" 'BEGIN {printf "%.3f", a + b}')
row "cp of a file of 10 matrices" "$copy_time" "$copy_and_new" "cp + --format omx"
row "--append to it (an 11th matrix)" "$(median "${append_times[@]}")" "$copy_and_new" "cp + --format omx"
row "--append replacing a matrix" "$(median "${replace_times[@]}")" "$copy_and_new" "cp + --format omx"
if [ ${#four_times[@]} -gt 0 ]; then
  row "taskset -c 0-3 listing2od" "$(median "${four_times[@]}")" "$floor_time"
  row "taskset -c 0-1 listing2od" "$(median "${two_times[@]}")" "$floor_time"
fi
awk -v a="$one_time" -v b="$all_time" 'BEGIN {printf "default against --jobs 1: %.2f times as fast\n", (b > 0 ? a / b : 0)}'
# Prints what one core takes per entry of a listing: wall and user time of --jobs 1.
per_entry() {
  awk -v name="$1" -v s="$2" -v u="$3" -v b="$4" -v n="$((origins * destinations))" \
    'BEGIN {printf "one core (--jobs 1), %s: %.1f MB/s, %.1f ns per entry, %.1f ns of user time per entry\n", name, b / s / 1e6, s * 1e9 / n, u * 1e9 / n}'
}
per_entry "large listing" "$one_time" "$(median "${one_user[@]}")" "$bytes"
per_entry "listing of \"%5d: %9s\" entries" "$(median "${narrow_times[@]}")" "$(median "${narrow_user[@]}")" \
  "$(wc -c <"$work/narrow.lst")"
# Instructions per entry: a listing of 600 x 600 entries less one of 10 x 10,
# over the entries between them, so that starting and ending drop out.
if command -v valgrind >/dev/null; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" --quiet --jobs 1 "$1" "$work/counted.csv" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  for words in "" skip-zeros narrow; do
    # shellcheck disable=SC2086  # no words, or one
    "$build/make_listing" 600 600 1 $words >"$work/counted.lst"
    many=$(instructions "$work/counted.lst")
    entries=$("$program" --quiet --format long --diagonal "$work/counted.lst" - | tail -n +2 | wc -l)
    # shellcheck disable=SC2086
    "$build/make_listing" 10 10 1 $words >"$work/counted.lst"
    few=$(instructions "$work/counted.lst")
    few_entries=$("$program" --quiet --format long --diagonal "$work/counted.lst" - | tail -n +2 | wc -l)
    awk -v name="${words:-plain}" -v a="$many" -v b="$few" -v n="$entries" -v m="$few_entries" \
      'BEGIN {printf "instructions per entry, --jobs 1, 600 x 600 listing (%s): %.1f\n", name, (a - b) / (n - m)}'
  done
  # The same over layouts and value mixes, beside the programs that
  # COMPARE_WITH names (words, as bench/instructions.sh takes them).
  # shellcheck disable=SC2086  # none, one or more words
  "$root/bench/instructions.sh" "$build/make_listing" "$program" ${COMPARE_WITH:-}
fi

# Prints the median peak resident memory of three runs of a command, in KiB.
# A command that fails stops the script, with its status.
peak() {
  local run status
  for _ in 1 2 3; do
    status=0
    run=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null) || status=$?
    if [ "$status" -ne 0 ]; then
      printf '%s\n' "$run" >&2
      echo "failed, with status $status: $*" >&2
      exit "$status"
    fi
    printf '%s\n' "$run" | tail -n 1
  done | sort -n | sed -n 2p
}
if [ -x /usr/bin/time ]; then
  for listing in small medium large; do
    size=$(wc -c <"$work/$listing.lst")
    one_peak=$(peak "$program" --jobs 1 "$work/$listing.lst" "$work/$listing.csv")
    all_peak=$(peak "$program" "$work/$listing.lst" "$work/$listing.csv")
    printf 'peak RSS, %s listing (%d bytes): --jobs 1 %s KiB, default %s KiB\n' "$listing" "$size" "$one_peak" "$all_peak"
  done
  omx_listings=(large)
  # A listing of 20,000 zones too, beside a large listing only.
  if [ $((origins * destinations)) -ge 1000000 ]; then
    "$build/make_listing" 500 20000 >"$work/wide-zones.lst"
    omx_listings+=(wide-zones)
  fi
  for listing in "${omx_listings[@]}"; do
    zones=$([ "$listing" = large ] && echo "$destinations" || echo 20000)
    one_peak=$(peak "$program" --jobs 1 --format omx "$work/$listing.lst" "$work/$listing.omx")
    all_peak=$(peak "$program" --format omx "$work/$listing.lst" "$work/$listing.omx")
    printf 'peak RSS, OMX file of the %s listing (%s zones): --jobs 1 %s KiB, default %s KiB\n' "$listing" "$zones" \
      "$one_peak" "$all_peak"
  done
  # 20,000 blocks of two entries each over 20,000 zones: rows that take far
  # more room than the listing's bytes, uncompressed; beside a large listing only.
  if [ $((origins * destinations)) -ge 1000000 ]; then
    awk 'BEGIN {
      printf "MATRIX LISTING\n\n\n\n\n"
      for (o = 1; o <= 20000; o++) printf "Origin %7d\n%7d:%11.4f%7d:%11.4f\n\n", o, o % 20000 + 1, 1.5, (o * 7) % 20000 + 1, 2.25
    }' >"$work/sparse.lst"
    one_peak=$(peak "$program" --jobs 1 --format omx --omx-level 0 "$work/sparse.lst" "$work/sparse.omx")
    all_peak=$(peak "$program" --format omx --omx-level 0 "$work/sparse.lst" "$work/sparse.omx")
    printf 'peak RSS, OMX file of 20,000 blocks of two entries (20000 zones, --omx-level 0): --jobs 1 %s KiB, default %s KiB\n' \
      "$one_peak" "$all_peak"
    rm -f "$work/sparse.omx"
  fi
fi

# A model run's listings into one skims file (MODEL_LISTINGS of them, 24 by default).
"$root/bench/model_run.sh" "${MODEL_LISTINGS:-24}" 3000 "$runs"
