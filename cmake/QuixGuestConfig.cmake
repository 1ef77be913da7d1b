# The installed QUIX guest kit. After find_package(QuixGuest),
# quix_guest(NAME main.c ...) builds guest-images/NAME.bin (and NAME.elf with
# debug information) in the project's build tree, each image checked against
# the emulated instruction subset. QUIX and QUIX_HEADLESS name the installed
# programs, QUIX_REF and QUIX_UNICORN_REF the two references for -d. This
# file sits in PREFIX/share/cmake/QuixGuest.
get_filename_component(_quix_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(QUIX_GUEST_KIT "${_quix_prefix}/share/quix/guest")
set(QUIX_OPCHECK "${_quix_prefix}/bin/quix-opcheck")
set(QUIX "${_quix_prefix}/bin/quix")
set(QUIX_HEADLESS "${_quix_prefix}/bin/quix-headless")
set(QUIX_REF "${_quix_prefix}/lib/quix/libquix-ref.so")
set(QUIX_UNICORN_REF "${_quix_prefix}/lib/quix/libquix-unicorn-ref.so")
unset(_quix_prefix)
include("${CMAKE_CURRENT_LIST_DIR}/Guest.cmake")
