#!/usr/bin/env bash
# Installs the Debian packages Candyworks builds and tests with, only when some are missing.
# Runs apt-get directly as root, through sudo otherwise.
#
# With --web, also what the browser build and its test need: emscripten, dpkg-dev and a deb-src
# entry for the archive (the libraries it links are built from Debian's source packages), brotli
# for the precompressed files, and chromium (with npm, when the machine has none) for the test.
set -euo pipefail

web=0
if [ "${1:-}" = "--web" ]; then
  web=1
fi

packages=(
  build-essential cmake ninja-build ccache pkg-config xxd clang-format clang-tidy clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libsdl2-image-dev
  libbullet-dev libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev libssl-dev
  libpq-dev postgresql libboost-dev haproxy
  fonts-dejavu-core fonttools
  xvfb xauth
  python3-matplotlib
  haproxy postgresql-15 postgresql-15-auto-failover pg-auto-failover-cli python3 iproute2
)
if [ "$web" -eq 1 ]; then
  packages+=(emscripten dpkg-dev brotli chromium)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

if [ "$(id -u)" -eq 0 ]; then
  run=()
else
  run=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# The source side of every Debian archive already configured, beside it, when apt knows none.
if [ "$web" -eq 1 ] && ! apt-cache showsrc libsdl2 2>/dev/null | grep -q '^Package: libsdl2$'; then
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "install-deps: adding deb-src entries for the configured Debian archives"
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      sed 's/^Types: *deb$/Types: deb-src/' "$f" |
        "${run[@]}" tee "/etc/apt/sources.list.d/candyworks-src-$(basename "$f")" >/dev/null
    done
    if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        "${run[@]}" tee /etc/apt/sources.list.d/candyworks-src.list >/dev/null
    fi
  fi
  "${run[@]}" apt-get update
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
"${run[@]}" apt-get update
"${run[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
