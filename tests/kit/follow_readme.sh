#!/bin/bash
# Follows one of the README's guest recipes word for word in a scratch home
# folder: the clone is ~/quix, the program myprog.c in a folder of its own.
#   follow_readme.sh RECIPE SOURCE_DIR BUILD_DIR
# The recipe is the shell block after "<!-- recipe RECIPE -->"; the blocks
# after "<!-- recipe-file NAME [RECIPE] -->" are the files it starts with.
# It must build without a warning, run the program and end at the good trap.
set -euo pipefail
recipe=$1 src=$(cd "$2" && pwd) bin=$(cd "$3" && pwd)
readme=$src/README.md

# The fenced block after the first line that is exactly $1.
block() {
  awk -v marker="$1" '
    $0 == marker { found = 1; next }
    found && !inside && /^```/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }' "$readme"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quix-recipe-$recipe.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch
# The recipe builds a whole clone; the machine may be shared.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
mkdir -p ~/quix ~/work/a/folder

case $recipe in
  in-tree)
    # A clone of its own (the tree without its build folders), configured as
    # the README's build section does it, without the test suite and the
    # benchmarks, which this recipe does not need; the recipe builds it.
    find "$src" -mindepth 1 -maxdepth 1 ! -name .git ! -name 'build*' -exec cp -r {} ~/quix/ \;
    cmake -S ~/quix -B ~/quix/build -G Ninja -DQUIX_TESTS=OFF -DQUIX_BENCH=OFF >/dev/null
    ;;
  *)
    # The clone and its build as they are.
    ln -s "$src/guest" ~/quix/guest
    ln -s "$bin" ~/quix/build
    ;;
esac

cd ~/work/a/folder
grep -E '^<!-- recipe-file ' "$readme" | while read -r marker; do
  set -- $marker   # <!-- recipe-file NAME [RECIPE] -->
  [ $# = 4 ] || [ "$4" = "$recipe" ] || continue
  block "$marker" > "$3"
done
commands=$(block "<!-- recipe $recipe -->")
[ -n "$commands" ] || { echo "README.md has no recipe '$recipe'"; exit 1; }
[ -s myprog.c ] || { echo "README.md has no myprog.c"; exit 1; }

echo "--- recipe $recipe:"
echo "$commands"
echo "---"
status=0
output=$(bash -euo pipefail -c "$commands" 2>&1) || status=$?
echo "$output"
fail() { echo "FAILED: $*"; exit 1; }
[ "$status" = 0 ] || fail "the recipe ended with status $status"
if grep -i 'warning' <<<"$output"; then fail "the build warned"; fi
grep -q 'Hello, QUIX!' <<<"$output" || fail "the program's greeting is missing"
grep -q 'HIT GOOD TRAP' <<<"$output" || fail "the run did not end at the good trap"
echo "recipe $recipe: ok"

[ "$recipe" = installed ] || exit 0
# Both references are installed, the package names them, and each loads and
# runs the program to its good trap.
cat >> CMakeLists.txt <<'LIST'
file(WRITE ${CMAKE_BINARY_DIR}/references "${QUIX_REF}\n${QUIX_UNICORN_REF}\n")
LIST
cmake build >/dev/null
[ "$(cat build/references)" = "$HOME/opt/quix/lib/quix/libquix-ref.so
$HOME/opt/quix/lib/quix/libquix-unicorn-ref.so" ] || fail "the package names the references $(cat build/references)"
while read -r ref; do
  output=$(~/opt/quix/bin/quix-headless -b -d "$ref" build/guest-images/myprog.bin 2>&1) ||
    fail "-d $ref ended with status $?: $output"
  grep -q "Differential testing against '$ref'" <<<"$output" || fail "-d $ref: $output"
  grep -q 'HIT GOOD TRAP' <<<"$output" || fail "-d $ref did not reach the good trap: $output"
done < build/references
echo "the installed references: ok"

# The installed kit checks each image: a program with a 64-bit shift by a
# variable count fails the build, naming the instruction, its address, its
# source line and the helper to use.
cat > shift.c <<'PROGRAM'
#include <quix.h>
volatile uint32_t count = 40;
uint64_t shifted(uint64_t x) { return x << count; }
int main(void) { return (int)(shifted(3) >> 40) - 3; }
PROGRAM
echo 'quix_guest(shift shift.c)' >> CMakeLists.txt
status=0
output=$(cmake --build build 2>&1) || status=$?
echo "$output"
[ "$status" != 0 ] || fail "an image with a 64-bit shift was built"
[ ! -e build/guest-images/shift.bin ] || fail "the image that failed its check was written"
grep -Eq 'shift\.elf: 0x001[0-9a-f]{5}: 0f a5 [0-9a-f ]+'$'\t''shld .*\(opcode 0x0f 0xa5 is not implemented\)' <<<"$output" ||
  fail "no line names the shld and its address"
[ "$(grep -Ec "^ +at $PWD/shift\.c:3\$" <<<"$output")" = 2 ] ||
  fail "not both shld (in shifted and inlined in main) name shift.c:3"
grep -q 'hint: a 64-bit shift left, or a 64-bit multiply by a constant that gcc makes of shifts and adds (x \* 5, x \* 0x10001, at -O0 to -O3): use quix_shl64 (quix.h) for the shift' <<<"$output" || fail "no hint"
status=0
cmake --build build >/dev/null 2>&1 || status=$?
[ "$status" != 0 ] || fail "the second build passed over the failed check"
echo "a failing check fails the build: ok"

# Built for the i386 model, the same program passes its check, and its ELF
# file names the model in its note.
sed -i 's/^quix_guest(shift shift.c)$/quix_guest(shift shift.c MODEL i386)/' CMakeLists.txt
output=$(cmake --build build 2>&1) || { echo "$output"; fail "the i386 build of the 64-bit shift failed"; }
[ -s build/guest-images/shift.bin ] || fail "no image for the i386 model"
readelf -n build/guest-images/shift.elf | grep -q 'description data: 69 33 38 36 00' ||
  fail "shift.elf names no i386 model"
~/opt/quix/bin/quix-opcheck build/guest-images/shift.elf || fail "the checker refused the i386 image by its note"
echo "MODEL i386: ok"
