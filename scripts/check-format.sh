#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format makes of it (root .clang-format),
# or a Qt Designer form (.ui) is not written one element a line as Designer writes it (format-ui.py).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' '*.hpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
  mapfile -t forms < <(git ls-files --cached --others --exclude-standard -- '*.ui' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t files < <(find app libs emulator tests bench fuzz -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' 2>/dev/null)
  mapfile -t forms < <(find app -name '*.ui' 2>/dev/null)
fi
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  [ "${#forms[@]}" -eq 0 ] || python3 scripts/format-ui.py "${forms[@]}"
  exit 0
fi
if [ "${#forms[@]}" -gt 0 ] && ! python3 scripts/format-ui.py --check "${forms[@]}"; then
  echo "format check: FAILED (run scripts/check-format.sh --fix)"
  exit 1
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/qor-format.log; then
  head -n 40 /tmp/qor-format.log
  echo "format check: FAILED (run scripts/check-format.sh --fix)"
  exit 1
fi
echo "format check: ${#files[@]} files and ${#forms[@]} forms clean"
