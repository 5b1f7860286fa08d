#!/bin/sh
# The compiler launcher CMake puts in front of every compile when ccache is installed
# (cmake/CompilerCache.cmake):  compiler-cache.sh CCACHE SOURCE_ROOT COMPILER ARGS...
#
# Paths under the source root are hashed as relative ones and the build folder is left out of the
# hash, so a fresh clone anywhere on the machine reuses the objects an earlier build made of the
# same sources (the test command runs from a clean clone). The cache lives beside the web
# libraries' in ~/.cache unless CCACHE_DIR says otherwise; ccache trims it to CCACHE_MAXSIZE.
ccache="$1"
root="$2"
shift 2
CCACHE_BASEDIR="$root"
CCACHE_NOHASHDIR=1
CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/candyworks-ccache}"
CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}"
export CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_DIR CCACHE_MAXSIZE
exec "$ccache" "$@"
