# Run by CPack on the staged files before it packs them: every program is
# stripped as Debian's dh_strip does it, without the .comment and .note
# sections that a plain strip leaves behind.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")  # an ELF file
    execute_process(COMMAND "${CPACK_VELTRANE_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
