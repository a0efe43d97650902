#!/usr/bin/env bash
# Prints the folder that holds the real-world Gerber fixtures the tests read (its gerber/ subfolder).
#
# The boards and single-feature files are the npm package @tracespace/fixtures at a pinned version.
# They are fetched once with npm, checked against the package's published integrity hash and unpacked
# into a cache outside the source tree. When the registry cannot be reached, ../shared/fixtures beside
# the repository serves instead; when neither is there the script fails with one line.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGE="@tracespace/fixtures"
VERSION="4.2.7"
INTEGRITY="sha512-wcOv7naEyvEVX3onPedA9eheM1gxk7dW7x/F1K9BG/JRretp3NmxL6qCOwR1A8iYCUnWHRyEFd8zsN81fqxZvA=="
BOARDS=(arduino-uno clockblock core usbvil)

cache_root=${QOR_FIXTURE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qor/fixtures}
target="$cache_root/tracespace-fixtures-$VERSION"
fallback="$(pwd)/../shared/fixtures"

if [ -f "$target/gerber/.complete" ]; then
  echo "$target"
  exit 0
fi

# The npm integrity string of a file: "sha512-" and the base64 of its SHA-512 digest.
integrity_of() {
  local hex
  hex=$(sha512sum "$1" | cut -d' ' -f1)
  # shellcheck disable=SC2059 # the format is the digest written as \xHH escapes
  printf "sha512-%s" "$(printf "$(sed 's/../\\x&/g' <<<"$hex")" | base64 -w0)"
}

why=""
fetch() {
  command -v npm >/dev/null 2>&1 || { why="npm is not installed"; return 1; }
  local work tarball
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  tarball=$(cd "$work" && timeout 180 npm pack --loglevel=error --cache "$work/npm-cache" \
    "$PACKAGE@$VERSION" 2>"$work/npm.log" | tail -n 1) || {
    why="npm could not fetch $PACKAGE@$VERSION ($(grep -m1 -i 'err' "$work/npm.log" | cut -c1-160))"
    return 1
  }
  [ -n "$tarball" ] && [ -f "$work/$tarball" ] || { why="npm produced no package file"; return 1; }
  local got
  got=$(integrity_of "$work/$tarball")
  if [ "$got" != "$INTEGRITY" ]; then
    why="$PACKAGE@$VERSION does not match its published integrity hash (got $got)"
    return 1
  fi
  mkdir -p "$work/unpacked"
  tar -xzf "$work/$tarball" -C "$work/unpacked"
  local pkg="$work/unpacked/package" stage="$target.partial.$$"
  rm -rf "$stage"
  mkdir -p "$stage/gerber/boards"
  cp -R "$pkg/gerbers/." "$stage/gerber/"
  for b in "${BOARDS[@]}"; do
    cp -R "$pkg/boards/$b" "$stage/gerber/boards/"
  done
  cp "$pkg/LICENSE" "$stage/gerber/LICENSE"
  touch "$stage/gerber/.complete"
  mkdir -p "$cache_root"
  rm -rf "$target"
  mv "$stage" "$target"
}

if fetch; then
  echo "$target"
  exit 0
fi
if [ -d "$fallback/gerber/boards" ]; then
  echo "fetch-fixtures: $why; using ../shared/fixtures instead" >&2
  (cd "$fallback" && pwd)
  exit 0
fi
echo "fetch-fixtures: no Gerber fixtures: $why, and ../shared/fixtures is missing" >&2
exit 1
