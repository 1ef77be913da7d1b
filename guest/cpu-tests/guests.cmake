# CPU test programs: each checks its results against values worked out on the
# host and returns the number of mismatches (0 = good trap). Each is also
# built as a 32-bit Linux program from the same source (cpu_NAME.native), so
# a test can compare its output on the host processor with the emulator's.
set(CPU_TEST_PROGRAMS sort sieve strings recursion int64 bits vm narrow)
set(CPU_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

# cpu_test_native(NAME SOURCE [gcc flags ...])
function(cpu_test_native name src)
  set(objdir ${QUIX_GUEST_DIR}/${name}.native-obj)
  set(objs)
  foreach(s ${CPU_TEST_DIR}/native/start.S ${QUIX_GUEST_KIT}/runtime.c ${src})
    get_filename_component(base ${s} NAME)
    set(obj ${objdir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${QUIX_GUEST_CC} -I${CPU_TEST_DIR}/native ${QUIX_GUEST_CFLAGS} ${ARGN} -c ${s} -o ${obj}
      DEPENDS ${s} ${CPU_TEST_DIR}/native/quix.h ${CPU_TEST_DIR}/report.h ${QUIX_GUEST_KIT}/include/quix-integer.h
      COMMENT "native: compiling ${base} for ${name}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(exe ${QUIX_GUEST_DIR}/${name}.native)
  add_custom_command(OUTPUT ${exe}
    COMMAND ${QUIX_GUEST_LD} -m elf_i386 --no-warn-rwx-segments -z noexecstack -T ${QUIX_GUEST_KIT}/link.ld -o ${exe} ${objs}
    DEPENDS ${objs} ${QUIX_GUEST_KIT}/link.ld
    COMMENT "native: linking ${name}.native" VERBATIM)
  add_custom_target(native_${name} ALL DEPENDS ${exe})
  set_property(GLOBAL APPEND PROPERTY CPU_TEST_NATIVE_TARGETS native_${name})
endfunction()

foreach(p ${CPU_TEST_PROGRAMS})
  quix_guest(cpu_${p} SOURCES ${CPU_TEST_DIR}/${p}.c)
  cpu_test_native(cpu_${p} ${CPU_TEST_DIR}/${p}.c)
endforeach()
# The same programs for the i386 model, as gcc compiles them for each
# processor from the i386 to the P6: the build's check of each image shows
# that the model has every instruction gcc uses there.
foreach(march i386 i486 i586 i686)
  foreach(p ${CPU_TEST_PROGRAMS})
    quix_guest(cpu_i386_${p}_${march} SOURCES ${CPU_TEST_DIR}/${p}.c MODEL i386 CFLAGS -march=${march})
  endforeach()
endforeach()
foreach(level O0 O1 O2 O3 Os)
  quix_guest(cpu_i386_helpers_${level} SOURCES ${CPU_TEST_DIR}/helpers.c MODEL i386 CFLAGS -${level})
endforeach()

# cpu_test_levels(NAME LEVEL ...): NAME.c built at each level, as a guest
# and natively, a test program NAME_LEVEL.
macro(cpu_test_levels name)
  foreach(level ${ARGN})
    quix_guest(cpu_${name}_${level} SOURCES ${CPU_TEST_DIR}/${name}.c CFLAGS -${level})
    cpu_test_native(cpu_${name}_${level} ${CPU_TEST_DIR}/${name}.c -${level})
    list(APPEND CPU_TEST_PROGRAMS ${name}_${level})
  endforeach()
endmacro()

# The integer helpers of quix.h at every optimisation level: the build's
# check of each image shows that they keep to the subset there.
cpu_test_levels(helpers O0 O1 O2 O3 Os)
# libgcc's bit-count routines from the runtime.
cpu_test_levels(bitcount O0 O2)
set_property(GLOBAL PROPERTY CPU_TEST_PROGRAMS ${CPU_TEST_PROGRAMS})

# main(int argc, char **argv) runs to the good trap: start.S's arguments.
foreach(level O0 O2)
  quix_guest(cpu_args_${level} SOURCES ${CPU_TEST_DIR}/args.c CFLAGS -${level})
  quix_add_test(guest.args_${level} cpu_args_${level})
  set_tests_properties(guest.args_${level} PROPERTIES LABELS guest)
endforeach()
