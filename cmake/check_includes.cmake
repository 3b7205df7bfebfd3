# The direction of the dependencies, checked: every #include "folder/..."
# in a folder under src/ (or <folder/...>: src/ is on the include path, so
# the compiler finds our headers that way too) names the folder itself or
# one of its library's DEPS, and every library in its DEPS is included by
# at least one of its files: the lists say what the sources use, no more
# and no less.
# Tests under tests/<folder> may include from whatever their library's
# DEPS reach (directly or through their own DEPS); tests/e2e and bench/
# follow the rule of run, tools/ may use none. Run by ctest as
#   cmake -DVESK_SOURCE_DIR=<top> -DVESK_RULES=<rules file> -P check_includes.cmake
# The rules file is written at configure time from the vesk_library calls.
cmake_minimum_required(VERSION 3.20)
include(${VESK_RULES})   # VESK_LIBRARIES, VESK_ALLOWED_<library>, VESK_DEPS_<library>

set(_failures "")
set(_checked 0)

# Checks every file of `dir` against the folders `allowed`; `who` names the
# rule in the messages. The folders of ours that the files include are left
# in _included.
function(vesk_check_dir dir who allowed)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false "${dir}/*.h" "${dir}/*.cpp" "${dir}/*.inc")
  set(_bad "${_failures}")
  set(_n ${_checked})
  set(_seen "")
  string(REPLACE ";" ", " _may "${allowed}")
  foreach(_f ${_files})
    math(EXPR _n "${_n} + 1")
    file(STRINGS "${_f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^<>\"/]+/")
    foreach(_l ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^<>\"/]+)/.*$" "\\1" _folder "${_l}")
      if(NOT IS_DIRECTORY "${VESK_SOURCE_DIR}/src/${_folder}")
        continue()  # not one of ours
      endif()
      list(APPEND _seen "${_folder}")
      list(FIND allowed "${_folder}" _at)
      if(_at EQUAL -1)
        file(RELATIVE_PATH _rel "${VESK_SOURCE_DIR}" "${_f}")
        list(APPEND _bad "${_rel}: #include \"${_folder}/...\" is not allowed for ${who} (may use: ${_may})")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _seen)
  set(_failures "${_bad}" PARENT_SCOPE)
  set(_checked ${_n} PARENT_SCOPE)
  set(_included "${_seen}" PARENT_SCOPE)
endfunction()

# Every folder under src/ has a library, so has a rule.
file(GLOB _folders LIST_DIRECTORIES true RELATIVE "${VESK_SOURCE_DIR}/src" "${VESK_SOURCE_DIR}/src/*")
foreach(_d ${_folders})
  if(IS_DIRECTORY "${VESK_SOURCE_DIR}/src/${_d}")
    list(FIND VESK_LIBRARIES "${_d}" _at)
    if(_at EQUAL -1)
      list(APPEND _failures "src/${_d}: a folder without a library (vesk_library in CMakeLists.txt)")
    else()
      vesk_check_dir("${VESK_SOURCE_DIR}/src/${_d}" "${_d}" "${_d};${VESK_DEPS_${_d}}")
      foreach(_dep ${VESK_DEPS_${_d}})
        list(FIND _included "${_dep}" _at)
        if(_at EQUAL -1)
          list(APPEND _failures "src/${_d}: ${_dep} is in the DEPS of ${_d} but no file of src/${_d} includes it")
        endif()
      endforeach()
    endif()
  endif()
endforeach()

foreach(_lib ${VESK_LIBRARIES})
  if(IS_DIRECTORY "${VESK_SOURCE_DIR}/tests/${_lib}")
    vesk_check_dir("${VESK_SOURCE_DIR}/tests/${_lib}" "tests of ${_lib}" "${VESK_ALLOWED_${_lib}}")
  endif()
endforeach()
vesk_check_dir("${VESK_SOURCE_DIR}/tests/e2e" "tests of the program" "${VESK_ALLOWED_run}")
vesk_check_dir("${VESK_SOURCE_DIR}/bench" "benchmarks" "${VESK_ALLOWED_run}")
vesk_check_dir("${VESK_SOURCE_DIR}/tools" "tools" "")

if(_failures)
  list(LENGTH _failures _count)
  foreach(_m ${_failures})
    message("${_m}")
  endforeach()
  message(FATAL_ERROR "${_count} include(s) against the dependency direction")
endif()
message("include direction: ${_checked} files checked, 0 failed")
