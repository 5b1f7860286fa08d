#!/usr/bin/env bash
# The web figures in the README, measured in headless Chromium on loopback, each beside its
# reference from the same run: the compressed bytes of a first visit up to the menu (and the same
# files uncompressed), navigation to the first drawn menu frame (and to the loading screen's first
# paint), the candy game's frame with 150 objects (and the candy game as it comes).
#
#   bench/web/run.sh [CANDYWORKS_CLOUD_BINARY]    (default: the release build's)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cloud="${1:-$root/build/release/src/app/candyworks-cloud}"
if [ ! -x "$cloud" ]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "${CANDYWORKS_WEB_JOBS:-$(nproc)}" --target candyworks-cloud)
fi
exec "$root/tests/web/run.sh" "$cloud" --bench
