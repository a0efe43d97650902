#!/usr/bin/env bash
# apt-install.sh NAME PACKAGE...: installs the Debian packages that are not installed yet, as root or
# through sudo; NAME starts its messages. Shared by the setup scripts.
set -euo pipefail

name="$1"
shift

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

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

echo "$name: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
