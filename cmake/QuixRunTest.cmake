# Runs one guest for quix_add_test and judges how it ended:
#   cmake -DQUIX_TIMEOUT=s -P QuixRunTest.cmake -- quix-headless -b ... IMAGE
# Its output goes to the log as it comes. Batch mode exits 0 whatever the
# guest did, so the end is read from the run's report.
set(command)
set(seen_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(seen_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "QuixRunTest.cmake: no command after --")
endif()
list(JOIN command " " shown)
message("quix_add_test: ${shown}")

execute_process(COMMAND ${command}
  TIMEOUT ${QUIX_TIMEOUT}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out ECHO_OUTPUT_VARIABLE
  ERROR_VARIABLE err ECHO_ERROR_VARIABLE)

# The report may be coloured, and on either stream.
string(ASCII 27 esc)
string(REGEX REPLACE "${esc}\\[[0-9;]*m" "" text "${out}\n${err}")
if(NOT status MATCHES "^[0-9]+$")
  # A timeout or a signal: the text says which.
  if(status MATCHES "timeout")
    message(FATAL_ERROR "quix_add_test: FAILED: the guest did not end within ${QUIX_TIMEOUT} s")
  endif()
  message(FATAL_ERROR "quix_add_test: FAILED: ${status}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "quix_add_test: FAILED: exit status ${status} (a fatal stop ends with 1)")
elseif(text MATCHES "quix: HIT BAD TRAP")
  message(FATAL_ERROR "quix_add_test: FAILED: the guest ended at HIT BAD TRAP")
elseif(text MATCHES "quix: ABORT")
  message(FATAL_ERROR "quix_add_test: FAILED: the run ended with ABORT")
elseif(NOT text MATCHES "quix: HIT GOOD TRAP at eip = 0x")
  message(FATAL_ERROR "quix_add_test: FAILED: the run ended without HIT GOOD TRAP")
endif()
message("quix_add_test: passed (HIT GOOD TRAP)")
