#!/usr/bin/env bash
# Rastra_x32 against gerbv (the Debian package), same files and resolution, in one run:
#  1. speed and peak memory at 2400 DPI on the copper layers of the fixture boards: gerbv's PNG export
#     (`gerbv -x png -D 2400 -B 0 -b #FFFFFF -f #000000`) against processGerber writing its bitmap, each the
#     best of three runs under /usr/bin/time -v;
#  2. agreement at 1000 and 2400 DPI on every Gerber of the fixtures (boards and single-feature files), by
#     bench/rastra/rastra_compare with the comparison of the agreement test (tests/libs/rastra/GerbvCompare.h):
#     gerbv on exactly our pixel grid, the raw share of differing pixels and the share with no ink of the
#     other picture within one pixel (the measure of agreement), and gerbv's own picture aligned with ours
#     on the bounding box of the black pixels, each in per cent of the union of black pixels.
#  3. the operator's paths on the same layers, side by side with gerbv in the same loop: `qor-cli render
#     FILE --dpi 2400 -o OUT.png` (time and peak memory, best of three) and the import page from the file
#     chosen to the layer shown (bench_import, timed inside the program, best of three).
# Ends with the headline figures worst_speed_ratio (gerbv time / Rastra time, smallest over the files),
# worst_memory_ratio (Rastra peak / gerbv peak, largest over the files), and the medians over the files
# of gerbv against the paths: cli_render_vs_gerbv_time_median and cli_render_vs_gerbv_memory_median
# (gerbv time / qor-cli time, gerbv peak / qor-cli peak) and import_vs_gerbv_time_median (gerbv time /
# import time). qor-cli's start alone (`qor-cli --version`, best of three) is given as cli_start_s and
# cli_start_kB: the floor under the figures of small boards. The machine's load is printed before and
# after: figures taken on a busy machine mean little.
#
#   bash bench/rastra_vs_gerbv.sh [--speed-only] [--build-dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build/bench
SPEED_ONLY=0
while [ $# -gt 0 ]; do
  case "$1" in
    --speed-only) SPEED_ONLY=1 ;;
    --build-dir) BUILD=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
FIX=${QOR_FIXTURES_DIR:-$(bash "$ROOT/scripts/fetch-fixtures.sh")}/gerber
command -v gerbv >/dev/null || { echo "gerbv is not installed (scripts/setup-deps.sh installs it)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package 'time')" >&2; exit 1; }

