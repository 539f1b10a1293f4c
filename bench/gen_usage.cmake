# Each malformed command line of the generator gives its usage on standard
# error, status 2 and no input: a typo must not become a benchmark's input.
foreach(args "--help" "10x" "-5" "" "3;nosuchvariant" "3;mixed;7y")
  execute_process(COMMAND ${GEN} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT out STREQUAL "" OR NOT err MATCHES "usage: tamblorin_gen")
    message(FATAL_ERROR "tamblorin_gen '${args}': status ${status}, ${err}, and ${out}")
  endif()
endforeach()
execute_process(COMMAND ${GEN} 3 turns RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^10000 3\n")
  message(FATAL_ERROR "tamblorin_gen 3 turns: status ${status}")
endif()
