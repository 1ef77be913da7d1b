# Guest images: raw i386 code built with the host gcc/binutils, linked at
# 0x100000 and flattened with objcopy. quix_guest(NAME SOURCES a.c b.S ...)
# makes the target guest_NAME and the file ${QUIX_GUEST_DIR}/NAME.bin; the
# path is also kept in the global property QUIX_GUEST_<NAME>.
#
# Every image is checked when it is linked: quix-opcheck lists each
# instruction outside the emulated subset with its source line (the images
# are built with -g; NAME.elf keeps the debug information, NAME.bin has only
# the loaded bytes) and the build fails.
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
                 ${QUIX_GUEST_KIT}/opcheck/elf_file.cpp)
  target_compile_definitions(quix-opcheck PRIVATE QUIX_OBJDUMP="${QUIX_OBJDUMP}")
  set(QUIX_OPCHECK quix-opcheck)
endif()
set(QUIX_GUEST_CFLAGS
    -m32 -march=i386 -ffreestanding -nostdlib -fno-pic -fno-pie
    -fno-stack-protector -fno-asynchronous-unwind-tables -fno-exceptions
    -fno-tree-loop-distribute-patterns
    # Block copies become calls to the runtime's memcpy, never rep movs.
    -mstringop-strategy=libcall
    -O2 -g -Wall -Wextra -I${QUIX_GUEST_KIT}/include)

function(quix_guest name)
  cmake_parse_arguments(G "NO_RUNTIME" "" "SOURCES;CFLAGS" ${ARGN})
  if(NOT G_SOURCES)
    set(G_SOURCES ${G_UNPARSED_ARGUMENTS})
  endif()
  set(objdir ${QUIX_GUEST_DIR}/${name}.obj)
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
      COMMAND ${QUIX_GUEST_CC} ${QUIX_GUEST_CFLAGS} ${G_CFLAGS} -c ${abs} -o ${obj}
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
    COMMAND ${QUIX_GUEST_LD} -m elf_i386 -z noexecstack -T ${QUIX_GUEST_KIT}/link.ld -o ${elf} ${objs}
    COMMAND ${QUIX_OPCHECK} ${elf}
    COMMAND ${QUIX_GUEST_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${objs} ${QUIX_GUEST_KIT}/link.ld ${QUIX_OPCHECK}
    COMMENT "guest: linking and checking ${name}.bin" VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${bin})
  set_property(GLOBAL APPEND PROPERTY QUIX_GUEST_IMAGES ${name})
  set_property(GLOBAL PROPERTY QUIX_GUEST_${name} ${bin})
endfunction()
