#!/usr/bin/env bash
# Installs what is needed, checks formatting, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all with CTest; then builds the fuzz targets with clang and
# libFuzzer (build/fuzz) and runs each a few seconds on its corpus, so that the fuzz build cannot rot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/check-format.sh
fixtures=$(bash scripts/fetch-fixtures.sh)
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
      -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DQOR_SANITIZE=ON -DQOR_BUILD_TESTS=ON \
      -DQOR_BUILD_BENCH=ON -DQOR_FIXTURES_DIR="$fixtures" >/dev/null  # benchmarks built, not run
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 900
bash scripts/fuzz.sh "${QOR_FUZZ_SECONDS:-5}"
bash scripts/test-package.sh
