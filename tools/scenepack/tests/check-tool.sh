#!/usr/bin/env bash
# The scenepack tool on a hand-written pack: compile, check, info, dump and compile back,
# merge, embed, and the refusal of a pack with an index past its vertices.
# Usage: check-tool.sh <scenepack> <work folder>
set -uo pipefail
tool=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$tool" compile "$here/Corner.txt" corner.sss || fail "compile of Corner.txt"
[ "$("$tool" check corner.sss)" = "corner.sss: ok" ] || fail "check of the compiled pack"

expected_info="texture images: 0 (0 bytes)
materials: 1
geometry objects: 2 (1 meshes, 3 vertices, 1 triangles, 0 vertex-animated, 2 matrix frames)
lights: 1
cameras: 1
environment ambient: 255 255 255 0 (0 excluded)"
[ "$("$tool" info corner.sss)" = "$expected_info" ] || fail "info: $("$tool" info corner.sss)"

# The full text form compiles back to the same bytes.
"$tool" dump corner.sss --full > corner.txt && "$tool" compile corner.txt again.sss \
    && cmp -s corner.sss again.sss || fail "dump --full and compile do not give the same pack"
"$tool" dump corner.sss | grep -q '\.\.\.<truncated>' \
    || fail "dump without --full should cut the vertex bytes"

"$tool" merge both.sss corner.sss corner.sss || fail "merge"
"$tool" info both.sss | grep -qx "materials: 2" || fail "merge: two materials expected"

printf 'BM-not-really-an-image' > stone.bmp
"$tool" embed corner.sss Stone.bmp=stone.bmp || fail "embed"
"$tool" info corner.sss | grep -qx "texture images: 1 (22 bytes)" || fail "embed: one image of 22 bytes expected"
"$tool" embed corner.sss Stone.bmp 2> /dev/null && fail "embed without a file name should fail"

# An index past the vertices: refused with the reason, and nothing written.
sed 's|indices: "\\000\\000\\001\\000\\002\\000"|indices: "\\000\\000\\001\\000\\003\\000"|' "$here/Corner.txt" > bad.txt
grep -q '\\003\\000' bad.txt || fail "the broken fixture was not made"
message=$("$tool" compile bad.txt bad.sss 2>&1) && fail "a pack with a bad index compiled"
[ "$message" = 'bad.sss: object "Slab", mesh 0 of frame 0: index 2 is 3, not below the vertex count 3' ] \
    || fail "message for the bad index: $message"
[ ! -e bad.sss ] || fail "a refused pack was written"
# A file that is no pack at all.
printf '\377\377\377\377' > junk.sss
"$tool" check junk.sss > /dev/null 2>&1 && fail "junk passed the check"

[ "$failures" -eq 0 ] && echo "scenepack tool: all checks passed"
exit "$failures"
