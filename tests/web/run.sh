#!/usr/bin/env bash
# The browser test: builds the web version (scripts/web.sh --build-only), serves it with the
# candyworks-cloud binary given on a free loopback port, with a throw-away store, and plays it
# in headless Chromium (play.mjs, through playwright-core installed with npm ci). Then checks
# that a new build reaches an installed game at its next launch (update.mjs, which serves the site
# and a copy of it changed as a rebuild changes it, one after the other on one port). Then serves it
# again over HTTPS, with a certificate for 127.0.0.1 from a local authority made as
# scripts/web.sh makes one for a phone (--make-cert), and checks in Chromium that the page is a
# secure context there and installs. Screenshots go to build/web-screenshots. Extra arguments go
# to the first play.mjs (--bench prints the web figures). With CANDYWORKS_WEB_SITE=DIR it plays
# that folder as it is, without building.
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
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$data"
}
trap cleanup EXIT

# serve NAME ARGS...: starts the service on a free loopback port with a store of its own and
# sets $port to where it listens.
serve() {
  local name="$1"
  shift
  # The files exist before the service starts: the redirections below happen in the background
  # job, which on a busy machine may not have run yet when the loop first reads them.
  : >"$data/$name.out"
  : >"$data/$name.err"
  "$cloud" --listen 127.0.0.1:0 --db "sqlite:$data/$name.db" --web "$site" --access-log off "$@" \
    >"$data/$name.out" 2>"$data/$name.err" &
  local pid=$!
  pids+=("$pid")
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/^candyworks-cloud listening on .*:\([0-9]*\)$/\1/p' "$data/$name.out")"
    [ -n "$port" ] && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$data/$name.err" >&2; echo "browser test: the $name service did not start" >&2; exit 1; }
    sleep 0.1
  done
  cat "$data/$name.err" >&2
  echo "browser test: the $name service never said where it listens" >&2
  exit 1
}

serve plain
node "$here/play.mjs" --url "http://127.0.0.1:$port/" --out "$root/build/web-screenshots" "$@"
node "$here/update.mjs" --cloud "$cloud" --site "$site"

"$root/scripts/web.sh" --make-cert "$data/tls" 127.0.0.1 localhost >/dev/null
serve tls --tls-cert "$data/tls/server.crt" --tls-key "$data/tls/server.key"
# Chromium here has no store of authorities to add ours to: it is told the key of the
# certificate to accept, and play.mjs checks the chain and the address against the authority.
spki="$(openssl x509 -in "$data/tls/server.crt" -pubkey -noout | openssl pkey -pubin -outform der |
        openssl dgst -sha256 -binary | base64)"
node "$here/play.mjs" --url "https://127.0.0.1:$port/" --out "$root/build/web-screenshots/tls" --secure-only \
  --spki "$spki" --ca "$data/tls/ca.crt"
