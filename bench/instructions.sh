#!/usr/bin/env bash
# Prints the instructions per entry that callgrind counts for `--jobs 1`
# wide-table runs on generated listings of many layouts and value mixes, a
# column per program:
#
#   bench/instructions.sh MAKE_LISTING PROGRAM [PROGRAM...]
#
# A program may be preceded by settings for its environment, in one word:
# "LISTING2OD_FAST_PATHS=off:/path/listing2od". Each figure is the count on
# a listing of ORIGINS x ORIGINS entries (default 400, from the environment)
# less that on one of 10 x 10, over the entries between them, so that
# starting and ending drop out. Needs valgrind.
set -euo pipefail
shopt -s inherit_errexit

make_listing=$1
shift
origins=${ORIGINS:-400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The layouts, as make_listing's words, and the names shown for them.
layouts=("" "narrow" "dest=5 tight value=12" "dest=7 value=9" "dest=8 value=10" "dest=6 value=12" "dest=8 value=12"
  "dest=4 value=9" "dest=3 value=6" "dest=3 value=24 trailing" "dest=10 value=13" "dest=10 value=20")
names=("%6d: %10s" "%5d: %9s" "%5d:%12s" "%7d: %9s" "%8d: %10s" "%6d: %12s" "%8d: %12s" "%4d: %9s" "%3d: %6s"
  "%3d: %24s + blank" "%10d: %13s" "%10d: %20s")
mixes=(simple rounding exponent signed)
# Listings that learn no layout or keep changing it.
others=("irregular" "alternating" "alternating values=rounding")
other_names=("irregular widths, simple" "layouts every 2 lines, simple" "layouts every 2 lines, rounding")

# Prints the instructions of a run of program $1 (with its settings) on listing $2.
count() {
  local settings=() program=$1
  if [[ $program == *:* ]]; then
    IFS=' ' read -r -a settings <<<"${program%%:*}"
    program=${program#*:}
  fi
  env "${settings[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" --quiet --jobs 1 "$2" \
    "$work/counted.csv" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# Prints a row: its name, then per program the instructions per entry on the listings that make_listing's words $2 give.
row() {
  local name=$1 words=$2 program many few
  # shellcheck disable=SC2086  # words, one or more or none
  "$make_listing" "$origins" "$origins" 1 $words >"$work/many.lst"
  # shellcheck disable=SC2086
  "$make_listing" 10 10 1 $words >"$work/few.lst"
  printf '%-36s' "$name"
  for program in "${programs[@]}"; do
    many=$(count "$program" "$work/many.lst")
    few=$(count "$program" "$work/few.lst")
    awk -v a="$many" -v b="$few" -v n="$((origins * origins - 100))" 'BEGIN {printf " %9.1f", (a - b) / n}'
  done
  printf '\n'
}

programs=("$@")
printf 'instructions per entry, --jobs 1, wide table, %d x %d listings, of:\n' "$origins" "$origins"
for i in "${!programs[@]}"; do printf '  (%d) %s\n' "$((i + 1))" "${programs[$i]}"; done
printf '%-36s' "layout, values"
for i in "${!programs[@]}"; do printf ' %9s' "($((i + 1)))"; done
printf '\n'
for i in "${!layouts[@]}"; do
  for mix in "${mixes[@]}"; do
    row "${names[$i]}, $mix" "${layouts[$i]} values=$mix"
  done
done
for i in "${!others[@]}"; do
  row "${other_names[$i]}" "${others[$i]}"
done
