# Compiles SOURCE twice: as it stands it must fail with an error naming a deleted function, and
# with -D${CONTROL} it must compile. CXX, FLAGS and INCLUDE come from the test's definition.
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${CXX} ${flags} -fsyntax-only -I${INCLUDE} ${SOURCE}
                RESULT_VARIABLE failed ERROR_VARIABLE errors OUTPUT_QUIET)
if(failed EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled, but the misuse it holds must not")
endif()
if(NOT errors MATCHES "deleted")
  message(FATAL_ERROR "${SOURCE} failed for another reason than a deleted function:\n${errors}")
endif()
execute_process(COMMAND ${CXX} ${flags} -fsyntax-only -I${INCLUDE} -D${CONTROL} ${SOURCE}
                RESULT_VARIABLE failed ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT failed EQUAL 0)
  message(FATAL_ERROR "${SOURCE} with ${CONTROL} must compile:\n${errors}")
endif()