# Release build of the two helpers in the benchmark's own folder.
if [ ! -x "$BUILD/bin/rastra_render" ] || [ ! -x "$BUILD/bin/rastra_compare" ] || [ "${REBUILD:-1}" = 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_BENCH=ON -DQOR_BUILD_TESTS=OFF \
        -DQOR_SANITIZE=OFF >/dev/null
  cmake --build "$BUILD" --target rastra_render rastra_compare qor-cli bench_import >/dev/null
fi
RENDER=$BUILD/bin/rastra_render
COMPARE=$BUILD/bin/rastra_compare
CLI=$BUILD/bin/qor-cli
IMPORT=$BUILD/bin/bench_import
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Layers of a board by type, from its manifest.json ("name", "format", "type" of every layer).
layers() { # board-folder format [type]
  python3 - "$1" "$2" "${3:-}" <<'EOF'
import json, sys, os
m = json.load(open(os.path.join(sys.argv[1], "manifest.json")))
for l in m["layers"]:
    if l.get("format") == sys.argv[2] and (not sys.argv[3] or l.get("type") == sys.argv[3]):
        print(os.path.join(sys.argv[1], l["name"]))
EOF
}

# Runs a command under /usr/bin/time -v; prints "<wall seconds> <peak kB>".
measure() {
  local log=$TMP/time.log start end
  start=$EPOCHREALTIME
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  local rss
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  awk -v s="$start" -v e="$end" -v r="$rss" 'BEGIN { printf "%.4f %d\n", e - s, r }'
}

best_of_three() { # command...
  local best_t="" best_m="" t m
  for _ in 1 2 3; do
    read -r t m < <(measure "$@")
    if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
  done
  echo "$best_t $best_m"
}

# Best of three of the import page's own figure (import_s) of bench_import.
import_time() { # file
  local best="" t
  for _ in 1 2 3; do
    t=$("$IMPORT" "$1" 2400 2>/dev/null | awk -F': ' '/^import_s:/ {print $2}')
    [ -n "$t" ] || { echo "bench_import failed on $1" >&2; return 1; }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "== speed and peak memory at 2400 DPI, copper layers (best of three runs each)"
printf '%-28s %8s %8s %7s %10s %10s %7s %8s %7s %10s %7s %8s %7s\n' layer gerbv_s rastra_s speed \
  gerbv_kB rastra_kB memory cli_s cli_x cli_kB cli_m import_s imp_x
worst_speed=""
worst_memory=""
: > "$TMP/cli_time"; : > "$TMP/cli_memory"; : > "$TMP/import_time"
for board in "$FIX"/boards/*/; do
  for f in $(layers "$board" gerber copper); do
    n=$(basename "$f")
    read -r gt gm < <(best_of_three gerbv -x png -D 2400 -B 0 -b '#FFFFFF' -f '#000000' -o "$TMP/g.png" "$f")
    read -r rt rm < <(best_of_three "$RENDER" gerber "$f" "$TMP/r.bmp" 2400)
    [ -s "$TMP/g.png" ] && [ -s "$TMP/r.bmp" ] || { echo "no picture for $n" >&2; exit 1; }
    read -r ct cm < <(best_of_three "$CLI" render "$f" --dpi 2400 -o "$TMP/c.png")
    [ -s "$TMP/c.png" ] || { echo "qor-cli render gave no picture for $n" >&2; exit 1; }
    rm -f "$TMP/c.png"
    it=$(import_time "$f")
    speed=$(awk -v g="$gt" -v r="$rt" 'BEGIN { printf "%.2f", g / r }')
    memory=$(awk -v g="$gm" -v r="$rm" 'BEGIN { printf "%.4f", r / g }')
    cx=$(awk -v g="$gt" -v c="$ct" 'BEGIN { printf "%.2f", g / c }')
    cmx=$(awk -v g="$gm" -v c="$cm" 'BEGIN { printf "%.2f", g / c }')
    ix=$(awk -v g="$gt" -v i="$it" 'BEGIN { printf "%.2f", g / i }')
    echo "$cx" >> "$TMP/cli_time"; echo "$cmx" >> "$TMP/cli_memory"; echo "$ix" >> "$TMP/import_time"
    printf '%-28s %8.3f %8.3f %7s %10d %10d %7s %8.3f %7s %10d %7s %8.3f %7s\n' "$n" "$gt" "$rt" "$speed" \
      "$gm" "$rm" "$memory" "$ct" "$cx" "$cm" "$cmx" "$it" "$ix"
    if [ -z "$worst_speed" ] || awk -v a="$speed" -v b="$worst_speed" 'BEGIN { exit !(a < b) }'; then
      worst_speed=$speed
    fi
    if [ -z "$worst_memory" ] || awk -v a="$memory" -v b="$worst_memory" 'BEGIN { exit !(a > b) }'; then
      worst_memory=$memory
    fi
  done
done

if [ "$SPEED_ONLY" = 0 ]; then
  for dpi in 1000 2400; do
    echo
    echo "== agreement with gerbv at $dpi DPI"
    "$COMPARE" "$FIX" "$dpi" || echo "(some files could not be compared: see above)"
  done
fi

read -r start_t start_m < <(best_of_three "$CLI" --version)

echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "worst_speed_ratio: $worst_speed"
echo "worst_memory_ratio: $worst_memory"
echo "cli_render_vs_gerbv_time_median: $(median < "$TMP/cli_time")"
echo "cli_render_vs_gerbv_memory_median: $(median < "$TMP/cli_memory")"
echo "import_vs_gerbv_time_median: $(median < "$TMP/import_time")"
echo "cli_start_s: $start_t"
echo "cli_start_kB: $start_m"
