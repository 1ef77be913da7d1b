# The two references for differential testing (-d), built next to the
# programs: QUIX's own core as a shared library, and the same five entries
# over the Unicorn engine.
find_library(UNICORN_LIBRARY unicorn REQUIRED)
find_path(UNICORN_INCLUDE_DIR unicorn/unicorn.h REQUIRED)

set(QUIX_REFERENCE_MAP ${CMAKE_SOURCE_DIR}/src/difftest/reference.map)

# -fPIC after the project's -fno-pie, which would cancel it; -Bsymbolic: the
# programs export entries of the same names, which must not replace the
# library's own.
function(quix_reference name)
  target_compile_options(${name} PRIVATE -fPIC)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${QUIX_REFERENCE_MAP})
  target_link_options(${name} PRIVATE -Wl,--version-script=${QUIX_REFERENCE_MAP} -Wl,-Bsymbolic)
  # Under clang's sanitizers the runtime is in the program, not the library.
  if(NOT QUIX_SANITIZE AND NOT QUIX_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# The headless core once more, position-independent: the programs' own
# objects are not.
quix_core(quix_core_reference 0)
target_compile_options(quix_core_reference PRIVATE -fPIC)
add_library(quix-ref SHARED)
target_link_libraries(quix-ref PRIVATE quix_core_reference)
quix_reference(quix-ref)
# The library keeps its own C++ runtime, as the programs do (they export
# theirs).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUIX_SANITIZE AND NOT QUIX_FUZZ)
  target_link_options(quix-ref PRIVATE -static-libstdc++ -static-libgcc)
endif()

add_library(quix-unicorn-ref SHARED ${CMAKE_SOURCE_DIR}/src/difftest/unicorn-ref.c)
target_include_directories(quix-unicorn-ref PRIVATE ${UNICORN_INCLUDE_DIR})
target_link_libraries(quix-unicorn-ref PRIVATE ${UNICORN_LIBRARY})
quix_reference(quix-unicorn-ref)
set_target_properties(quix-ref quix-unicorn-ref PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Installed beside each other in PREFIX/lib/quix, out of the system's library
# path: they are opened by name with -d, never linked.
install(TARGETS quix-ref quix-unicorn-ref LIBRARY DESTINATION lib/quix)
