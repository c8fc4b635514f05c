# kvz_debian_gzip(OUTPUTS FILE...): FILE (in the current source folder) copied into the current
# binary folder and compressed there as Debian keeps manual pages and changelogs, without a
# time stamp (-n) so that the package is reproducible; OUTPUTS lists the FILE.gz made.
function(kvz_debian_gzip outputs)
  set(made)
  foreach(file ${ARGN})
    add_custom_command(
      OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${file}
              ${CMAKE_CURRENT_BINARY_DIR}/${file}
      COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/${file}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${file}
      VERBATIM)
    list(APPEND made ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz)
  endforeach()
  set(${outputs} ${made} PARENT_SCOPE)
endfunction()
