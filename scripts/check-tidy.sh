#!/usr/bin/env bash
# Runs clang-tidy, with the checks kept in .clang-tidy, over every tracked .cpp file under src/ and
# tools/ (the code that ships), in parallel, and fails on any warning. The tests are left out of the
# whole pass: they are half its time (GoogleTest's and JSON's templates, walked again for every
# test program), and they are built with every warning as an error under both sanitizers; a test
# file can still be named to check it alone. Uses the compile commands of the ci build
# (cmake --preset ci) as they are: a target compiled as one unit there is checked as that one unit,
# so the headers its files share are parsed once a target, as in the build, and every file is still
# checked with its own target's flags; up to four such targets built with the very same flags are
# checked together in one run. Inside a unit a file's own findings are reported as if it were
# checked alone (the header filter takes in the unit's files beside the headers under src/).
#   scripts/check-tidy.sh            every file under src/ and tools/
#   scripts/check-tidy.sh FILE...    only these (tests/ too), each on its own with its target's flags
#   TIDY_JOBS=N                      parallel runs (default: the number of cores)
#   TIDY_FIX=1                       apply the checks' fixes instead of failing on them
#   TIDY_CACHE=0                     check again the units an earlier run found clean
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

# The generated sources (the embedded fonts, the built-in candy games) exist once the ci tree has
# been built; made here when missing, so a tree that was only configured parses as well.
generated=(src/frontend/generated/DejaVuSans.inc src/frontend/generated/DejaVuSans-Bold.inc
           tools/balance/candy_games_builtin.cpp)
for g in "${generated[@]}"; do
  if [ ! -f "build/ci/$g" ]; then
    cmake --build build/ci --target "${generated[@]}" >/dev/null
    break
  fi
done

tidy=build/tidy
rm -rf "$tidy/units" "$tidy/single" "$tidy/logs" "$tidy/preprocess"
mkdir -p "$tidy/units" "$tidy/single" "$tidy/logs" "$tidy/preprocess"
# Writes $tidy/units/compile_commands.json with units.txt (what to check, the largest first),
# $tidy/single/compile_commands.json (a command for each file on its own, with its target's
# flags), $tidy/members.json (the files each unit combines) and $tidy/files.txt (every file the
# units check).
python3 - "$ci" "$tidy" "$PWD" "$@" <<'PY'
import json, os, re, shlex, sys
ci, tidy, root, wanted = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
# The precompiled headers are left out: clang-tidy parses those few headers itself (gcc's cannot be
# read by it; with clang's it saves about 4%, not worth building them before the check starts).
pch = re.compile(r" -Winvalid-pch| -Xclang -include-pch -Xclang \S+| (-Xclang )?-include (-Xclang )?\S*cmake_pch\.hxx")
# The combined source CMake writes for a target compiled as one unit: <target>.dir/<folder>/<name>_N_cxx.cxx.
unit_name = re.compile(r"\.dir/[A-Za-z]+/[a-z]+_\d+_(c|cxx)\.(c|cxx)$")
include = re.compile(r'^#include "([^"]+)"', re.M)

def size(members):  # how much a unit checks, in bytes of its files: what its time follows
    return sum(os.path.getsize(m) for m in members)

def with_file(entry, path):
    command = entry["command"].replace(entry["file"], path)
    return {"directory": entry["directory"], "command": command, "file": path}

