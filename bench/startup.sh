#!/usr/bin/env bash
# Start-up time of QOR: process start to main window shown (pages not on screen are built when first opened),
# offscreen, 10 runs.
# Builds a Release QOR in build/bench unless QOR_EXE names one. Ends with "startup_median_s: <value>".
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${QOR_EXE:-}
if [ -z "$exe" ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON >/dev/null
  cmake --build build/bench --target QOR >/dev/null
  exe=build/bench/bin/QOR
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export QT_QPA_PLATFORM=offscreen QOR_HOME="$home" XDG_DATA_HOME="$home/xdg" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
runs=()
for i in $(seq 1 10); do
  start=$(date +%s%3N)
  shown=$("$exe" --exit-after-show 2>/dev/null | sed -n 's/^shown_epoch_ms: //p')
  runs+=("$(awk -v a="$start" -v b="$shown" 'BEGIN { printf "%.3f", (b - a) / 1000 }')")
  echo "run $i: ${runs[-1]} s"
done
median=$(printf '%s\n' "${runs[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "startup_median_s: $median"
