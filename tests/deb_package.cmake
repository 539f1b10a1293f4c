# Packs BUILD_DIR as a .deb and checks it. Without LINTIAN: unpacks it with
# dpkg-deb -x, checks the files and fields a Debian user expects, runs the
# installed program on the example, and checks what `cmake --install`
# gives a prefix. With LINTIAN (its path): lintian --pedantic finds nothing.
# With REPRODUCE: two fresh builds of SOURCE_DIR, in two folders, give the
# same .deb byte for byte. A cross build passes EMULATOR (the program runs
# through it: its words, space-separated), ARCH (the package's architecture)
# and TOOLCHAIN (for the builds of REPRODUCE).
separate_arguments(EMULATOR UNIX_COMMAND "${EMULATOR}")
if(REPRODUCE)
  include(${CMAKE_CURRENT_LIST_DIR}/build_twice.cmake)
  build_twice(${BUILD_DIR}/deb-reproduce DEB)
  same_in_both(${BUILD_DIR}/deb-reproduce pack/*.deb)
  file(REMOVE_RECURSE ${BUILD_DIR}/deb-reproduce)
  return()
endif()
if(DEFINED LINTIAN)
  if(NOT LINTIAN)
    message("skipped: lintian not found (Debian: lintian)")
    return()
  endif()
  set(work ${BUILD_DIR}/deb-lintian)
else()
  set(work ${BUILD_DIR}/deb-test)
endif()
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/root ${work}/run)
execute_process(COMMAND cpack -G DEB -B ${work}/pack WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
file(GLOB debs ${work}/pack/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, found: ${debs}")
endif()

if(DEFINED LINTIAN)
  # The package as it ships (the static program) is held to --pedantic;
  # a dynamic or sanitizer build, whose hardening tags differ, to no error.
  if(STATIC)
    set(strictness --pedantic --display-info --fail-on error,warning,info,pedantic)
  else()
    set(strictness --fail-on error)
  endif()
  execute_process(COMMAND ${LINTIAN} ${strictness} ${debs} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  string(REPLACE "running with root privileges is not recommended!\n" "" log "${log}")
  message("${log}")
  if(NOT rc EQUAL 0 OR (STATIC AND log MATCHES "(^|\n)[EWIPX]: "))
    message(FATAL_ERROR "lintian ${strictness} reports something")
  endif()
  message(STATUS "ok: lintian ${strictness} finds nothing in ${debs}")
  return()
endif()

execute_process(COMMAND dpkg-deb -x ${debs} ${work}/root RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
foreach(f usr/bin/tamblorin usr/share/man/man1/tamblorin.1.gz usr/share/doc/tamblorin/copyright
          usr/share/doc/tamblorin/changelog.gz usr/share/doc/tamblorin/README.md.gz
          usr/share/doc/tamblorin/examples/tamblorin.in)
  if(NOT EXISTS ${work}/root/${f})
    message(FATAL_ERROR "the package lacks /${f}")
  endif()
endforeach()
# A static program (STATIC) needs no shared library, and says why to lintian.
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE)
if(STATIC)
  if(NOT depends STREQUAL "")
    message(FATAL_ERROR "a static program's package depends on: '${depends}'")
  endif()
  if(NOT EXISTS ${work}/root/usr/share/lintian/overrides/tamblorin)
    message(FATAL_ERROR "the package lacks the lintian override of its static program")
  endif()
  # Debian policy: the sources of what the static link copied in.
  execute_process(COMMAND dpkg-deb -f ${debs} Built-Using OUTPUT_VARIABLE built_using
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  # A cross toolchain's C library and runtime come from its own sources.
  if(NOT built_using MATCHES "(glibc|cross-toolchain-base) \\(= [^)]+\\)"
     OR NOT built_using MATCHES "gcc-[0-9]+(-cross)? \\(= [^)]+\\)")
    message(FATAL_ERROR "Built-Using does not name glibc and gcc with their versions: '${built_using}'")
  endif()
elseif(NOT depends MATCHES "libc6")
  message(FATAL_ERROR "the package's dependencies were not found in the binary: '${depends}'")
endif()
if(NOT ARCH)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
execute_process(COMMAND dpkg-deb -f ${debs} Architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT arch STREQUAL ARCH OR NOT debs MATCHES "_${ARCH}\\.deb$")
  message(FATAL_ERROR "the package is for '${arch}' (${debs}), not ${ARCH}")
endif()
file(COPY ${SOURCE_DIR}/examples/tamblorin.in DESTINATION ${work}/run)
execute_process(COMMAND ${EMULATOR} ${work}/root/usr/bin/tamblorin WORKING_DIRECTORY ${work}/run RESULT_VARIABLE rc)
file(READ ${work}/run/tamblorin.out answers)
if(NOT rc EQUAL 0 OR NOT answers STREQUAL "6\n9\n0\n")
  message(FATAL_ERROR "the installed program gave status ${rc} and:\n${answers}")
endif()
# The changelog's first entry says what it is first.
execute_process(COMMAND gzip -dc ${work}/root/usr/share/doc/tamblorin/changelog.gz OUTPUT_VARIABLE changelog)
if(NOT changelog MATCHES "^tamblorin \\([^)]+\\) [^\n]*\n\n  \\* First release")
  message(FATAL_ERROR "the changelog's first entry does not begin with \"First release\"")
endif()
# `cmake --install --strip` into a prefix: a stripped program, and none of
# what only the package holds.
file(REMOVE_RECURSE ${work}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${work}/prefix --strip
                RESULT_VARIABLE rc OUTPUT_QUIET)
execute_process(COMMAND file ${work}/prefix/bin/tamblorin OUTPUT_VARIABLE kind)
if(NOT rc EQUAL 0 OR NOT kind MATCHES ", stripped")
  message(FATAL_ERROR "cmake --install --strip gave status ${rc} and ${kind}")
endif()
if(EXISTS ${work}/prefix/share/lintian)
  message(FATAL_ERROR "cmake --install put lintian's override under the prefix")
endif()
message(STATUS "ok: ${debs}")
