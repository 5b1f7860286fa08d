#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, checks the format and (on the code that ships) the kept
# clang-tidy checks, builds with clang, its address and undefined-behaviour sanitizers and warnings
# as errors, and runs every test (the cloud service's once more under the thread sanitizer, beside
# the rest). A throw-away PostgreSQL cluster is started for the tests that need one. Then the web
# version is built and played in headless Chromium against the service (tests/web/run.sh).
#
# What an earlier run has already done is not done again. Compiles go through ccache
# (cmake/CompilerCache.cmake), clang-tidy remembers the units it found clean, the site's
# compressed copies are kept under the hash of what they compress, and ctest starts first the
# tests that took longest the last time. All of it is kept in ~/.cache (candyworks-ccache,
# candyworks-tidy, candyworks-web/compressed, candyworks-tests), so a fresh clone redoes only what
# changed since the last run; with those folders empty, it does everything.
#
# Everything that does not wait on another part runs beside it. The web build starts first, at the
# build's own priority: it is the longest chain (compile, link, then the browser test), and its
# link uses one core that a lower priority would starve; the site's brotli copies are made beside
# the browser test. The format check runs beside it. clang-tidy runs at the lowest priority, its
# many small runs filling whatever the rest leaves idle (the tests spend much of their time waiting
# on the service, the store and the clock). The unit tests and the browser test run side by side.
# The output of what runs beside is kept in build/logs and shown once each has ended; the command
# fails when any part fails, and ends with when each part ran.
set -euo pipefail
cd "$(dirname "$0")/.."

# Where the time went, printed at the end: each step's start and end, in seconds from here.
timings=()
timed() {  # NAME CMD...: runs CMD and notes when it started and ended
  local name="$1" start=$SECONDS
  shift
  "$@"
  timings+=("$name $start $SECONDS")
}

timed install-deps ./scripts/install-deps.sh --web

mkdir -p build/logs
set -m  # each job in a process group of its own, so one that is left over can be ended whole
declare -A running=() started=()
beside() {  # NICE NAME CMD...: starts CMD at that priority, its output in build/logs/NAME.log
  local niceness="$1" name="$2"
  shift 2
  started[$name]=$SECONDS
  {
    status=0
    nice -n "$niceness" "$@" >"build/logs/$name.log" 2>&1 || status=$?
    echo "$SECONDS" >"build/logs/$name.ended"
    exit "$status"
  } &
  running[$name]=$!
}
finish() {  # NAME: waits for the job, shows its output; fails when it failed
  local name="$1" status=0
  wait "${running[$name]}" || status=$?
  unset "running[$name]"
  timings+=("$name ${started[$name]} $(cat "build/logs/$name.ended" 2>/dev/null || echo "$SECONDS") beside")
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

beside 0 web ./scripts/web.sh --build-only --target candyworks-web
beside 0 format ./scripts/check-format.sh
timed configure cmake --preset ci
# clang-tidy reads the configured tree's commands and the few generated sources, not the objects:
# it starts before the build, once those exist.
timed generated cmake --build --preset ci --target candy_fonts candy_games_table
beside 19 tidy ./scripts/check-tidy.sh
# The cloud service's tests again, built with the thread sanitizer in a tree of their own
# (build/tsan, the tsan preset), beside everything else and below it. Every process they start
# (the services included) writes what the sanitizer finds to build/tsan/reports; a report from
# any of them fails the step, even when the test that started it passed.
tsan_tests() {
  local reports="$PWD/build/tsan/reports" status=0
  cmake --preset tsan
  cmake --build --preset tsan -j "$(nproc)"
  rm -rf "$reports"
  mkdir -p "$reports"
  TSAN_OPTIONS="log_path=$reports/report suppressions=$PWD/tests/cloud/tsan-suppressions.txt second_deadlock_stack=1" \
    ./scripts/with-postgres.sh ctest --test-dir build/tsan/tests/cloud -j 8 --timeout 900 --output-on-failure \
    || status=$?
  if compgen -G "$reports/report.*" >/dev/null; then
    cat "$reports"/report.*
    echo "tsan: the thread sanitizer reported the above" >&2
    return 1
  fi
  return "$status"
}
export -f tsan_tests
beside 10 tsan bash -c tsan_tests
timed build cmake --build --preset ci -j "$(nproc)"
# Two tests a core, at most 24 at once: much of a test's time is spent waiting on a service, a
# store or a deadline (docs/performance.md has the times). They run a little below the web build
# and the browser test,
# which come after them in the longest chain once the compiler cache holds most objects.
tests_at_once=$(( 2 * $(nproc) > 24 ? 24 : 2 * $(nproc) ))
beside 5 ctest ./scripts/run-tests.sh -j "$tests_at_once"
# The build as a newcomer types it, with CMake's default generator and compiler and no preset (the
# presets use Ninja, and a rule only Ninja can follow would otherwise go unseen), at the lowest
# priority beside the tests, which spend most of their time waiting. It compiles through the same
# cache; its whole output is in build/logs/default-build.full, and its errors are shown.
beside 19 default-build bash -c 'env -u CMAKE_GENERATOR cmake -S . -B build/default-generator >/dev/null &&
  if cmake --build build/default-generator -j "$(nproc)" >build/logs/default-build.full 2>&1; then
    echo "default-build: built with $(grep -m1 CMAKE_GENERATOR: build/default-generator/CMakeCache.txt)"
  else grep -E -A12 "error|Error|No rule" build/logs/default-build.full | head -n 60; exit 1; fi'
# The cluster test (tests/cluster): haproxy, three instances and PostgreSQL with a standby under
# pg_auto_failover, killed and restarted under write load for about a minute and a half. It runs
# beside the unit tests at their priority, above the thread-sanitizer tests: its failover figures
# are the monitor's timings, which a starved processor would stretch. timeout bounds it, should a
# step hang past its own limits.
beside 5 cluster timeout 600 ./tests/cluster/cluster_test.py --binary build/ci/src/app/candyworks-cloud
# The same cluster with each part on a host of its own (network namespaces), a failover under load.
beside 5 cluster-hosts timeout 300 ./tests/cluster/several_hosts.sh build/ci/src/app/candyworks-cloud
# The browser test plays as soon as the web build is ready, beside the unit tests and above their
# priority: it spends most of its time waiting on the page and the game's own clock, and starved
# of the processor its taps would time out. It plays the site as laid out with its gzip copies,
# taken aside, while brotli, the slower compressor, adds and checks the .br copies beside it.
finish web
rm -rf build/web/played
mkdir -p build/web/played
find build/web/site -maxdepth 1 -type f ! -name '*.br' -exec cp {} build/web/played/ \;
beside 0 web-brotli ./scripts/web.sh --build-only --target candyworks-web-brotli
timed browser env CANDYWORKS_WEB_SITE=build/web/played ./tests/web/run.sh build/ci/src/app/candyworks-cloud
finish web-brotli
finish ctest
finish tsan
finish cluster
finish cluster-hosts
finish format
finish tidy
finish default-build
echo "--- test.sh: every part passed on $(nproc) core(s); seconds from the start:"
printf '%s\n' "${timings[@]}" | awk '{ printf "  %-12s %4s -> %4s%s\n", $1, $2, $3, ($4 == "" ? "" : " " $4) }'
