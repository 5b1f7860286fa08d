#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, checks the format and the kept clang-tidy checks, builds with
# sanitizers and warnings as errors, and runs every test. A throw-away PostgreSQL cluster is
# started for the tests that need one. Then the web version is built and played in headless
# Chromium against the service (tests/web/run.sh).
#
# The web build and the clang-tidy pass run beside the build and the tests at the lowest
# priority: they take a core only while the build or the tests leave one idle (the tests spend
# much of their time waiting on the service, the store and the clock). The browser test plays
# beside the unit tests. Their output is kept in build/logs and shown once each has ended; the
# command fails when any part fails.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --web
./scripts/check-format.sh

mkdir -p build/logs
set -m  # each job in a process group of its own, so one that is left over can be ended whole
declare -A running=()
beside() {  # NICE NAME CMD...: starts CMD at that priority, its output in build/logs/NAME.log
  local niceness="$1" name="$2"
  shift 2
  nice -n "$niceness" "$@" >"build/logs/$name.log" 2>&1 &
  running[$name]=$!
}
background() {  # NAME CMD...: starts CMD at the lowest priority
  beside 19 "$@"
}
finish() {  # NAME: waits for the job, shows its output; fails when it failed
  local name="$1" status=0
  wait "${running[$name]}" || status=$?
  unset "running[$name]"
  echo "--- $name (build/logs/$name.log)"
  cat "build/logs/$name.log"
  if [ "$status" -ne 0 ]; then
    echo "test.sh: $name failed (exit $status)" >&2
    return "$status"
  fi
}
leftovers() {
  for pid in "${running[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
}
trap leftovers EXIT

background web ./scripts/web.sh --build-only
cmake --preset ci
# clang-tidy reads the configured tree's commands and the few generated sources, not the objects:
# it starts before the build, once those exist.
cmake --build --preset ci --target src/frontend/generated/DejaVuSans.inc \
  src/frontend/generated/DejaVuSans-Bold.inc tools/balance/candy_games_builtin.cpp
background tidy ./scripts/check-tidy.sh
cmake --build --preset ci -j "$(nproc)"
finish web
# The browser test spends most of its minute waiting on the page and the game's own clock, so it
# plays beside the unit tests, at their priority: starved of the processor its taps would time out.
beside 0 browser ./tests/web/run.sh build/ci/src/app/candyworks-cloud
./scripts/with-postgres.sh ctest --preset ci -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))"
finish browser
finish tidy
