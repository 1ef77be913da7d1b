#!/bin/bash
# quix_add_test from a project outside the tree, with the installed kit: a
# guest that ends at the good trap passes; one at the bad trap, one that runs
# into an invalid opcode, one that stores outside guest memory, one that
# never ends and one that parts from its reference under -d fail, each
# saying why, with the guest's output in the log. MODEL picks the model a
# raw image runs on.
#   add_test_project.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd) bin=$(cd "$2" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quix-add-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$bin" --prefix "$scratch/opt" >/dev/null
mkdir "$scratch/proj"
cd "$scratch/proj"
cat > good.c <<'C'
#include <quix.h>
int main(void) { quix_puts("good: hello\n"); return 0; }
C
cat > bad.c <<'C'
#include <quix.h>
int main(void) { quix_puts("bad: hello\n"); return 3; }
C
# Bytes in .rodata run as code: 0f 05 is no instruction of the machine.
cat > abort.c <<'C'
#include <quix.h>
static const unsigned char junk[] = {0x0f, 0x05};
int main(void) {
  quix_puts("abort: hello\n");
  ((void (*)(void))junk)();
  return 0;
}
C
cat > wild.c <<'C'
#include <quix.h>
int main(void) {
  quix_puts("wild: hello\n");
  *(volatile uint32_t *)0x9000000 = 1;
  return 0;
}
C
cat > spin.c <<'C'
#include <quix.h>
volatile int forever = 1;
int main(void) {
  quix_puts("spin: hello\n");
  while (forever) {}
  return 0;
}
C
cat > shift.c <<'C'
#include <quix.h>
volatile uint32_t count = 40;
uint64_t shifted(uint64_t x) { return x << count; }
int main(void) { return (int)(shifted(3) >> 40) - 3; }
C
# Ends at the good trap, but its 8-bit add sets ZF where the i386 does not.
cp "$src/tests/difftest/guests/narrow_add_zf.S" differs.S
cat > CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(guests NONE)
find_package(QuixGuest REQUIRED)
enable_testing()
foreach(g good bad abort wild spin)
  quix_guest(${g} ${g}.c)
endforeach()
quix_guest(differs differs.S SUBSET_ONLY)
quix_add_test(differs_alone differs)
quix_add_test(differs differs ARGS -d ${QUIX_UNICORN_REF})
# shld, which only the i386 model runs: the ELF file names the model, the
# raw image needs MODEL.
quix_guest(shift shift.c MODEL i386)
quix_add_test(shift shift)
quix_add_test(shift_bin ${QUIX_GUEST_DIR}/shift.bin MODEL i386)
quix_add_test(shift_bin_q86 ${QUIX_GUEST_DIR}/shift.bin)
quix_add_test(good good)
# -q: the report comes on standard error, without colour.
quix_add_test(good_bin ${QUIX_GUEST_DIR}/good.bin ARGS -q -l ignored.log)
quix_add_test(bad bad)
quix_add_test(abort abort)
quix_add_test(wild wild)
quix_add_test(spin spin TIMEOUT 3)
CMAKE
cmake -S . -B build -G Ninja -DCMAKE_PREFIX_PATH="$scratch/opt" >/dev/null
cmake --build build >/dev/null
status=0
start=$SECONDS
output=$(ctest --test-dir build -j6 --output-on-failure 2>&1) || status=$?
took=$((SECONDS - start))
echo "$output"
[ "$status" != 0 ] || fail "ctest passed although guests failed"

failed=$(sed 's/^[0-9]*://' build/Testing/Temporary/LastTestsFailed.log | sort | tr '\n' ' ')
expected="abort bad differs shift_bin_q86 spin wild "
[ "$failed" = "$expected" ] || fail "the failed tests are '$failed', not '$expected'"

log=build/Testing/Temporary/LastTest.log
# The log of each test: from its command line to its end.
test_log() { awk -v t="$1" '$0 ~ "^[0-9]+/[0-9]+ Testing: " t "$" { on = 1 } on { print } on && /^"[^"]*" end time:/ { exit }' "$log"; }
expect() {  # TEST TEXT...: each text is in that test's log
  local t=$1 text
  shift
  for text in "$@"; do
    grep -qF -- "$text" <<<"$(test_log "$t")" || fail "the log of '$t' lacks '$text'"
  done
}
expect good "good: hello" "quix: HIT GOOD TRAP" "quix_add_test: passed (HIT GOOD TRAP)"
expect good_bin "good: hello" "-q -l ignored.log $PWD/build/guest-images/good.bin" "quix_add_test: passed"
expect bad "bad: hello" "quix: HIT BAD TRAP" "quix_add_test: FAILED: the guest ended at HIT BAD TRAP"
expect abort "abort: hello" "invalid opcode(eip = 0x" "quix_add_test: FAILED: the run ended with ABORT"
expect wild "wild: hello" "physical address(0x09000000) is out of bound" \
  "quix_add_test: FAILED: exit status 1 (a fatal stop ends with 1)"
expect spin "spin: hello" "quix_add_test: FAILED: the guest did not end within 3 s"
expect differs_alone "quix_add_test: passed"
expect differs "difftest: the registers differ" "quix_add_test: FAILED: the run ended with ABORT"
expect shift "quix_add_test: passed"
expect shift_bin "-m i386 $PWD/build/guest-images/shift.bin" "quix_add_test: passed"
expect shift_bin_q86 "invalid opcode(eip = 0x" "quix_add_test: FAILED: the run ended with ABORT"
# The script's own timeout ended the endless guest, not ctest's backstop.
[ "$took" -lt 30 ] || fail "the tests took $took s"
echo "quix_add_test: ok"
