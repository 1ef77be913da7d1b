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
    # A clone of its own, configured as the README's build section does it
    # (without the test suite and the benchmarks, which this recipe does not
    # need); the recipe builds it.
    for f in CMakeLists.txt cmake guest include src; do cp -r "$src/$f" ~/quix/; done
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
