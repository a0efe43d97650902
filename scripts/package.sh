#!/usr/bin/env bash
# Builds the Debian package of QOR from the release build (scripts/release-build.sh, install prefix
# /usr) with CPack and checks it: its control fields, and lintian --pedantic, which must find no
# error, no warning (but initial-upload-closes-no-bugs: the package has no bug to close) and no
# hardening or stripping information. The package lands in build/package/, the split-out debug
# information in build/package/debug/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
bash scripts/release-build.sh
out=build/package
mkdir -p "$out"
rm -f "$out"/qor_*.deb
cpack --config build/release/CPackConfig.cmake -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  exit 1
}
deb="$(ls "$out"/qor_*.deb)"
dpkg-deb --info "$deb"
bash scripts/lint-package.sh "$deb"
echo "package: $deb"
