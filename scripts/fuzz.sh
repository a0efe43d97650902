#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer,
# in build/fuzz: only the targets and what they link) and runs every target for SECONDS on its seed
# corpus: the corpus is replayed first, then mutated. New inputs go to build/fuzz/corpus/<target>,
# findings (crash-*, leak-*, timeout-*, oom-*) to build/fuzz/findings/<target>/. Prints one line per
# target with its runs and findings, then the totals; exits 1 when anything was found.
#
#   bash scripts/fuzz.sh [SECONDS] [--jobs N] [--only NAME]      (QOR_FUZZ_BUILD: another build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) seconds="$1"; shift ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a number" >&2; exit 2 ;; esac

build=${QOR_FUZZ_BUILD:-build/fuzz} # another folder keeps a second campaign apart
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DQOR_LIBFUZZER=ON -DQOR_SANITIZE=ON \
    -DQOR_BUILD_TESTS=ON -DQOR_FIXTURES_DIR="$(bash scripts/fetch-fixtures.sh)" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target qor_fuzzers >"$build/fuzz-build.log" 2>&1 || {
  tail -n 40 "$build/fuzz-build.log"; echo "fuzz build: FAILED"; exit 1; }

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:detect_odr_violation=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/corpus" "$build/findings" "$build/logs"

run_one() { # name seeds
  local name="$1" seeds="$2"
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  rm -f "$build/findings/$name"/* # each campaign reports its own findings
  "$build/bin/$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name/" "$build/corpus/$name" "$seeds" >"$build/logs/$name.log" 2>&1 || true
}

pids=()
names=()
while read -r name seeds; do
  [ -n "$name" ] || continue
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  names+=("$name")
  run_one "$name" "$seeds" &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
done <"$build/fuzz-targets.txt"
wait

total_runs=0
total_found=0
for name in "${names[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log" | tail -1)
  found=$(find "$build/findings/$name" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-28s runs %10s  findings %s\n' "$name" "${runs:-?}" "$found"
  [ -n "$runs" ] || { echo "  no run statistics: see $build/logs/$name.log"; tail -n 5 "$build/logs/$name.log"; found=$((found + 1)); }
  total_runs=$((total_runs + ${runs:-0}))
  total_found=$((total_found + found))
done
echo "fuzz_targets: ${#names[@]}"
echo "fuzz_seconds_each: $seconds"
echo "fuzz_runs_total: $total_runs"
echo "fuzz_findings: $total_found"
[ "$total_found" -eq 0 ]
