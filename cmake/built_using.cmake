# Built-Using of a program that links static libraries: the source
# packages, with their versions, of the archives given (libc.a,
# libstdc++.a, ...) that the link copies into it, as Debian policy asks.
# Empty where dpkg cannot say (not a Debian host).
function(tamblorin_built_using out)
  set(sources)
  foreach(archive IN LISTS ARGN)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${path}")
      continue()
    endif()
    file(REAL_PATH "${path}" path)
    execute_process(COMMAND dpkg-query -S ${path} OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      continue()
    endif()
    string(REGEX REPLACE ":[ ].*$" "" owner "${owner}")
    execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})" ${owner}
                    OUTPUT_VARIABLE source RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND source MATCHES "^[a-z0-9.+-]+ \\(= [^)]+\\)$")
      list(APPEND sources "${source}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
