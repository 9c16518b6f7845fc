# Writes brevio.pc for the install directories. Its prefix is found from where the
# file lies (${pcfiledir}, which pkg-config sets), so an install moved or made
# with another --prefix still names its own directories. Install directories
# given as absolute paths stay absolute.
function(brevio_pkg_config_file out)
  set(_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  if(IS_ABSOLUTE "${_pc_dir}")
    set(BREVIO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH _up "/${_pc_dir}" "/")
    string(REGEX REPLACE "/$" "" _up "${_up}")
    set(BREVIO_PC_PREFIX "\${pcfiledir}/${_up}")
  endif()
  foreach(_kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
      set(BREVIO_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
    else()
      set(BREVIO_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
    endif()
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/brevio.pc.in" "${out}" @ONLY)
endfunction()
