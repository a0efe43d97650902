#!/usr/bin/env bash
# Builds the Debian package of QOR: a release build with the install prefix /usr, then CPack.
# Prints the package's control fields and, when lintian is installed, its verdict (errors fail).
# The package lands in build/package/ (or $QOR_PACKAGE_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
build="${QOR_PACKAGE_BUILD_DIR:-build/package}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQOR_BUILD_TESTS=OFF
cmake --build "$build"
rm -f "$build"/qor_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build"
deb="$(ls "$build"/qor_*.deb)"
dpkg-deb --info "$deb"
if command -v lintian >/dev/null 2>&1; then
  lintian "$deb"
  echo "lintian: no errors"
else
  echo "lintian is not installed (apt-get install lintian) - the package was not checked"
fi
echo "package: $deb"
