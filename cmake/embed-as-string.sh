#!/bin/sh
# embed-as-string.sh XXD IN OUT: writes IN's bytes to OUT as lines of one C++ string literal, each
# byte spelled \xNN. A compiler reads such a literal as a single token a line, where an initialiser
# list of numbers costs it (and clang-tidy) a node a byte. The literal ends in a NUL of its own
# that is not part of IN.
set -eu
"$1" -p <"$2" | sed -e 's/../\\x&/g' -e 's/^/"/' -e 's/$/"/' >"$3.part"
mv "$3.part" "$3"
