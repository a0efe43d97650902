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
# Ends with the headline figures worst_speed_ratio (gerbv time / Rastra time, smallest over the files) and
# worst_memory_ratio (Rastra peak / gerbv peak, largest over the files).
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
  cmake --build "$BUILD" --target rastra_render rastra_compare >/dev/null
fi
RENDER=$BUILD/bin/rastra_render
COMPARE=$BUILD/bin/rastra_compare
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

echo "== speed and peak memory at 2400 DPI, copper layers (best of three runs each)"
printf '%-28s %10s %10s %8s %12s %12s %8s\n' layer gerbv_s rastra_s speed gerbv_kB rastra_kB memory
worst_speed=""
worst_memory=""
for board in "$FIX"/boards/*/; do
  for f in $(layers "$board" gerber copper); do
    n=$(basename "$f")
    read -r gt gm < <(best_of_three gerbv -x png -D 2400 -B 0 -b '#FFFFFF' -f '#000000' -o "$TMP/g.png" "$f")
    read -r rt rm < <(best_of_three "$RENDER" gerber "$f" "$TMP/r.bmp" 2400)
    [ -s "$TMP/g.png" ] && [ -s "$TMP/r.bmp" ] || { echo "no picture for $n" >&2; exit 1; }
    speed=$(awk -v g="$gt" -v r="$rt" 'BEGIN { printf "%.2f", g / r }')
    memory=$(awk -v g="$gm" -v r="$rm" 'BEGIN { printf "%.4f", r / g }')
    printf '%-28s %10.3f %10.3f %8s %12d %12d %8s\n' "$n" "$gt" "$rt" "$speed" "$gm" "$rm" "$memory"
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

echo
echo "worst_speed_ratio: $worst_speed"
echo "worst_memory_ratio: $worst_memory"
