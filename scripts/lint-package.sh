#!/usr/bin/env bash
# Checks a Debian package with lintian --pedantic and prints every tag it shows. Fails on an error, a
# warning (but initial-upload-closes-no-bugs: a first release has no bug to close), information about
# hardening or stripping, or when lintian itself cannot run.
set -euo pipefail
deb="$1"
rc=0
report=$(lintian --pedantic --display-info --tag-display-limit 0 --fail-on error,warning \
  --suppress-tags initial-upload-closes-no-bugs "$deb" 2>&1) || rc=$?
[ -z "$report" ] || printf '%s\n' "$report"
if [ "$rc" -ne 0 ]; then
  echo "lint-package: lintian failed (exit status $rc): an error or a warning above"
  exit 1
fi
if grep -E '^I: .*(hardening-|binary-has-unneeded-section|unstripped-binary)' <<<"$report"; then
  echo "lint-package: the binaries above miss hardening or carry what stripping removes"
  exit 1
fi
# An override that no longer matches anything hides nothing and must go (packaging/lintian-overrides).
if grep -E '^I: .*(unused-override|mismatched-override)' <<<"$report"; then
  echo "lint-package: packaging/lintian-overrides has entries that match no remark"
  exit 1
fi
echo "lint-package: no error, no warning, no hardening information"