def flags(entry):  # the command without its source and outputs: equal for targets built alike
    words, out, skip = shlex.split(entry["command"]), [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-c"):
            skip = True
        elif word != entry["file"] and word != "-MD":
            out.append(word)
    return tuple(out)

def preprocess(entry):  # a shell command printing what clang-tidy reads for this entry, comments
    words = list(flags(entry)) + ["-E", "-C", "-dD", "-o", "-", entry["file"]]  # and macros kept
    return "cd %s && %s\n" % (shlex.quote(entry["directory"]), " ".join(shlex.quote(w) for w in words))

# One-unit targets built with the very same flags are checked a few at a time in one run: every
# run walks the standard library's and JSON's headers again (5.5 s for JSON alone, most of what a
# unit costs), and a run of four targets still ends before the slowest file checked on its own.
def together(units, most=4):
    groups = {}
    for unit in units:
        groups.setdefault(flags(unit[0]), []).append(unit)
    out = []
    for group in groups.values():
        if len(group) == 1:
            out += group
            continue
        group.sort(key=lambda unit: size(unit[1]), reverse=True)
        bins = [[] for _ in range((len(group) + most - 1) // most)]
        for unit in group:  # the largest first, each to the lightest run
            min(bins, key=lambda b: sum(size(u[1]) for u in b)).append(unit)
        for b in bins:
            members = [m for _, ms in b for m in ms]
            name = os.path.join(root, tidy, "units", "together_%d.cxx" % len(out))
            with open(name, "w") as run:
                for member in members:
                    run.write("// NOLINTNEXTLINE(bugprone-suspicious-include)\n#include \"%s\"\n" % member)
            out.append((with_file(b[0][0], name), members))
    return out

units, single = [], {}
for entry in json.load(open(ci)):
    entry["command"] = pch.sub("", entry["command"])
    if unit_name.search(entry["file"]):
        members = include.findall(open(entry["file"]).read())
        # The unit includes .cpp files on purpose; bugprone-suspicious-include is told so on each line.
        name = os.path.join(root, tidy, "units", entry["file"].replace(root + "/", "").replace("/", "_"))
        with open(name, "w") as out:
            for member in members:
                out.write("// NOLINTNEXTLINE(bugprone-suspicious-include)\n#include \"%s\"\n" % member)
        units.append((with_file(entry, name), members))
        for member in members:
            single[member] = with_file(entry, member)
    elif entry["file"].startswith(root + "/") and not entry["file"].startswith(os.path.join(root, "build") + "/"):
        single[entry["file"]] = entry  # a file built on its own; the last command for it wins, as before

if wanted:
    chosen = []
    for path in wanted:
        path = os.path.abspath(path)
        if path not in single:
            sys.exit("check-tidy: no compile command for %s in %s" % (path, ci))
        chosen.append((single[path], [path]))
    files = [path for _, (path,) in chosen]
else:
    tests = os.path.join(root, "tests") + "/"
    units = [(e, members) for e, members in units if not any(m.startswith(tests) for m in members)]
    single = {f: e for f, e in single.items() if not f.startswith(tests)}
    covered = set()
    for _, members in units:
        covered.update(members)
    units = together(units)
    chosen = units + [(e, [f]) for f, e in single.items() if f not in covered]
    # The largest units start first, so the last ones to finish are short.
    chosen.sort(key=lambda unit: size(unit[1]), reverse=True)
    files = sorted(covered | set(single))

json.dump([e for e, _ in chosen], open(os.path.join(tidy, "units", "compile_commands.json"), "w"), indent=1)
for e, _ in chosen:
    with open(os.path.join(tidy, "preprocess", e["file"].replace("/", "_") + ".sh"), "w") as out:
        out.write(preprocess(e))
json.dump(list(single.values()), open(os.path.join(tidy, "single", "compile_commands.json"), "w"), indent=1)
json.dump({e["file"]: members for e, members in chosen}, open(os.path.join(tidy, "members.json"), "w"))
with open(os.path.join(tidy, "units.txt"), "w") as out:
    out.write("".join(e["file"] + "\n" for e, _ in chosen))
with open(os.path.join(tidy, "files.txt"), "w") as out:
    out.write("".join(f + "\n" for f in files))
PY

if [ $# -eq 0 ]; then
  # Files this build does not compile (the web build's own, made with its own toolchain) have no
  # command to check them with; they are left out and counted.
  mapfile -t tracked < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
  checked=0
  for f in "${tracked[@]}"; do
    if grep -qxF "$PWD/$f" "$tidy/files.txt"; then checked=$((checked + 1)); fi
  done
  if [ "$checked" -lt ${#tracked[@]} ]; then
    echo "check-tidy: $(( ${#tracked[@]} - checked )) file(s) outside this build left out"
  fi
  # Only the web build's own files (src/web/, and tools/icons/, a program of that build) may be
  # missing: any other file left out means this script no longer finds what the build compiles (a
  # unit renamed, a target moved), and a check that looks at nothing must not pass.
  missed=()
  for f in "${tracked[@]}"; do
    case "$f" in src/web/*|tools/icons/*) continue ;; esac
    if ! grep -qxF "$PWD/$f" "$tidy/files.txt"; then missed+=("$f"); fi
  done
  if [ "$checked" -eq 0 ] || [ ${#missed[@]} -gt 0 ]; then
    echo "check-tidy: $checked of ${#tracked[@]} files found to check; not found in this build's units:" >&2
    printf '  %s\n' "${missed[@]}" >&2
    exit 1
  fi
else
  checked=$#
fi
# The headers under src/ (as .clang-tidy says) and, inside a unit, the tracked files it combines.
root_re=$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')
export TIDY_FILTER="src/|^$root_re/(src|tests|tools)/.*\\.cpp\$" TIDY_LOGS="$tidy/logs" TIDY_FIX_FLAG=""
if [ "${TIDY_FIX:-0}" = 1 ]; then TIDY_FIX_FLAG=--fix; fi

# A unit found clean is remembered under a hash of everything its run reads: clang-tidy's version,
# the checks, this script, the unit's command, and its source as the preprocessor hands it over
# with comments and macro definitions kept (the unit's files and every header they include, so a
# NOLINT or a macro counts too). Paths under the checkout are hashed relative to it, so another
# clone of the same sources finds the same hash. A unit with that hash is clean without running
# clang-tidy; a unit with findings is never remembered. Only the whole-tree pass remembers, in
# ~/.cache/candyworks-tidy (TIDY_CACHE=0: check everything again).
remembered=""
if [ $# -eq 0 ] && [ "${TIDY_FIX:-0}" != 1 ] && [ "${TIDY_CACHE:-1}" != 0 ]; then
  remembered="${XDG_CACHE_HOME:-$HOME/.cache}/candyworks-tidy"
  mkdir -p "$remembered"
  find "$remembered" -type f -mtime +30 -delete  # what no run has asked for in a month
fi
TIDY_KEY=$({ clang-tidy --version; git ls-files -z -- .clang-tidy '*/.clang-tidy' | xargs -0 cat; cat "$0"; } |
           sha256sum | cut -d' ' -f1)
export TIDY_REMEMBERED="$remembered" TIDY_KEY TIDY_PRE="$tidy/preprocess"
export TIDY_ROOT_SED="$(printf '%s' "$PWD" | sed 's/[.[\*^$#]/\\&/g')"

# run_tidy DB_FOLDER < list: each source on its own line; its output goes to a log of its own,
# and the sources with findings are printed.
failed=()
run_tidy() {
  xargs -P "${TIDY_JOBS:-$(nproc)}" -n 1 -d '\n' sh -c '
    name="$(printf "%s" "$1" | tr / _)"
    log="$TIDY_LOGS/$name.log"
    key=""
    if [ -n "$TIDY_REMEMBERED" ] && [ "$0" = "$TIDY_UNITS" ]; then
      key=$({ echo "$TIDY_KEY"; cat "$TIDY_PRE/$name.sh"; sh "$TIDY_PRE/$name.sh" 2>&1 || echo "unread $$"; } |
            sed "s#$TIDY_ROOT_SED#@ROOT@#g" | sha256sum | cut -d" " -f1)
      if [ -f "$TIDY_REMEMBERED/$key" ]; then
        touch "$TIDY_REMEMBERED/$key"
        echo "clean in an earlier run of the same sources" >"$log"
        exit 0
      fi
    fi
    if clang-tidy -p "$0" --quiet --warnings-as-errors="*" --header-filter="$TIDY_FILTER" $TIDY_FIX_FLAG "$1" \
        >"$log" 2>&1; then
      if [ -n "$key" ]; then : >"$TIDY_REMEMBERED/$key"; fi
    else
      printf "%s\n" "$1"
    fi' "$1" || true
}
export TIDY_UNITS="$tidy/units"
findings() {  # LOG... -> one line a finding, each once (a header's comes back with every includer)
  cat "$@" | grep -E '(warning|error):' | sort -u || true
}

log_of() { printf '%s/%s.log' "$tidy/logs" "$(printf '%s' "$1" | tr / _)"; }

if [ $# -gt 0 ]; then
  mapfile -t bad < <(run_tidy "$tidy/single" <"$tidy/units.txt")
else
  mapfile -t failed < <(run_tidy "$tidy/units" <"$tidy/units.txt")
  bad=()
  if [ ${#failed[@]} -gt 0 ]; then
    # A unit sees every file of its target at once, so a check that follows calls
    # (exception-escape) may find more than it does in each file alone. What fails is what fails
    # file by file, as it always has: the files of the units with findings are checked again,
    # each on its own.
    python3 - "$tidy/members.json" "${failed[@]}" >"$tidy/recheck.txt" <<'PY'
import json, sys
members = json.load(open(sys.argv[1]))
print("\n".join(m for unit in sys.argv[2:] for m in members[unit]))
PY
    mapfile -t bad < <(run_tidy "$tidy/single" <"$tidy/recheck.txt")
  fi
fi
if [ ${#bad[@]} -eq 0 ]; then
  echo "check-tidy: $checked files clean ($(wc -l <"$tidy/units.txt") units)"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "check-tidy: seen only with a whole unit in view, not failing:"
    for unit in "${failed[@]}"; do findings "$(log_of "$unit")"; done | sort -u |
      sed 's/: error: /: /; s/,-warnings-as-errors\]/]/; s/^/  /'
  fi
  exit 0
fi
logs=()
for f in "${bad[@]}"; do logs+=("$(log_of "$f")"); done
if [ -n "$(findings "${logs[@]}")" ]; then findings "${logs[@]}" >&2; else cat "${logs[@]}" >&2; fi
echo "check-tidy: $(findings "${logs[@]}" | wc -l) finding(s) in $checked file(s)" >&2
exit 1
