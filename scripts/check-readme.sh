#!/usr/bin/env bash
# Runs the sh snippets of README.md as a newcomer pastes them after `bash scripts/run.sh` and
# `bash scripts/test.sh`: each block in a bash of its own with -e, from the source folder, for at most
# five minutes; what it leaves running is stopped and the files it creates in the source folder are
# removed. A marker comment right above a block changes that:
#   <!-- snippet: skip REASON -->  not run (REASON says why, e.g. it installs system-wide)
#   <!-- snippet: installed -->    run with the package (build/package/qor_*.deb) unpacked into a
#                                  scratch root whose usr/bin comes first on PATH
# Fails when a block fails; prints each block's output then.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v dir="$work" '
  /^<!-- snippet: .* -->$/ { mode = $0; sub(/^<!-- snippet: /, "", mode); sub(/ -->$/, "", mode); next }
  !inblock && /^```sh$/ { inblock = 1; n++; f = sprintf("%s/%02d.sh", dir, n);
                          print (mode == "" ? "run" : mode) > (f ".mode"); printf "" > f; mode = ""; next }
  inblock && /^```$/ { inblock = 0; next }
  inblock { print >> f; next }
  /[^ ]/ { mode = "" }
' README.md

installed_root=""
unpack_package() {
  [ -z "$installed_root" ] || return 0
  local deb
  deb=$(ls build/package/qor_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { echo "check-readme: no package in build/package (bash scripts/package.sh)"; exit 1; }
  installed_root="$work/root"
  dpkg-deb -x "$deb" "$installed_root"
}

source_files() { find . \( -path ./build -o -path ./.git \) -prune -o -type f -print | sort; }

ran=0 skipped=0 failed=0
for block in "$work"/*.sh; do
  mode=$(cat "$block.mode")
  name="README.md block $(basename "$block" .sh) ($(head -n 1 "$block" | cut -c1-60))"
  case "$mode" in
    skip*) echo "skip: $name: ${mode#skip }"; skipped=$((skipped + 1)); continue ;;
    run) env=() ;;
    installed)
      unpack_package
      env=(PATH="$installed_root/usr/bin:$PATH"
           XDG_DATA_DIRS="$installed_root/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}") ;;
    *) echo "check-readme: $name has an unknown marker '$mode'"; exit 1 ;;
  esac
  # A session of its own: a QOR that is already running elsewhere holds its single-instance lock in
  # the runtime folder of the session.
  runtime="$work/runtime-$(basename "$block" .sh)"
  mkdir -m 700 "$runtime"
  env+=(XDG_RUNTIME_DIR="$runtime")
  source_files >"$work/before"
  rc=0
  setsid env "${env[@]}" timeout 300 bash -e -o pipefail "$block" </dev/null >"$block.log" 2>&1 &
  pid=$!
  wait "$pid" || rc=$?
  kill -- -"$pid" 2>/dev/null || true
  source_files >"$work/after"
  comm -13 "$work/before" "$work/after" | while read -r f; do rm -f -- "$f"; done
  ran=$((ran + 1))
  if [ "$rc" -eq 0 ]; then
    echo "ok: $name"
  else
    failed=$((failed + 1))
    echo "FAILED (exit status $rc): $name"
    sed 's/^/    /' "$block"
    echo "  output:"
    sed 's/^/    /' "$block.log" | tail -n 40
  fi
done
echo "check-readme: $ran snippets run, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
