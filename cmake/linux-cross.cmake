# Linux on another Debian architecture, cross-built with Debian's cross
# compiler (g++-<triplet>) and run under user-mode emulation
# (qemu-<cpu>-static): the unit tests through CMake's emulator setting,
# the end-to-end tests by starting the program through the same emulator.
# TAMBLORIN_CROSS_ARCH is Debian's name of the architecture (armhf, s390x,
# ...); dpkg-architecture gives its triplet and processor, so that every
# architecture Debian knows takes the same file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAMBLORIN_CROSS_ARCH)
if(NOT TAMBLORIN_CROSS_ARCH)
  set(TAMBLORIN_CROSS_ARCH "$ENV{TAMBLORIN_CROSS_ARCH}")
endif()
if(NOT TAMBLORIN_CROSS_ARCH MATCHES "^[a-z0-9]+$")
  message(FATAL_ERROR "TAMBLORIN_CROSS_ARCH must name a Debian architecture (armhf, s390x, ...): '${TAMBLORIN_CROSS_ARCH}'")
endif()
foreach(field GNU_TYPE GNU_CPU)
  execute_process(COMMAND dpkg-architecture -a${TAMBLORIN_CROSS_ARCH} -qDEB_HOST_${field}
                  OUTPUT_VARIABLE cross_${field} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR cross_${field} STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture does not know the architecture '${TAMBLORIN_CROSS_ARCH}'")
  endif()
endforeach()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_GNU_CPU})
set(CMAKE_C_COMPILER ${cross_GNU_TYPE}-gcc)
set(CMAKE_CXX_COMPILER ${cross_GNU_TYPE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${cross_GNU_TYPE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu names two processors otherwise than GNU does.
string(REGEX REPLACE "^powerpc" "ppc" qemu_cpu "${cross_GNU_CPU}")
string(REGEX REPLACE "^i[3-6]86$" "i386" qemu_cpu "${qemu_cpu}")
find_program(TAMBLORIN_QEMU NAMES qemu-${qemu_cpu}-static qemu-${qemu_cpu})
if(TAMBLORIN_QEMU)
  # The test programs are linked dynamically: the emulator finds the
  # target's C library and loader under the cross toolchain's root.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMBLORIN_QEMU};-L;/usr/${cross_GNU_TYPE})
endif()
