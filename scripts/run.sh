#!/usr/bin/env bash
# Installs what is needed, builds QOR and starts it connected to the emulated controller.
# Without a display it runs under Xvfb, saves a screenshot of the main window and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/release-build.sh QOR
exe=build/release/bin/QOR
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" --emulator "$@"
fi
shot="$PWD/build/release/qor-main-window.png"
xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" --emulator --start-video "Emulated camera" --screenshot "$shot" "$@"
echo "screenshot: $shot"
