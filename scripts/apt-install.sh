#!/usr/bin/env bash
# apt-install.sh NAME PACKAGE...: installs the Debian packages that are not installed yet, as root or
# through sudo; NAME starts its messages. Shared by the setup scripts. Without root and without sudo it
# says in one line what is needed and exits 1.
set -euo pipefail

name="$1"
shift

missing=()
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "$name: all $# packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "$name: ${#missing[@]} Debian packages are missing and installing them needs root: run this as root, install sudo, or have root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi

echo "$name: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
