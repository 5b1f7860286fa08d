#!/usr/bin/env bash
# Plays Candyworks in a browser, a phone's included, in one command:
#
#   scripts/web.sh                          serve on http://127.0.0.1:8787/ (this computer only)
#   scripts/web.sh --listen 0.0.0.0:8787    serve to the local network: open the printed address
#                                           on a phone on the same network
#   scripts/web.sh --build-only             build the web version and print its folder, no server
#   scripts/web.sh --build-only --target T  build only target T of the web build (candyworks-web:
#                                           the site without its brotli copies)
#
# Installs what is missing (Debian packages, a deb-src entry), builds the third-party libraries
# for WebAssembly once into ~/.cache/candyworks-web (scripts/web-deps.sh), builds the game for
# the web into build/web/site, builds candyworks-cloud and runs it serving the game beside the
# API (same origin), with its records in --db (default: a SQLite file in the data folder).
# Plain HTTP: for anything beyond a network you trust, give --tls-cert and --tls-key.
set -euo pipefail
cd "$(dirname "$0")/.."

listen="127.0.0.1:8787"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}/candyworks"
db="sqlite:$data_home/web-cloud.db"
build_only=0
targets=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --listen) listen="$2"; shift 2 ;;
    --listen=*) listen="${1#*=}"; shift ;;
    --db) db="$2"; shift 2 ;;
    --db=*) db="${1#*=}"; shift ;;
    --build-only) build_only=1; shift ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    --tls-cert|--tls-key) extra+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

jobs="${CANDYWORKS_WEB_JOBS:-$(nproc)}"
./scripts/install-deps.sh --web
CANDYWORKS_WEB_JOBS="$jobs" ./scripts/web-deps.sh

# Debian's emscripten finds its JavaScript tools here when node is not Debian's own.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
if [ ! -f build/web/CMakeCache.txt ]; then
  emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release -DCANDYWORKS_WERROR=ON \
    -DCANDYWORKS_WEB_PREFIX="${CANDYWORKS_WEB_CACHE:-$HOME/.cache/candyworks-web}/prefix" >/dev/null
fi
cmake --build build/web -j "$jobs" "${targets[@]}"
site="$PWD/build/web/site"
if [ "$build_only" -eq 1 ]; then
  echo "$site"
  exit 0
fi

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target candyworks-cloud
mkdir -p "$data_home"

host="${listen%:*}"
port="${listen##*:}"
echo
if [ "$host" = "0.0.0.0" ] || [ "$host" = "::" ] || [ "$host" = "[::]" ]; then
  echo "Candyworks is served to this computer's networks. On a phone on the same network, open:"
  for address in $(hostname -I 2>/dev/null); do
    case "$address" in *:*) echo "  http://[$address]:$port/" ;; *) echo "  http://$address:$port/" ;; esac
  done
  echo "  (and http://127.0.0.1:$port/ here)"
else
  echo "Candyworks: open http://$listen/ in a browser"
fi
echo "Stop with Ctrl-C."
echo
exec build/release/src/app/candyworks-cloud --listen "$listen" --db "$db" --web "$site" "${extra[@]}"
