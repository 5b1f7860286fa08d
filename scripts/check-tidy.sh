#!/usr/bin/env bash
# Runs clang-tidy, with the checks kept in .clang-tidy, over every tracked .cpp file under src/, tests/
# and tools/, in parallel, and fails on any warning. Uses the compile commands of the ci build
# (cmake --preset ci); a target compiled as one unit there lists only its generated combined
# source, so a configure-only tree that compiles file by file (build/tidy) supplies the commands
# of its files.
#   scripts/check-tidy.sh            every file
#   scripts/check-tidy.sh FILE...    only these
#   TIDY_JOBS=N                      parallel runs (default: the number of cores)
#   TIDY_FIX=1                       apply the checks' fixes instead of failing on them
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-tidy >/dev/null; then
  echo "check-tidy: clang-tidy is not installed (Debian package clang-tidy)" >&2
  exit 2
fi
ci=build/ci/compile_commands.json
if [ ! -f "$ci" ]; then
  echo "check-tidy: $ci is missing; run: cmake --preset ci" >&2
  exit 2
fi

cmake --preset ci -B build/tidy -DCANDYWORKS_UNITY_BUILD=OFF -DCANDYWORKS_TEST_PCH=OFF -DCANDYWORKS_TESTS=ON >/dev/null
# The generated sources (the embedded fonts) are made in that tree too, so files that include them parse.
cmake --build build/tidy --target src/frontend/generated/DejaVuSans.inc src/frontend/generated/DejaVuSans-Bold.inc \
  >/dev/null
python3 - "$ci" build/tidy/compile_commands.json <<'PY'
import json, re, sys
ci, tidy = sys.argv[1], sys.argv[2]
merged = {e["file"]: e for e in json.load(open(tidy))}
# The real build's command wins, less its precompiled header, which clang cannot read.
pch = re.compile(r" -Winvalid-pch| -include \S*cmake_pch\.hxx")
for e in json.load(open(ci)):
    e["command"] = pch.sub("", e["command"])
    merged[e["file"]] = e
json.dump(list(merged.values()), open(tidy, "w"), indent=1)
with open("build/tidy/files.txt", "w") as out:
    out.write("\n".join(merged) + "\n")
PY

if [ $# -gt 0 ]; then
  files=("$@")
else
  # Files this build does not compile (the web build's own, made with its own toolchain) have no
  # command to check them with; they are left out and counted.
  mapfile -t tracked < <(git ls-files 'src/*.cpp' 'tests/*.cpp' 'tools/*.cpp')
  files=()
  for f in "${tracked[@]}"; do
    if grep -qxF "$PWD/$f" build/tidy/files.txt; then files+=("$f"); fi
  done
  if [ ${#files[@]} -lt ${#tracked[@]} ]; then
    echo "check-tidy: $(( ${#tracked[@]} - ${#files[@]} )) file(s) outside this build left out"
  fi
fi
fix=()
if [ "${TIDY_FIX:-0}" = 1 ]; then fix=(--fix); fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "${TIDY_JOBS:-$(nproc)}" -n 1 clang-tidy -p build/tidy --quiet --warnings-as-errors='*' "${fix[@]}" \
    >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  # One line a finding, each once (a header's finding comes back with every file that includes it).
  grep -E '(warning|error):' "$log" | sort -u >&2 || cat "$log" >&2
  echo "check-tidy: $(grep -cE '(warning|error):' "$log" || true) finding(s) in ${#files[@]} file(s)" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} files clean"
