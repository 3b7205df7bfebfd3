# The checked-in example spectrum (src/demo/example_spectrum.inc) is what
# tools/example_spectrum_gen writes from the library of the test-data tool:
# both are run into a scratch directory and the result compared byte for
# byte. Run by ctest as
#   cmake -DMAKE_TESTDATA=<tool> -DGENERATOR=<generator> -DSCRATCH=<dir>
#         -DCHECKED_IN=<file> -P check_example_spectrum.cmake
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${MAKE_TESTDATA}" --example "${SCRATCH}" RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the test-data tool failed (${_rc}): ${_err}")
endif()
execute_process(COMMAND "${GENERATOR}" "${SCRATCH}/example_spectrum.inc" "${SCRATCH}/base/base_list.txt"
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "example_spectrum_gen failed (${_rc}): ${_err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/example_spectrum.inc" "${CHECKED_IN}"
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${CHECKED_IN} is not what the generator writes (${SCRATCH}/example_spectrum.inc): "
                      "regenerate it (cmake --build build --target vesk_regenerate) or mend the generator")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
