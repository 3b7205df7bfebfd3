# The include check checked: on a small tree of three libraries, `low`,
# `high` (whose DEPS are low) and `top` (whose DEPS are high), each case
# writes one file and runs the check; an include against the direction, one
# that skips the DEPS for a library they only reach, or DEPS that no file
# includes must fail it, naming the folder, and an allowed one must pass. A
# check that silently passes everything would otherwise go unnoticed. Run
# by ctest as
#   cmake -DVESK_SOURCE_DIR=<top> -DVESK_SCRATCH=<empty dir> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.20)

set(_rules "${VESK_SCRATCH}/rules.cmake")
set(_tree "${VESK_SCRATCH}/tree")
file(WRITE "${_rules}" "set(VESK_LIBRARIES low;high;top)\n"
                      "set(VESK_ALLOWED_low low)\nset(VESK_DEPS_low )\n"
                      "set(VESK_ALLOWED_high high;low)\nset(VESK_DEPS_high low)\n"
                      "set(VESK_ALLOWED_top top;high;low)\nset(VESK_DEPS_top high)\n")

# Each case: the file (under the tree), its text, PASS or FAIL.
set(_cases
  "src/high/a.cpp|#include \"low/x.h\"\n#include \"high/y.h\"|PASS"
  "src/high/a.cpp|#include <gtest/gtest.h>\n#include <sys/stat.h>\n#include \"local.h\"|PASS"
  "src/low/a.cpp|#include \"high/y.h\"|FAIL"
  "src/low/a.h|  #  include   \"high/y.h\"  // a comment|FAIL"
  "src/low/a.cpp|#include <high/y.h>|FAIL"
  "src/low/a.cpp|#include \"../high/y.h\"|FAIL"
  "src/low/a.inc|#include\"high/y.h\"|FAIL"
  "tests/low/a_test.cpp|#include \"high/y.h\"|FAIL"
  "tests/high/a_test.cpp|#include \"low/x.h\"|PASS"
  "tools/gen.cpp|#include \"low/x.h\"|FAIL"
  "src/stray/a.cpp|#include \"low/x.h\"|FAIL"
  "src/top/a.cpp|#include \"high/y.h\"|PASS"
  "src/top/a.cpp|#include \"high/y.h\"\n#include \"low/x.h\"|FAIL"
  "src/top/a.cpp|#include \"local.h\"|FAIL"
  "tests/top/a_test.cpp|#include \"low/x.h\"|PASS")

set(_wrong "")
foreach(_case ${_cases})
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _file)
  list(GET _parts 1 _text)
  list(GET _parts 2 _expect)
  file(REMOVE_RECURSE "${_tree}")
  file(MAKE_DIRECTORY "${_tree}/src/low" "${_tree}/src/high")
  file(WRITE "${_tree}/src/low/x.h" "#pragma once\n")
  file(WRITE "${_tree}/src/high/y.h" "#pragma once\n#include \"low/x.h\"\n")
  file(WRITE "${_tree}/${_file}" "${_text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DVESK_SOURCE_DIR=${_tree} -DVESK_RULES=${_rules}
                          -P ${VESK_SOURCE_DIR}/cmake/check_includes.cmake
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_expect STREQUAL "PASS" AND NOT _rc EQUAL 0)
    list(APPEND _wrong "${_file} (${_text}): refused, should pass:\n${_err}")
  elseif(_expect STREQUAL "FAIL")
    get_filename_component(_folder "${_file}" DIRECTORY)
    if(_rc EQUAL 0)
      list(APPEND _wrong "${_file} (${_text}): passed, should fail")
    elseif(NOT _err MATCHES "${_folder}")
      list(APPEND _wrong "${_file} (${_text}): failed without naming ${_folder}:\n${_err}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${_tree}")

if(_wrong)
  foreach(_m ${_wrong})
    message("${_m}")
  endforeach()
  message(FATAL_ERROR "the include check misjudged some cases")
endif()
list(LENGTH _cases _n)
message("include check: ${_n} cases judged right")
