#!/usr/bin/env bash
# Runs two builds of VESK on one fixed set of inputs and compares what they
# write: every product byte for byte, the terminal output and the logs line
# for line, with dates, timings and the run log's name set aside. A change
# of the code's inside (names, interfaces, where a routine lives) must leave
# this set unchanged.
#
#   tools/compare_builds.sh OLD_BUILD NEW_BUILD [WORKDIR]
#
# OLD_BUILD and NEW_BUILD are build directories (each with VESK and
# tools/vesk_make_testdata). Both runs read the inputs OLD_BUILD's test-data
# tool writes. WORKDIR (default: a new temporary directory) keeps both runs
# for a closer look. Prints one line per case and ends 0 when nothing
# differs, 1 when something does (the differences are printed).
#
# The set: the example (the demonstration's spectrum and command, with the
# example library); every galaxy the test-data tool writes, in each input
# format; spectra that are dropped or refused on their way (too few points,
# a constant flux, fluxes out of range, a missing file, an unusable base
# library, a negative base age); a list of galaxies run by four copies at
# once, whose tables are compared as sets of rows.
set -uo pipefail

if (($# < 2)); then
  sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
old_build="$(cd "$1" && pwd)" || exit 2
new_build="$(cd "$2" && pwd)" || exit 2
work="${3:-$(mktemp -d -t vesk_compare.XXXXXX)}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
for b in "$old_build" "$new_build"; do
  [[ -x "$b/VESK" && -x "$b/tools/vesk_make_testdata" ]] || {
    echo "compare_builds: $b has no VESK or tools/vesk_make_testdata" >&2
    exit 2
  }
done

data="$work/data"
rm -rf "$data"
"$old_build/tools/vesk_make_testdata" "$data" >/dev/null || exit 2
"$old_build/tools/vesk_make_testdata" --example "$data/example" >/dev/null 2>&1 ||
  mkdir -p "$data/example"

# The cases that are dropped or refused, made once for both runs.
bad="$data/bad"
mkdir -p "$bad"
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "%.1f 1.0 0.1\n", 3800 + 2 * i }' >"$bad/flat.txt"
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "%.1f %.3e %.3e\n", 3800 + 2 * i, 1e31 * (1 + 0.1 * sin(i)), 1e30 }' \
  >"$bad/huge.txt"
head -n 60 "$data/recovery/cal01_sn30.txt" | grep -v '^#' >"$bad/few_points.txt"
awk 'NR % 60 == 0' "$data/recovery/cal01_sn30.txt" | grep -v '^#' >"$bad/sparse.txt"
awk '!/^#/ { print $1, $2, 1e-9 * $2 }' "$data/recovery/cal01_sn30.txt" >"$bad/tiny_errors.txt"
: >"$bad/empty_base.txt"
awk 'NR == 1 { print; next } NR == 2 { $2 = -$2 } { print }' "$data/base/base_list.txt" |
  sed "s|^\([^ #]*\.txt\)|$data/base/\1|" >"$bad/negative_age_base.txt"

# One case: NAME, the directory to run in (made fresh), the arguments.
# The spectrum files it names are copied in, so products land beside them.
run_case() {
  local build="$1" dir="$2"
  shift 2
  mkdir -p "$dir"
  (
    cd "$dir" || exit 2
    "$build/VESK" "$@" >terminal.out 2>terminal.err
    echo "$?" >status
  )
}

galaxy_args=(-b "$data/base/base_list.txt" -u 1e-17 -z 0 30000 10 -e CALR)

