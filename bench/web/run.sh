#!/usr/bin/env bash
# The web figures in the README's phone section, measured in Debian's headless Chromium on
# loopback, each beside a reference page from the same run (bench.mjs says what and how):
# the compressed bytes of a first visit, navigation to the first drawn menu frame (cold, warm and
# offline), Lighthouse's mobile performance and best-practices scores and metrics; then the
# candy game's frame with 150 objects, from the browser test's bench (tests/web/play.mjs).
# Started by hand: it is no part of the test command.
#
#   bench/web/run.sh [CANDYWORKS_CLOUD_BINARY]    (default: the release build's)
#
# BENCH_RUNS (5) visits per figure, BENCH_LIGHTHOUSE_RUNS (3) Lighthouse runs per page,
# BENCH_BASELINE=DIR another built site measured beside it in the same rounds (an earlier build),
# BENCH_JSON=FILE every figure as JSON, BENCH_FRAME=0 leaves out the candy game's frame.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cloud="${1:-$root/build/release/src/app/candyworks-cloud}"
if [ ! -x "$cloud" ]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "${CANDYWORKS_WEB_JOBS:-$(nproc)}" --target candyworks-cloud)
fi
cloud="$(realpath "$cloud")"
site="${CANDYWORKS_WEB_SITE:-}"
if [ -z "$site" ]; then
  "$root/scripts/web.sh" --build-only >/dev/null
  site="$root/build/web/site"
fi
site="$(realpath "$site")"
npm ci --prefix "$here" --no-audit --no-fund --loglevel=error

# The reference page, with compressed copies beside it as the game's site has.
reference="$(mktemp -d)"
trap 'rm -rf "$reference"' EXIT
cp "$here/reference/"* "$reference/"
for f in "$reference"/*; do
  gzip -9 -k "$f"
  if command -v brotli >/dev/null; then brotli -k "$f"; fi
done

node "$here/bench.mjs" --cloud "$cloud" --site "$site" --reference "$reference" \
  --runs "${BENCH_RUNS:-5}" --lighthouse-runs "${BENCH_LIGHTHOUSE_RUNS:-3}" \
  ${BENCH_BASELINE:+--baseline "$(realpath "$BENCH_BASELINE")"} ${BENCH_JSON:+--json "$BENCH_JSON"}

if [ "${BENCH_FRAME:-1}" != 0 ]; then
  CANDYWORKS_WEB_SITE="$site" "$root/tests/web/run.sh" "$cloud" --bench | grep '^web: candy-game' || true
fi
