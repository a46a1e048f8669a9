# Run by CPack after it has installed the package's files into its staging
# tree (programs already stripped of symbols and debug information), to make
# them what Debian expects of a package:
# - the programs and the print module without the sections that no Debian
#   binary carries (the compilers' .comment and the bare .note; dh_strip
#   drops the same two),
# - the manual pages and the changelog compressed with gzip -9n, so the
#   package's bytes do not depend on when it was built. man reads both
#   forms; a plain `cmake --install` keeps them uncompressed.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
file(GLOB modules "${CPACK_TEMPORARY_DIRECTORY}/*/lib/vextrell/modules/*.so")
if(NOT programs OR NOT modules)
  message(FATAL_ERROR "no programs or no print module in the staging tree ${CPACK_TEMPORARY_DIRECTORY}")
endif()
list(APPEND programs ${modules})
execute_process(COMMAND "${CPACK_VEXTRELL_STRIP}" --remove-section=.comment --remove-section=.note ${programs}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CPACK_VEXTRELL_STRIP} ${programs} failed: ${rc}")
endif()

file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
file(GLOB_RECURSE changelogs "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/vextrell/changelog")
if(NOT pages OR NOT changelogs)
  message(FATAL_ERROR "no manual pages or changelog in the staging tree ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(file IN LISTS pages changelogs)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${rc}")
  endif()
endforeach()
