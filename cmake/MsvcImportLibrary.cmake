# brevio.lib, the import library that MSVC-style linkers take, made from the
# module-definition file. MinGW's own libbrevio.dll.a holds its import stubs as
# object files without the safe-exception-handler mark, which a 32-bit link with
# /SAFESEH rejects; llvm-dlltool writes the short import format that MSVC's own
# tools write, which carries no code. For 32-bit x86 the names get MSVC's cdecl
# leading underscore and import undecorated. The DLL target's property
# BREVIO_IMPORT_LIBRARY names the library, and the target
# <dll>_msvc_import_library makes it; without llvm-dlltool there is neither.
include("${CMAKE_CURRENT_LIST_DIR}/LlvmTools.cmake")

function(brevio_dlltool_machine out)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(${out} i386:x86-64 PARENT_SCOPE)
  else()
    set(${out} i386 PARENT_SCOPE)
  endif()
endfunction()

function(brevio_msvc_import_library dll_target def)
  if(NOT BREVIO_LLVM_DLLTOOL)
    message(WARNING "llvm-dlltool not found (Debian package llvm): no brevio.lib")
    return()
  endif()
  brevio_dlltool_machine(_machine)
  set(_lib "${CMAKE_CURRENT_BINARY_DIR}/brevio.lib")
  add_custom_command(OUTPUT "${_lib}"
    COMMAND "${BREVIO_LLVM_DLLTOOL}" -m ${_machine} -d "${def}"
            -D "$<TARGET_FILE_NAME:${dll_target}>" -l "${_lib}"
    DEPENDS "${def}"
    COMMENT "Making the MSVC import library brevio.lib"
    VERBATIM)
  add_custom_target(${dll_target}_msvc_import_library ALL DEPENDS "${_lib}")
  set_target_properties(${dll_target} PROPERTIES BREVIO_IMPORT_LIBRARY "${_lib}")
endfunction()
