#!/usr/bin/env python3
"""scripts/bench's reader of callgrind output files, on a small profile
(inlined.callgrind) that has what real ones have: compressed names first
given in a cfn=/cfi= line, a function split over files by fi=/fe=, pieces
from a .tcc header and a .S file, the callee's cost after calls=, relative
positions, a second event and summary/totals figures that differ.

Usage: read_callgrind.py SCRIPT (the path of scripts/bench)"""

import os
import sys
import tempfile
from importlib.machinery import SourceFileLoader

sys.dont_write_bytecode = True  # no cache file beside scripts/bench
bench = SourceFileLoader("bench", sys.argv[1]).load_module()
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "inlined.callgrind")) as f:
    text = f.read().replace("@ROOT@", bench.ROOT)

with tempfile.NamedTemporaryFile("w", suffix=".callgrind") as f:
    f.write(text)
    f.flush()
    profile = bench.read_callgrind(f.name)

root = bench.ROOT
failed = []


def check(what, got, want):
    if got != want:
        failed.append(f"{what}:\n  got  {got!r}\n  want {want!r}")


check("self cost per file and function", profile["costs"], {
    (f"{root}/src/cpu/exec/steps.cpp", "step_add"): 100 + 50 + 20 + 40,
    (f"{root}/include/cpu/rtl.h", "step_add"): 30,
    ("/usr/include/c++/12/bits/vector.tcc", "grow"): 200 + 10,
    ("./string/../sysdeps/x86_64/multiarch/memmove-vec-unaligned-erms.S", "grow"): 60,
    ("???", "0x0000000000401000"): 5,
})
check("summary and totals", (profile["summary"], profile["totals"]), (1000, 515))
# Shares are of the summary, as callgrind_annotate's PROGRAM TOTALS; the
# pieces of a function add up under its name, files named from the tree top.
check("top functions", bench.top_functions(profile, 2), [
    (270, 27.0, "grow", ["./string/../sysdeps/x86_64/multiarch/memmove-vec-unaligned-erms.S",
                         "/usr/include/c++/12/bits/vector.tcc"]),
    (240, 24.0, "step_add", ["include/cpu/rtl.h", "src/cpu/exec/steps.cpp"]),
])

for f in failed:
    print("FAILED " + f)
sys.exit(1 if failed else 0)