run_all() {
  local build="$1" out="$2"
  rm -rf "$out"
  mkdir -p "$out"
  local jobs=() f name
  # The example, as scripts/example.sh runs it.
  mkdir -p "$out/example"
  (
    cd "$out/example" || exit 2
    demo="$(echo yes | "$build/VESK" -demo 2>&1)"
    printf '%s\n' "$demo" >demo.out
    command="$(printf '%s\n' "$demo" | grep -m1 '^\./VESK -i ')"
    args="${command#./VESK }"
    args="${args/-b BasesDir\/Base.BC03.S/-b $data/example/base/base_list.txt}"
    # shellcheck disable=SC2086
    "$build/VESK" $args >terminal.out 2>terminal.err
    echo "$?" >status
  ) &
  jobs+=($!)
  # Every galaxy, each in a directory of its own.
  for f in "$data"/spectra/*.txt "$data"/spectra/*.fits "$data"/recovery/*.txt "$data"/recovery/*.fits; do
    case "$f" in *.truth.txt | *.model.txt | */list_* | *_list.txt) continue ;; esac
    name="$(basename "$f")"
    mkdir -p "$out/one/$name"
    cp "$f" "$out/one/$name/"
    run_case "$build" "$out/one/$name" -i "$name" "${galaxy_args[@]}" &
    jobs+=($!)
    if ((${#jobs[@]} >= $(nproc))); then
      wait "${jobs[0]}"
      jobs=("${jobs[@]:1}")
    fi
  done
  wait
  # What is dropped or refused.
  local b
  for b in flat huge few_points sparse tiny_errors; do
    mkdir -p "$out/bad/$b"
    cp "$bad/$b.txt" "$out/bad/$b/"
    run_case "$build" "$out/bad/$b" -i "$b.txt" "${galaxy_args[@]}"
  done
  run_case "$build" "$out/bad/missing_file" -i no_such_spectrum.txt "${galaxy_args[@]}"
  mkdir -p "$out/bad/empty_base" "$out/bad/negative_age"
  cp "$data/recovery/cal01_sn30.txt" "$out/bad/empty_base/"
  run_case "$build" "$out/bad/empty_base" -i cal01_sn30.txt -b "$bad/empty_base.txt" -u 1e-17 -z 0 30000 10
  cp "$data/recovery/cal01_sn30.txt" "$out/bad/negative_age/"
  run_case "$build" "$out/bad/negative_age" -i cal01_sn30.txt -b "$bad/negative_age_base.txt" -u 1e-17 -z 0 30000 10
  # A list of galaxies, four copies at once.
  mkdir -p "$out/list"
  cp "$data"/recovery/cal0*_sn30.txt "$data/recovery/list_sn30.txt" "$out/list/"
  (
    cd "$out/list" || exit 2
    # The configurations first, so that the four copies find them.
    "$build/VESK" -help >/dev/null 2>&1
    for k in 1 2 3 4; do
      "$build/VESK" -l list_sn30.txt "${galaxy_args[@]}" >"terminal$k.out" 2>&1 &
    done
    wait
  )
}

# COMPARE_ONLY=1 compares the runs WORKDIR holds already.
if [[ "${COMPARE_ONLY:-0}" != 1 ]]; then
  echo "compare_builds: running $old_build"
  run_all "$old_build" "$work/old"
  echo "compare_builds: running $new_build"
  run_all "$new_build" "$work/new"
fi

# A file as it is compared: dates and timings blanked.
normalise() {
  local f="$1"
  case "$f" in
    *.fits)
      # 80-byte cards: the dates and the elapsed time of the run.
      LC_ALL=C perl -e '
        local $/; my $d = <>;
        for (my $k = 0; $k + 80 <= length $d; $k += 80) {
          my $c = substr($d, $k, 8);
          substr($d, $k, 80) = " " x 80 if $c =~ /^(DATE|ELAPSEDT)/;
        }
        print $d;' "$f"
      ;;
    *.eps) grep -av '^%%CreationDate' "$f" | LC_ALL=C sed -E 's/^\[\(Time\).*\[s\]\)\]TJ$/[time]/' ;;
    *)
      # Times in seconds, clock times and dates, and the run log's name.
      LC_ALL=C sed -E \
        -e 's/Elapsed time: *[0-9.]+/Elapsed time: T/' \
        -e '/\[idt_all, wdt_TotTime/c [times]' \
        -e 's/VESK_[0-9_.:-]+\.LOG/VESK_RUN.LOG/g' \
        -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}[ T_][0-9]{2}[:_][0-9]{2}[:_][0-9]{2}/DATE/g' \
        -e 's/[0-9]{4}\/[0-9]{2}\/[0-9]{2} -- [0-9]{2}:[0-9]{2}:[0-9]{2}(:[0-9]+)?/DATE/g' \
        -e 's/[0-9]{2}:[0-9]{2}:[0-9]{2}/TIME/g' \
        -e 's/(pid|process) [0-9]+/\1 N/g' \
        "$f"
      ;;
  esac
}

# The tables of a list run: sorted rows, the time column of the statistics
# table blanked.
table_rows() {
  local timed=0
  [[ "$1" == *SampleStatistics_* ]] && timed=1
  grep -v '^#' "$1" | awk -v timed="$timed" '{ if (timed) $2 = "T"; print }' | sort
}

differ=0
compare_dir() {
  local rel="$1" a b f
  a="$work/old/$rel"
  b="$work/new/$rel"
  local files
  files="$( (cd "$a" && find . -type f; cd "$b" && find . -type f) 2>/dev/null |
    sed -E 's/VESK_[0-9_.:-]+\.LOG/VESK_RUN.LOG/' | sort -u)"
  local bad_here=0
  while IFS= read -r f; do
    [[ -z "$f" ]] && continue
    local fa="$a/$f" fb="$b/$f"
    if [[ "$f" == *VESK_RUN.LOG ]]; then
      fa="$(ls "$a"/VESK_*.LOG 2>/dev/null | head -1)"
      fb="$(ls "$b"/VESK_*.LOG 2>/dev/null | head -1)"
    fi
    if [[ ! -f "$fa" || ! -f "$fb" ]]; then
      echo "  $rel/$f: only in one run"
      bad_here=1
      continue
    fi
    case "$f" in
      # Which copy took which spectrum varies from run to run: what the
      # copies said is not compared, their products and rows are.
      ./terminal[1-4].out | ./VESK_RUN.LOG) [[ "$rel" == list ]] && continue ;;
      *SampleStatistics_* | *SampleEmissionEL_*)
        if ! diff -q <(table_rows "$fa") <(table_rows "$fb") >/dev/null; then
          echo "  $rel/$f: rows differ"
          diff <(table_rows "$fa") <(table_rows "$fb") | head -5
          bad_here=1
        fi
        continue
        ;;
    esac
    if ! cmp -s <(normalise "$fa") <(normalise "$fb"); then
      echo "  $rel/$f differs"
      diff <(normalise "$fa") <(normalise "$fb") 2>/dev/null | head -6
      bad_here=1
    fi
  done <<<"$files"
  if ((bad_here)); then
    echo "DIFFERS  $rel"
    differ=1
  else
    echo "same     $rel"
  fi
}

compare_dir example
for d in "$work"/old/one/*/; do compare_dir "one/$(basename "$d")"; done
for d in "$work"/old/bad/*/; do compare_dir "bad/$(basename "$d")"; done
compare_dir list
echo "compare_builds: kept in $work"
exit "$differ"
