#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds and installs the game, and runs it: in a window when a
# display is available, otherwise the self-playing headless demo.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
cmake --install build/release >/dev/null
exec build/install/bin/candyworks "$@"
