# cmake -DCHECK=<CheckLayers.cmake> -DWORK_DIR=<scratch folder> -P check_fixture.cmake
# The layer check, run on the fixture beside this file, fails with exactly the
# includes the fixture breaks on purpose, and passes over the ones it keeps
# (among them a run-time module using the interface of the library that
# loads it).
cmake_minimum_required(VERSION 3.25)
set(expected
  "src/extra/Extra.h: its folder is in no layer of cmake/CheckLayers.cmake"
  "src/extra/Extra.cpp: its folder is in no layer of cmake/CheckLayers.cmake"
  "src/platform/lockfile/Only.h: includes platform/win/Win.h (fx_win), which fx_low does not link"
  "src/platform/lockfile/Only.h: includes platform/win/Win.h, of platform/win, which is not below platform/lockfile"
  "tests/probe.cpp: includes platform/vcl/Vcl.h (fx_vcl), which fx_probe does not link"
  "src/platform/vcl/Vcl.cpp: includes platform/netware/Net.h, of platform/netware, which is not below platform/vcl"
  "src/platform/win/Win.cpp: includes platform/win/Shown.h (fx_win_ui), which fx_win does not link")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/fixture -DWORK_DIR=${WORK_DIR} -P ${CHECK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# The message's lines, as CMake wraps none of them.
string(REGEX MATCHALL "\n    [^\n]+" found "${out}")
list(TRANSFORM found STRIP)
list(FILTER found INCLUDE REGEX ": (includes|its folder)")
set(wrong "")
foreach(line IN LISTS expected)
  if(NOT line IN_LIST found)
    string(APPEND wrong "\n  not reported: ${line}")
  endif()
endforeach()
foreach(line IN LISTS found)
  if(NOT line IN_LIST expected)
    string(APPEND wrong "\n  reported, but keeps the rules: ${line}")
  endif()
endforeach()
if(rc EQUAL 0)
  string(APPEND wrong "\n  the check passed")
endif()
if(wrong)
  message(FATAL_ERROR "The layer check judged its fixture wrongly:${wrong}\nIts output:\n${out}")
endif()
