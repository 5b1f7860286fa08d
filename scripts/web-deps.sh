#!/usr/bin/env bash
# Builds the third-party libraries the web build links (SDL2, FreeType, SDL2_ttf, SDL2_mixer,
# Bullet) for WebAssembly from Debian's source packages, into a cache folder outside the checkout:
#   $CANDYWORKS_WEB_CACHE (default ~/.cache/candyworks-web)/src      the unpacked sources
#                                                          /build    one build folder a library
#                                                          /prefix   what the game links against
# A library is built once; its stamp holds the source package's version and the recipe below,
# so a new Debian version or a change of flags rebuilds it (and everything built on it).
# Needs emscripten, dpkg-dev and a deb-src entry (scripts/web.sh sees to all three).
set -euo pipefail

cache="${CANDYWORKS_WEB_CACHE:-$HOME/.cache/candyworks-web}"
jobs="${CANDYWORKS_WEB_JOBS:-$(nproc)}"
prefix="$cache/prefix"
mkdir -p "$cache/src" "$cache/build" "$prefix"
# Debian's emscripten finds its JavaScript tools here when node is not Debian's own.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

# One optimisation level for every library, so the stamps change together when it does.
common_flags="-O2"

source_dir() {  # package -> "VERSION FOLDER": the archive's current version, unpacked
  local pkg="$1" version upstream dir
  version=$(apt-cache showsrc "$pkg" 2>/dev/null |
    awk -v pkg="$pkg" '/^Package:/ { p = $2 } /^Version:/ && p == pkg { print $2 }' | sort -V | tail -n1)
  [ -n "$version" ] || { echo "web-deps: no source package $pkg (is there a deb-src entry?)" >&2; return 1; }
  upstream=${version#*:}
  upstream=${upstream%-*}
  dir="$cache/src/$pkg-$upstream"
  if [ ! -d "$dir" ]; then
    (cd "$cache/src" && apt-get source -qq "$pkg=$version" >/dev/null 2>&1) ||
      { echo "web-deps: apt-get source $pkg=$version failed" >&2; return 1; }
  fi
  [ -d "$dir" ] || { echo "web-deps: $pkg did not unpack to $dir" >&2; return 1; }
  echo "$pkg=$version $dir"
}

stamp_chain=""  # grows with each library, so a rebuilt library rebuilds the ones after it
build_lib() {  # name package cmake-subdir cmake-args...
  local name="$1" pkg="$2" sub="$3"
  shift 3
  local found dsc dir key stamp
  found=$(source_dir "$pkg")
  dsc=${found%% *}
  dir=${found#* }
  key="$dsc|$common_flags|$*|$stamp_chain"
  stamp_chain="$stamp_chain|$key"
  stamp="$prefix/.stamp-$name"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    echo "web-deps: $name up to date ($dsc)"
    return
  fi
  echo "web-deps: building $name from $dsc"
  rm -rf "$cache/build/$name"
  emcmake cmake -S "$dir/$sub" -B "$cache/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$common_flags" \
    -DCMAKE_CXX_FLAGS_RELEASE="$common_flags" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
    "$@" >"$cache/build/$name.log" 2>&1 ||
    { tail -n 30 "$cache/build/$name.log" >&2; echo "web-deps: configuring $name failed" >&2; return 1; }
  cmake --build "$cache/build/$name" -j "$jobs" >>"$cache/build/$name.log" 2>&1 &&
    cmake --install "$cache/build/$name" >>"$cache/build/$name.log" 2>&1 ||
    { tail -n 30 "$cache/build/$name.log" >&2; echo "web-deps: building $name failed" >&2; return 1; }
  echo "$key" >"$stamp"
}

build_lib sdl2 libsdl2 . -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF
build_lib freetype freetype . -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
build_lib sdl2_ttf libsdl2-ttf . -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF
build_lib sdl2_mixer libsdl2-mixer . -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_CMD=OFF \
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
  -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON
build_lib bullet bullet . -DUSE_DOUBLE_PRECISION=OFF -DBUILD_EXTRAS=OFF -DBUILD_BULLET2_DEMOS=OFF \
  -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF \
  -DBUILD_BULLET3=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF -DINSTALL_LIBS=ON
# nlohmann/json is header-only: Debian's own headers serve, seen through a folder of their own so
# the compiler is not pointed at the rest of /usr/include.
mkdir -p "$prefix/include/nlohmann-json"
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann-json/nlohmann"
echo "web-deps: libraries ready in $prefix"
