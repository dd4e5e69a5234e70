#!/usr/bin/env bash
# Times the listings of a model run into one OMX skims file, side by side:
#
#   bench/model_run.sh [LISTINGS [ZONES [RUNS]]]
#
# The default, 24 listings of 3000 x 3000 entries (about 170 MB each), is
# written to a temporary folder and read once to warm the page cache. Then,
# RUNS times (default 3) and in turn: one `--output` run of all listings into
# a new file; the single-listing runs into a file each, one after another and
# side by side (`xargs -P`, one a processor); the single-listing runs that
# `--append` to one file in turn; the I/O floor (a `cat` of the listings and a
# `dd` of the file's size); an `--append --output` run that replaces every
# matrix of a file of them all, against the new file's run plus a `cp` of the
# old file. Each run writes new files. Each row shows the median wall time, its ratio to the `--output`
# run, and the bytes the run wrote to files (write_bytes, from /proc: what
# the page cache takes to write back).
set -euo pipefail
shopt -s inherit_errexit

root=$(cd "$(dirname "$0")/.." && pwd)
listings=${1:-24}
zones=${2:-3000}
runs=${3:-3}
build=${BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLISTING2OD_TESTS=OFF -DLISTING2OD_BENCH=ON >/dev/null
cmake --build "$build" --parallel >/dev/null
program=$build/listing2od

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/listings" "$work/separate"
for ((i = 1; i <= listings; ++i)); do
  "$build/make_listing" "$zones" "$zones" "$i" >"$work/listings/$(printf 'm%03d' "$i").lst"
done
names=("$work"/listings/*.lst)
cat "${names[@]}" >/dev/null
listing_bytes=$(cat "${names[@]}" | wc -c)

"$program" --quiet --format omx -o "$work/skims.omx" "${names[@]}" >/dev/null
file_mib=$((($(wc -c <"$work/skims.omx") + 1048575) / 1048576))
cp "$work/skims.omx" "$work/full.omx"

# Runs a row's function in a shell of its own; prints its wall time in
# nanoseconds and the bytes it and its children wrote. The disk is synced first.
measure() {
  sync
  bash -c 'start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N); echo "$((end - start)) $(sed -n "s/^write_bytes: //p" /proc/$$/io)"' \
    measure "$@"
}

# The rows, each a function that a shell of its own runs: the listings are
# those of the folder, in the order of their names.
together() { "$program" --quiet --format omx -o "$work/skims.omx" "$work"/listings/*.lst; }
in_turn() {
  for name in "$work"/listings/*.lst; do "$program" --quiet --format omx "$name" "$work/separate/$(basename "$name" .lst).omx"; done
}
side_by_side() {
  printf '%s\n' "$work"/listings/*.lst |
    xargs -P "$(nproc)" -I{} sh -c '"$0" --quiet --format omx "$1" "$2/$(basename "$1" .lst).omx"' "$program" {} "$work/separate"
}
appends() {
  rm -f "$work/appended.omx"
  for name in "$work"/listings/*.lst; do "$program" --quiet --format omx --append "$name" "$work/appended.omx"; done
}
io_floor() {
  cat "$work"/listings/*.lst >/dev/null
  dd if=/dev/zero of="$work/floor.omx" bs=1M count="$file_mib" 2>/dev/null
}
replace_all() {
  cp "$work/full.omx" "$work/replaced.omx"
  "$program" --quiet --format omx --append -o "$work/replaced.omx" "$work"/listings/*.lst 2>/dev/null
}
new_and_copy() {
  cp "$work/full.omx" "$work/copy.omx"
  "$program" --quiet --format omx -o "$work/skims.omx" "$work"/listings/*.lst
}

rows=(together in_turn side_by_side appends io_floor replace_all new_and_copy)
export program work file_mib
export -f "${rows[@]}"
declare -A times bytes
for ((run = 0; run < runs; ++run)); do
  for row in "${rows[@]}"; do
    # Each run writes new files: those of the run before go first, untimed.
    rm -f "$work"/separate/*.omx "$work"/{skims,appended,floor,replaced,copy}.omx
    read -r ns written < <(measure "$row")
    times[$row]+="$ns "
    bytes[$row]=$written
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
base=$(median "${times[together]}")
printf 'model run: %d listings of %d zones, %.1f GB; skims file %d MiB; CPU: %s\n' "$listings" "$zones" \
  "$(echo "$listing_bytes / 1000000000" | bc -l)" "$file_mib" "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)"
printf '%-44s %9s %8s %10s\n' "way" "wall (s)" "ratio" "GB written"
label() {
  case $1 in
    together) echo "one --output run, new file" ;;
    in_turn) echo "single-listing runs, a file each, in turn" ;;
    side_by_side) echo "single-listing runs, a file each, xargs -P" ;;
    appends) echo "single-listing --append runs in turn" ;;
    io_floor) echo "I/O floor (cat listings, dd file's size)" ;;
    replace_all) echo "--append --output replacing every matrix" ;;
    new_and_copy) echo "new file's run plus cp of the old file" ;;
  esac
}
for row in "${rows[@]}"; do
  ns=$(median "${times[$row]}")
  printf '%-44s %9.2f %8.2f %10.2f\n' "$(label "$row")" "$(echo "$ns / 1000000000" | bc -l)" "$(echo "$ns / $base" | bc -l)" \
    "$(echo "${bytes[$row]} / 1000000000" | bc -l)"
done
