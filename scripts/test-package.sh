#!/usr/bin/env bash
# The release half of the test command (scripts/test.sh): builds the Debian package and checks it
# with lintian (scripts/package.sh), unpacks it into a scratch root and starts every program there as
# an installed one (no display, nothing from the build tree), then runs the README's snippets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/package.sh
deb=$(ls build/package/qor_*.deb)

# The installed QOR needs no X server: Xvfb serves run.sh and the README's screenshot only.
relations=$(dpkg-deb --field "$deb" Depends Recommends)
if grep -Eiq 'xvfb|xauth' <<<"$relations"; then
  echo "test-package: the package asks for a virtual X server: $relations"
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb --field "$deb" Version)
for program in QOR qor-emulator qor-camera-bridge qor-cli; do
  out=$(cd "$root" && env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH HOME="$root" QOR_HOME="$root/home" \
    "$root/usr/bin/$program" --version 2>&1) || { echo "test-package: $program --version failed: $out"; exit 1; }
  grep -q "${version%-*}" <<<"$out" || { echo "test-package: $program --version says '$out', not ${version%-*}"; exit 1; }
done
echo "test-package: the unpacked programs start and report ${version%-*}"
bash scripts/check-readme.sh
