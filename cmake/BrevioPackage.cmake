# Release artifacts, made by cpack in a build directory: a Debian package of the
# Linux library, header, tools and CMake and pkg-config files; on Windows a zip
# per architecture (brevio-VERSION-win32.zip, brevio-VERSION-win64.zip) with the
# DLL, brevio.lib, libbrevio.dll.a, brevio.def, the header, the tools and the
# documents. Whatever else the export set installs (the C++ interface's static
# library, where it is built) goes in too. kit-contents.txt in the build
# directory lists what an artifact must hold, for scripts/package to check.

# On Windows the documents lie at the top of the kit, where its users look.
if(WIN32)
  set(_doc_dir .)
  set(_doc_prefix "")
else()
  set(_doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(_doc_prefix "${CMAKE_INSTALL_DOCDIR}/")
endif()
set(_documents README.md LICENSE CHANGELOG.md)
install(FILES ${_documents} DESTINATION ${_doc_dir})
# Every page the README links to, and what those pages link to.
set(_linked_documents gateway-and-cli.md cpp.md inbox.md inbox.png)
list(TRANSFORM _linked_documents PREPEND "docs/")
install(FILES ${_linked_documents} DESTINATION ${_doc_dir}/docs)
list(APPEND _documents ${_linked_documents})
list(TRANSFORM _documents PREPEND "${_doc_prefix}")

set(CPACK_PACKAGE_NAME brevio)
set(CPACK_PACKAGE_VENDOR "${BREVIO_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES TRUE)

set(_kit bin/brevio${CMAKE_EXECUTABLE_SUFFIX} bin/brevio-gateway${CMAKE_EXECUTABLE_SUFFIX}
         include/brevio.h ${CMAKE_INSTALL_LIBDIR}/pkgconfig/brevio.pc
         ${CMAKE_INSTALL_LIBDIR}/cmake/brevio/brevioConfig.cmake
         ${CMAKE_INSTALL_LIBDIR}/cmake/brevio/brevioConfigVersion.cmake
         ${CMAKE_INSTALL_LIBDIR}/cmake/brevio/brevioTargets.cmake ${_documents})
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "brevio-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  list(APPEND _kit bin/brevio.dll ${CMAKE_INSTALL_LIBDIR}/brevio.lib
                   ${CMAKE_INSTALL_LIBDIR}/libbrevio.dll.a ${CMAKE_INSTALL_LIBDIR}/brevio.def)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BREVIO_VENDOR}")
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # The first line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Brevio shared library with its C header, CMake and pkg-config files,
the gateway emulator brevio-gateway and the command-line sender brevio.")
  find_program(BREVIO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(BREVIO_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
  list(APPEND _kit ${CMAKE_INSTALL_LIBDIR}/libbrevio.so
                   ${CMAKE_INSTALL_LIBDIR}/libbrevio.so.${PROJECT_VERSION_MAJOR}
                   ${CMAKE_INSTALL_LIBDIR}/libbrevio.so.${PROJECT_VERSION})
endif()

# The C++ interface's header and static library, where that target exists.
set(_cpp_kit "include/brevio/brevio.hpp\n${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:brevio_cpp>\n")
list(JOIN _kit "\n" _kit_lines)
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/kit-contents.txt"
     CONTENT "${_kit_lines}\n$<$<TARGET_EXISTS:brevio_cpp>:${_cpp_kit}>")

include(CPack)
