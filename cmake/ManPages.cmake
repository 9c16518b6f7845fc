# Manual pages of the installed programs, made from their --help and --version
# by help2man (Debian: help2man) where it is installed and the programs run on the
# build machine. Distributions expect one for every program in bin/.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(BREVIO_HELP2MAN help2man)
endif()

# brevio_man_page(TARGET PROGRAM_NAME SUMMARY COMPONENT): PROGRAM_NAME.1 from the
# program TARGET builds, installed with COMPONENT.
function(brevio_man_page target name summary component)
  if(NOT BREVIO_HELP2MAN)
    return()
  endif()
  set(_page "${PROJECT_BINARY_DIR}/man/${name}.1")
  add_custom_command(OUTPUT "${_page}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/man"
    COMMAND "${BREVIO_HELP2MAN}" --no-info --no-discard-stderr "--name=${summary}"
            "--output=${_page}" "$<TARGET_FILE:${target}>"
    DEPENDS ${target}
    COMMENT "Writing the manual page ${name}.1" VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS "${_page}")
  install(FILES "${_page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
