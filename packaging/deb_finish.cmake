# Finishes each .deb that cpack made (CPACK_POST_BUILD_SCRIPTS): adds what
# only the package holds (Built-Using, a static program's lintian override,
# which `cmake --install` leaves out), clamps every file's time to
# CPACK_TAMBLORIN_EPOCH and builds it again with root as owner, so that two
# builds of one commit give the same bytes.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\n+$" "" control "${control}")
  if(CPACK_TAMBLORIN_BUILT_USING)
    string(REGEX REPLACE "(\nDescription:)" "\nBuilt-Using: ${CPACK_TAMBLORIN_BUILT_USING}\\1" control "${control}")
  endif()
  file(WRITE ${tree}/DEBIAN/control "${control}\n")
  if(CPACK_TAMBLORIN_LINTIAN_OVERRIDE)
    set(override usr/share/lintian/overrides/tamblorin)
    file(MAKE_DIRECTORY ${tree}/usr/share/lintian/overrides)
    file(COPY_FILE ${CPACK_TAMBLORIN_LINTIAN_OVERRIDE} ${tree}/${override})
    file(CHMOD ${tree}/${override} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 ${tree}/${override} sum)
    file(APPEND ${tree}/DEBIAN/md5sums "${sum}  ${override}\n")
  endif()
  execute_process(COMMAND find ${tree} -exec touch -h -d @${CPACK_TAMBLORIN_EPOCH} {} +
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot set the times of ${tree}")
  endif()
  file(REMOVE ${deb})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CPACK_TAMBLORIN_EPOCH}
                          dpkg-deb --root-owner-group -Zxz --build ${tree} ${deb}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${deb} failed")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
