# vextrell_library(NAME SOURCES... [QT modules...] [QT_PRIVATE modules...]
#                  [DEPS targets...] [PRIVATE_DEPS targets...])
# One static library per source folder; the folder is its public include root
# relative to src/, so code includes "platform/vcl/StringList.h". QT and DEPS
# are what the library's headers include, so whoever links the library gets
# them too; QT_PRIVATE and PRIVATE_DEPS are what only its sources use.
function(vextrell_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;QT;QT_PRIVATE;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  list(TRANSFORM ARG_QT PREPEND Qt6::)
  list(TRANSFORM ARG_QT_PRIVATE PREPEND Qt6::)
  target_link_libraries(${name} PUBLIC ${ARG_QT} ${ARG_DEPS} PRIVATE ${ARG_QT_PRIVATE} ${ARG_PRIVATE_DEPS})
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

# vextrell_use_xcb(TARGET)
# Where the X client library is installed, TARGET talks to the X server
# through it and is compiled with VEXTRELL_HAVE_XCB; without it, that code is
# left out and TARGET keeps to what Qt tells.
function(vextrell_use_xcb name)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VEXTRELL_XCB QUIET IMPORTED_TARGET xcb)
  endif()
  if(VEXTRELL_XCB_FOUND)
    target_compile_definitions(${name} PRIVATE VEXTRELL_HAVE_XCB)
    target_link_libraries(${name} PRIVATE PkgConfig::VEXTRELL_XCB)
  endif()
endfunction()
