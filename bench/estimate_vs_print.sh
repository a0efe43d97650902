#!/usr/bin/env bash
# The job time that "qor-cli estimate" predicts against the machine time of "qor-cli print" on the
# emulator, for a fixture board (usbvil, rendered at 600 DPI as in the README, the calibration of
# examples/) generated at X1, X2, X4, D2 and D4. Builds a Release qor-cli in build/bench unless QOR_CLI
# names one. Prints estimate_error_percent per interpolation, then estimate_error_percent_max.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${QOR_CLI:-}
if [ -z "$cli" ]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON \
    -DQOR_FIXTURES_DIR="$(bash scripts/fetch-fixtures.sh)" >/dev/null
  cmake --build build/bench --target qor-cli >/dev/null
  cli=build/bench/bin/qor-cli
fi
cli=$(realpath "$cli")
board=${QOR_FIXTURES_DIR:-$(bash scripts/fetch-fixtures.sh)}/gerber/boards/usbvil
aix=$(realpath examples/usbvil-600dpi.aix)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QOR_HOME="$work/home"
mkdir -p "$QOR_HOME"
cd "$work"
"$cli" render "$board/pic18f14k50.gtl" --invert --transparency 1 "$board/pic18f14k50.txt" --dpi 600 -o calib.png
worst=0
for interp in X1 X2 X4 D2 D4; do
  "$cli" generate calib.png --markers "$aix" --interp "$interp" -o "print-$interp.png" >/dev/null
  predicted=$("$cli" estimate "print-$interp.png" --verbose 2>&1 >/dev/null | sed -n 's/^expected time \([0-9]*\) ms$/\1/p' || true)
  printed=$("$cli" print "print-$interp.png" --verbose 2>&1 | sed -n 's/^machine time \([0-9]*\) ms$/\1/p' || true)
  if [ -z "$predicted" ] || [ -z "$printed" ] || [ "$printed" -le 0 ]; then
    echo "the estimate or the print of $interp gave no time" >&2
    exit 1
  fi
  error=$(awk -v p="$predicted" -v a="$printed" 'BEGIN { d = p - a; if (d < 0) d = -d; printf "%.2f", d / a * 100 }')
  echo "estimate_error_percent[$interp]: $error (predicted $predicted ms, printed $printed ms)"
  worst=$(awk -v w="$worst" -v e="$error" 'BEGIN { print (e > w) ? e : w }')
done
echo "estimate_error_percent_max: $worst"
