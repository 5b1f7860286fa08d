#!/usr/bin/env bash
# Runs the ci build's tests (ctest --preset ci, with a throw-away PostgreSQL cluster beside them);
# extra arguments go to ctest. ctest starts first the tests that took longest in the last run, so
# the slowest are not left to the end. It learns that from its cost file, which lives in the build
# folder; the file is kept in ~/.cache/candyworks-tests between runs, so a fresh clone orders its
# tests as well as the last run did.
set -euo pipefail
cd "$(dirname "$0")/.."

kept="${XDG_CACHE_HOME:-$HOME/.cache}/candyworks-tests/CTestCostData.txt"
costs=build/ci/Testing/Temporary/CTestCostData.txt
mkdir -p "$(dirname "$costs")" "$(dirname "$kept")"
if [ -f "$kept" ] && [ ! -f "$costs" ]; then
  cp "$kept" "$costs"
fi
status=0
./scripts/with-postgres.sh ctest --preset ci "$@" || status=$?
if [ -f "$costs" ]; then
  cp "$costs" "$kept.$$" && mv "$kept.$$" "$kept"
fi
exit "$status"
