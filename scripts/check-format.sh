#!/usr/bin/env bash
# Fails when any tracked C++ file differs from .clang-format; prints the files to reformat.
# Reformat with: git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
# One clang-format run reads every file (a run a file spends most of its time starting up); only
# when it finds a difference are the files looked at one by one, to name them.
if printf '%s\0' "${files[@]}" | xargs -0 clang-format --dry-run --Werror >/dev/null 2>&1; then
  echo "check-format: ${#files[@]} files formatted"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if [ ${#bad[@]} -eq 0 ]; then
  # The combined run failed but no single file did: show why.
  printf '%s\0' "${files[@]}" | xargs -0 clang-format --dry-run --Werror >/dev/null || true
  echo "check-format: clang-format failed" >&2
  exit 1
fi
echo "check-format: ${#bad[@]} file(s) differ from .clang-format:" >&2
printf '  %s\n' "${bad[@]}" >&2
exit 1
