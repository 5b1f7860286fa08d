#!/usr/bin/env bash
# The browser test: builds the web version (scripts/web.sh --build-only), serves it with the
# candyworks-cloud binary given on a free loopback port, with a throw-away store, and plays it
# in headless Chromium (play.mjs, through playwright-core installed with npm ci). Screenshots
# go to build/web-screenshots. Extra arguments go to play.mjs (--bench prints the web figures).
# With CANDYWORKS_WEB_SITE=DIR it plays that folder as it is, without building.
#
#   tests/web/run.sh build/ci/src/app/candyworks-cloud [--bench]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cloud="$(realpath "$1")"
shift

if [ -n "${CANDYWORKS_WEB_SITE:-}" ]; then
  site="$(realpath "$CANDYWORKS_WEB_SITE")"
else
  "$root/scripts/web.sh" --build-only
  site="$root/build/web/site"
fi
npm ci --prefix "$here" --no-audit --no-fund --loglevel=error

data="$(mktemp -d)"
# The files exist before the service starts: the redirections below happen in the background job,
# which on a busy machine may not have run yet when the loop first reads them.
: >"$data/out"
: >"$data/err"
"$cloud" --listen 127.0.0.1:0 --db "sqlite:$data/cloud.db" --web "$site" --access-log off \
  >"$data/out" 2>"$data/err" &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^candyworks-cloud listening on .*:\([0-9]*\)$/\1/p' "$data/out")"
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$data/err" >&2; echo "browser test: the service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { cat "$data/err" >&2; echo "browser test: the service never said where it listens" >&2; exit 1; }

node "$here/play.mjs" --url "http://127.0.0.1:$port/" --out "$root/build/web-screenshots" "$@"
