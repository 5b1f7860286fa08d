#!/usr/bin/env bash
# Plays Candyworks in a browser, a phone's included, in one command:
#
#   scripts/web.sh                          serve on http://127.0.0.1:8787/ (this computer only)
#   scripts/web.sh --listen 0.0.0.0:8787    serve to the local network: open the printed address
#                                           on a phone on the same network
#   scripts/web.sh --listen 0.0.0.0:8787 --local-cert
#                                           the same over HTTPS, with a certificate for this
#                                           computer's addresses from a local authority made
#                                           once (prints how to trust it on the phone)
#   scripts/web.sh --tls-cert F --tls-key F serve over HTTPS with that certificate
#   scripts/web.sh --make-cert DIR ADDR...  only make the local authority and a certificate for
#                                           ADDR... (IP addresses or names) in DIR
#   scripts/web.sh --build-only             build the web version and print its folder, no server
#   scripts/web.sh --build-only --target T  build only target T of the web build (candyworks-web:
#                                           the site without its brotli copies)
#
# Installs what is missing (Debian packages, a deb-src entry), builds the third-party libraries
# for WebAssembly once into ~/.cache/candyworks-web (scripts/web-deps.sh), builds the game for
# the web into build/web/site, builds candyworks-cloud and runs it serving the game beside the
# API (same origin), with its records in --db (default: a SQLite file in the data folder).
# A phone installs the game as an app, and keeps it for offline play, only from a secure origin:
# HTTPS, or this computer's own addresses. Plain HTTP to a phone plays online only.
set -euo pipefail
cd "$(dirname "$0")/.."

listen="127.0.0.1:8787"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}/candyworks"
db="sqlite:$data_home/web-cloud.db"
build_only=0
local_cert=0
make_cert=""
targets=()
extra=()
tls=0
while [ $# -gt 0 ]; do
  case "$1" in
    --listen) listen="$2"; shift 2 ;;
    --listen=*) listen="${1#*=}"; shift ;;
    --db) db="$2"; shift 2 ;;
    --db=*) db="${1#*=}"; shift ;;
    --build-only) build_only=1; shift ;;
    --target) targets+=(--target "$2"); shift 2 ;;
    --tls-cert|--tls-key) extra+=("$1" "$2"); tls=1; shift 2 ;;
    --local-cert) local_cert=1; shift ;;
    --make-cert) make_cert="$2"; shift 2; break ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

# make_certificate DIR ADDR...: DIR/ca.crt and ca.key, the local certificate authority (made once,
# ten years), and DIR/server.crt and server.key for ADDR... signed by it (made again when the
# addresses change; 825 days, the longest a phone accepts).
make_certificate() {
  local dir="$1" san="" address
  shift
  mkdir -p "$dir"
  chmod 700 "$dir"
  for address in "$@"; do
    case "$address" in
      *[!0-9.]*) case "$address" in *:*) san+="IP:$address," ;; *) san+="DNS:$address," ;; esac ;;
      *) san+="IP:$address," ;;
    esac
  done
  san="${san%,}"
  if [ ! -f "$dir/ca.crt" ] || [ ! -f "$dir/ca.key" ]; then
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
      -subj "/CN=Candyworks local authority ($(hostname))" \
      -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null
    chmod 600 "$dir/ca.key"
  fi
  if [ ! -f "$dir/server.crt" ] || [ "$(cat "$dir/server.names" 2>/dev/null)" != "$san" ]; then
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=Candyworks" \
      -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    chmod 600 "$dir/server.key"
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=serverAuth" "subjectAltName=$san" >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
      -days 825 -sha256 -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
    rm -f "$dir/server.csr" "$dir/server.ext"
    echo "$san" >"$dir/server.names"
  fi
}

if [ -n "$make_cert" ]; then
  [ $# -gt 0 ] || { echo "web.sh: --make-cert DIR needs the addresses the certificate is for" >&2; exit 2; }
  make_certificate "$make_cert" "$@"
  echo "$make_cert/server.crt"
  exit 0
fi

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
everywhere=0
if [ "$host" = "0.0.0.0" ] || [ "$host" = "::" ] || [ "$host" = "[::]" ]; then
  everywhere=1
fi
if [ "$local_cert" -eq 1 ]; then
  tls_dir="$data_home/tls"
  if [ "$everywhere" -eq 1 ]; then
    # shellcheck disable=SC2046  # one address a word
    make_certificate "$tls_dir" $(hostname -I 2>/dev/null) 127.0.0.1 localhost
  else
    make_certificate "$tls_dir" "${host#[}" 127.0.0.1 localhost
  fi
  extra+=(--tls-cert "$tls_dir/server.crt" --tls-key "$tls_dir/server.key")
  tls=1
fi
scheme=http
[ "$tls" -eq 1 ] && scheme=https
echo
if [ "$everywhere" -eq 1 ]; then
  echo "Candyworks is served to this computer's networks. On a phone on the same network, open:"
  for address in $(hostname -I 2>/dev/null); do
    case "$address" in *:*) echo "  $scheme://[$address]:$port/" ;; *) echo "  $scheme://$address:$port/" ;; esac
  done
  echo "  (and $scheme://127.0.0.1:$port/ here)"
else
  echo "Candyworks: open $scheme://$listen/ in a browser"
fi
if [ "$local_cert" -eq 1 ]; then
  cat <<EOT

The certificate comes from a local authority of this computer's own, which the phone trusts
only once told to. Copy $tls_dir/ca.crt to the phone (never ca.key), then:
  Android: Settings > Security > More security settings > Encryption & credentials >
           Install a certificate > CA certificate, and pick ca.crt.
  iPhone:  open ca.crt (AirDrop or mail), install it under Settings > General > VPN & Device
           Management, then switch it on under Settings > General > About > Certificate Trust
           Settings.
Then open the address above, and add the game to the home screen ("Install app" or Share >
Add to Home Screen): it opens full screen and plays offline.
EOT
elif [ "$tls" -eq 0 ] && [ "$everywhere" -eq 1 ]; then
  echo "Plain HTTP: a phone plays online only, and cannot install the game. Add --local-cert for HTTPS."
fi
echo "Stop with Ctrl-C."
echo
exec build/release/src/app/candyworks-cloud --listen "$listen" --db "$db" --web "$site" "${extra[@]}"
