# vextrell_library(NAME SOURCES... [QT Core Widgets ...] [DEPS targets...])
# One static library per source folder; the folder is its public include root
# relative to src/, so code includes "platform/vcl/StringList.h".
function(vextrell_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;QT;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(module IN LISTS ARG_QT)
    target_link_libraries(${name} PUBLIC Qt6::${module})
  endforeach()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# vextrell_test(NAME SOURCES... DEPS targets...)
# A GoogleTest executable whose cases CTest discovers when the tests run, so
# building never has to start a test binary.
function(vextrell_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vextrell_testsupport ${ARG_DEPS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
