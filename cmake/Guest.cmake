# Guest images: raw i386 code built with the host gcc/binutils, linked at
# 0x100000 and flattened with objcopy.
#   quix_guest(NAME [SOURCES] a.c b.S ... [CFLAGS flag ...] [NO_RUNTIME]
#              [MODEL q86|i386] [SUBSET_ONLY])
# makes the target guest_NAME and the file ${QUIX_GUEST_DIR}/NAME.bin; the
# path is also kept in the global property QUIX_GUEST_<NAME>, the model in
# QUIX_GUEST_MODEL_<NAME>.
#
# MODEL is the machine model the image is built for (q86 by default, the one
# quix runs unless told otherwise); NAME.elf carries it in a note, which
# quix and quix-opcheck read. Every image is checked for its model when it
# is linked: quix-opcheck lists each instruction the model lacks and, for
# q86, each one whose flags differ from the i386's where they are read, with
# its source line (the images are built with -g; NAME.elf keeps the debug
# information, NAME.bin has only the loaded bytes), and the build fails.
# SUBSET_ONLY leaves out the flag check, for a program that tests q86's own
# flag rules.
#
# In this tree the kit is guest/ and the checker is built here; the installed
# package (QuixGuestConfig.cmake) sets QUIX_GUEST_KIT and QUIX_OPCHECK first.
find_program(QUIX_GUEST_CC gcc REQUIRED)
find_program(QUIX_GUEST_LD ld REQUIRED)
find_program(QUIX_GUEST_OBJCOPY objcopy REQUIRED)
find_program(QUIX_OBJDUMP objdump REQUIRED)
set(QUIX_GUEST_DIR ${CMAKE_BINARY_DIR}/guest-images)
if(NOT QUIX_GUEST_KIT)
  get_filename_component(QUIX_GUEST_KIT ${CMAKE_CURRENT_LIST_DIR}/../guest ABSOLUTE)
endif()
if(NOT QUIX_OPCHECK)
  add_executable(quix-opcheck ${QUIX_GUEST_KIT}/opcheck/opcheck_main.cpp ${QUIX_GUEST_KIT}/opcheck/opcode_subset.cpp
                 ${QUIX_GUEST_KIT}/opcheck/flag_check.cpp ${QUIX_GUEST_KIT}/opcheck/elf_file.cpp)
  target_compile_definitions(quix-opcheck PRIVATE QUIX_OBJDUMP="${QUIX_OBJDUMP}")
  set(QUIX_OPCHECK quix-opcheck)
endif()
set(_quix_guest_common_cflags
    -m32 -ffreestanding -nostdlib -fno-pic -fno-pie
    -fno-stack-protector -fno-asynchronous-unwind-tables -fno-exceptions
    -fno-tree-loop-distribute-patterns)
set(QUIX_GUEST_CFLAGS
    ${_quix_guest_common_cflags} -march=i386
    # Block copies become calls to the runtime's memcpy, never rep movs.
    -mstringop-strategy=libcall
    -O2 -g -Wall -Wextra -I${QUIX_GUEST_KIT}/include)
# The i386 model runs the P6's integer instructions (cmov, bswap, the string
# instructions): gcc may use them all.
set(QUIX_GUEST_CFLAGS_I386
    ${_quix_guest_common_cflags} -march=i686
    -O2 -g -Wall -Wextra -I${QUIX_GUEST_KIT}/include)
unset(_quix_guest_common_cflags)

function(quix_guest name)
  cmake_parse_arguments(G "NO_RUNTIME;SUBSET_ONLY" "MODEL" "SOURCES;CFLAGS" ${ARGN})
  if(NOT G_SOURCES)
    set(G_SOURCES ${G_UNPARSED_ARGUMENTS})
  endif()
  if(NOT G_MODEL)
    set(G_MODEL q86)
  endif()
  if(G_MODEL STREQUAL "q86")
    set(cflags ${QUIX_GUEST_CFLAGS})
    set(note_flags)
  elseif(G_MODEL STREQUAL "i386")
    set(cflags ${QUIX_GUEST_CFLAGS_I386})
    set(note_flags -DQUIX_MODEL_I386)
  else()
    message(FATAL_ERROR "quix_guest(${name}): unknown MODEL '${G_MODEL}' (the models are q86 and i386)")
  endif()
  set(check_flags --model ${G_MODEL})
  if(G_SUBSET_ONLY)
    list(APPEND check_flags --subset-only)
  endif()
  set(objdir ${QUIX_GUEST_DIR}/${name}.obj)
  set(note ${objdir}/model-note.o)
  add_custom_command(OUTPUT ${note}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
    COMMAND ${QUIX_GUEST_CC} -m32 ${note_flags} -c ${QUIX_GUEST_KIT}/model-note.S -o ${note}
    DEPENDS ${QUIX_GUEST_KIT}/model-note.S
    COMMENT "guest: the ${G_MODEL} model note for ${name}" VERBATIM)
  set(objs)
  set(inputs ${G_SOURCES})
  if(NOT G_NO_RUNTIME)
    list(PREPEND inputs ${QUIX_GUEST_KIT}/start.S ${QUIX_GUEST_KIT}/runtime.c)
  endif()
  foreach(src ${inputs})
    # Relative to the file that calls quix_guest (a guests.cmake), not to the
    # directory that includes it.
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    get_filename_component(base ${src} NAME)
    set(obj ${objdir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${QUIX_GUEST_CC} ${cflags} ${G_CFLAGS} -c ${abs} -o ${obj}
      DEPENDS ${abs} ${QUIX_GUEST_KIT}/include/quix.h ${QUIX_GUEST_KIT}/include/quix-integer.h
      COMMENT "guest: compiling ${base} for ${name}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(elf ${QUIX_GUEST_DIR}/${name}.elf)
  set(bin ${QUIX_GUEST_DIR}/${name}.bin)
  # With -z noexecstack an assembly source need not say that it wants no
  # executable stack. The image is written only after the check, so a failed
  # check leaves no image to run and fails the next build too.
  add_custom_command(OUTPUT ${bin} ${elf}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${bin}
    COMMAND ${QUIX_GUEST_LD} -m elf_i386 -z noexecstack -T ${QUIX_GUEST_KIT}/link.ld -o ${elf} ${objs} ${note}
    COMMAND ${QUIX_OPCHECK} ${check_flags} ${elf}
    COMMAND ${QUIX_GUEST_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${objs} ${note} ${QUIX_GUEST_KIT}/link.ld ${QUIX_OPCHECK}
    COMMENT "guest: linking and checking ${name}.bin" VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${bin})
  set_property(GLOBAL APPEND PROPERTY QUIX_GUEST_IMAGES ${name})
  set_property(GLOBAL PROPERTY QUIX_GUEST_${name} ${bin})
  set_property(GLOBAL PROPERTY QUIX_GUEST_MODEL_${name} ${G_MODEL})
  set_property(GLOBAL PROPERTY QUIX_GUEST_SUBSET_ONLY_${name} ${G_SUBSET_ONLY})
endfunction()
