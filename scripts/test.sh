#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, checks the format and the kept clang-tidy checks, builds with
# sanitizers and warnings as errors, and runs every test. A throw-away PostgreSQL cluster is
# started for the tests that need one. Then the web version is built and played in headless
# Chromium against the service (tests/web/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --web
./scripts/check-format.sh
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
./scripts/check-tidy.sh
./scripts/with-postgres.sh ctest --preset ci -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))"
./tests/web/run.sh build/ci/src/app/candyworks-cloud
