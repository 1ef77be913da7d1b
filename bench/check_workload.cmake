# Runs one workload image in batch mode and checks its result line against
# the host build's and that the run ended at the good trap.
#   cmake -DQUIX=quix-headless -DIMAGE=x.bin -DEXPECTED=x.expected -P check_workload.cmake
execute_process(COMMAND ${QUIX} -b ${IMAGE}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 50)
file(READ ${EXPECTED} expected)
string(STRIP "${expected}" expected)
if(NOT expected MATCHES " checksum 0x[0-9a-f]+$")
  message(FATAL_ERROR "no result line in ${EXPECTED}: '${expected}'")
endif()
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit status ${rc}\nstdout:\n${out}\nstderr:\n${err}")
endif()
string(FIND "${out}" "\n${expected}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected the line '${expected}'\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT out MATCHES "quix: HIT GOOD TRAP")
  message(FATAL_ERROR "the run did not end at the good trap\nstdout:\n${out}\nstderr:\n${err}")
endif()
message(STATUS "${expected}")
