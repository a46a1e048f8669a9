# Run by CPack after it has installed the package's files into its staging
# tree: compresses the manual pages and the changelog there as Debian expects
# them (gzip -9n, so the package's bytes do not depend on when it was built).
# man reads both forms; a plain `cmake --install` keeps them uncompressed.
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
