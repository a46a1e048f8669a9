# The distribution's hardening flags, as Debian's own packages are built with
# them: dpkg-buildflags with every hardening feature on (format-string checks,
# _FORTIFY_SOURCE, the strong stack protector, read-only relocations and
# immediate binding; PIE is the compiler's default). The package is built from
# this same tree, so every build that is not instrumented gets them.
#
# Of what dpkg-buildflags returns, the optimisation and debug levels stay the
# build type's, and -ffile-prefix-map is left out so that a debugger finds the
# sources of a build tree where they are (the package's programs are stripped).
# A sanitizer build has none of this: its instrumentation and _FORTIFY_SOURCE
# each replace the same library calls.

option(VEXTRELL_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
set(VEXTRELL_HARDENED OFF)

if(VEXTRELL_HARDENING AND NOT VEXTRELL_SANITIZE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev, installed by scripts/deps.sh) gives the hardening "
      "flags; without it, configure with -DVEXTRELL_HARDENING=OFF")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g[0-9]*|O[0-9sgz]?|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    set(VEXTRELL_DPKG_${kind} ${flags})
  endforeach()
  # _FORTIFY_SOURCE works only on optimised code (glibc warns on every file
  # otherwise), so a Debug build goes without it.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${VEXTRELL_DPKG_CPPFLAGS}>" ${VEXTRELL_DPKG_CXXFLAGS})
  add_link_options(${VEXTRELL_DPKG_LDFLAGS})
  set(VEXTRELL_HARDENED ON)
  list(JOIN VEXTRELL_DPKG_CPPFLAGS " " cppflags)
  list(JOIN VEXTRELL_DPKG_CXXFLAGS " " cxxflags)
  list(JOIN VEXTRELL_DPKG_LDFLAGS " " ldflags)
  message(STATUS "Hardening flags: ${cppflags} ${cxxflags}; linking: ${ldflags}")
endif()
