#!/usr/bin/env bash
# Configures and builds the release build folder build/release that run.sh (the program only) and
# package.sh (everything) share, so either reuses what the other built. It compiles with the flags
# Debian packages use (dpkg-buildflags with every hardening feature: stack protector,
# _FORTIFY_SOURCE=2, full RELRO, bind-now) and installs under /usr. Arguments are build targets
# (default: all). Needs the packages of scripts/setup-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flag() { dpkg-buildflags --get "$1"; }
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQOR_BUILD_TESTS=OFF \
      -DCMAKE_C_FLAGS="$(flag CPPFLAGS) $(flag CFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(flag CPPFLAGS) $(flag CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" \
      -DCMAKE_SHARED_LINKER_FLAGS="$(flag LDFLAGS)" \
      -DCMAKE_MODULE_LINKER_FLAGS="$(flag LDFLAGS)" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build/release -j "$(nproc)" "${targets[@]}"
