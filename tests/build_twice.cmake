# Two fresh builds of SOURCE_DIR, each packed with cpack -G `generator`, in
# `work`/first and `work`/second, the second a second later so that a time
# that is not clamped shows; TOOLCHAIN, when set, for both, with
# CROSS_ARCH, the architecture the cross toolchain builds for; JOBS, when
# set, the jobs of each build (the test's share of the slots). For the
# reproducibility tests of the packages.
function(build_twice work generator)
  file(REMOVE_RECURSE ${work})
  set(toolchain)
  set(jobs)
  if(JOBS)
    set(jobs --parallel ${JOBS})
  endif()
  if(TOOLCHAIN)
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  if(CROSS_ARCH)
    list(APPEND toolchain -DTAMBLORIN_CROSS_ARCH=${CROSS_ARCH})
  endif()
  foreach(side first second)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work}/${side} -G Ninja -DCMAKE_BUILD_TYPE=Release
                            ${toolchain} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(rc EQUAL 0)
      execute_process(COMMAND ${CMAKE_COMMAND} --build ${work}/${side} ${jobs} RESULT_VARIABLE rc OUTPUT_VARIABLE log
                      ERROR_VARIABLE log)
    endif()
    if(rc EQUAL 0)
      execute_process(COMMAND cpack -G ${generator} -B ${work}/${side}/pack WORKING_DIRECTORY ${work}/${side}
                      RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
    endif()
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the ${side} build failed:\n${log}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
  endforeach()
endfunction()

# Fails unless the file `relative` is the same in both builds of `work`.
function(same_in_both work relative)
  file(GLOB first ${work}/first/${relative})
  file(GLOB second ${work}/second/${relative})
  if(NOT first OR NOT second)
    message(FATAL_ERROR "no ${relative} in both builds")
  endif()
  file(SHA256 ${first} a)
  file(SHA256 ${second} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "two builds of one commit gave two different files:\n${first}\n${second}")
  endif()
  message(STATUS "ok: two builds give one ${relative}, sha256 ${a}")
endfunction()
