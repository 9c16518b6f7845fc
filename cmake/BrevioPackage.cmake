# What the release kits hold besides the targets' own install rules.
#
# Linux: scripts/package-debian makes one Debian package per install component
# (libbrevio1, libbrevio-dev, brevio-tools; packaging/debian/control) from an
# install of the build. Windows: cpack makes a zip per architecture
# (brevio-VERSION-win32.zip, brevio-VERSION-win64.zip) with the DLL, brevio.lib,
# libbrevio.dll.a, brevio.def, the header, the tools, the documents, the
# third-party notices of what the binaries carry inside, and README-windows.txt.
# kit-contents.txt in the build directory lists what a kit must hold, for
# scripts/package to check.

# On Windows the documents lie at the top of the kit, where its users look.
if(WIN32)
  set(_doc_dir .)
  set(_doc_prefix "")
else()
  set(_doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(_doc_prefix "${CMAKE_INSTALL_DOCDIR}/")
endif()
# Everything the README and the documents link to goes with them.
set(_documents README.md CHANGELOG.md CONTRIBUTING.md)
install(FILES ${_documents} DESTINATION ${_doc_dir} COMPONENT ${BREVIO_DEV_COMPONENT})
install(FILES docs/cpp.md docs/ffi.md docs/architecture.md DESTINATION ${_doc_dir}/docs
        COMPONENT ${BREVIO_DEV_COMPONENT})
# The programs docs/ffi.md shows.
install(FILES examples/csharp/BrevioExample.cs DESTINATION ${_doc_dir}/examples/csharp
        COMPONENT ${BREVIO_DEV_COMPONENT})
install(FILES examples/python/brevio_example.py DESTINATION ${_doc_dir}/examples/python
        COMPONENT ${BREVIO_DEV_COMPONENT})
# The inbox's picture goes with the pages that show it.
install(FILES docs/gateway-and-cli.md docs/inbox.md docs/inbox.png DESTINATION ${_doc_dir}/docs
        COMPONENT ${BREVIO_TOOLS_COMPONENT})
# The agent is built for Linux only, where its own package installs its pages;
# the README links them, so the Windows kit carries them beside it.
if(WIN32)
  set(_agent_pages docs/agent.md docs/api.md docs/openapi.yaml)
  install(FILES ${_agent_pages} DESTINATION ${_doc_dir}/docs COMPONENT ${BREVIO_DEV_COMPONENT})
  list(APPEND _documents ${_agent_pages})
endif()
# A Debian package states its licence in its copyright file instead.
install(FILES LICENSE DESTINATION ${_doc_dir} COMPONENT license)
list(APPEND _documents docs/cpp.md docs/ffi.md docs/architecture.md docs/gateway-and-cli.md
     docs/inbox.md docs/inbox.png examples/csharp/BrevioExample.cs examples/python/brevio_example.py)
list(TRANSFORM _documents PREPEND "${_doc_prefix}")

set(_kit bin/brevio${CMAKE_EXECUTABLE_SUFFIX} bin/brevio-gateway${CMAKE_EXECUTABLE_SUFFIX}
         include/brevio.h ${CMAKE_INSTALL_LIBDIR}/pkgconfig/brevio.pc
         ${CMAKE_INSTALL_LIBDIR}/cmake/brevio/brevioConfig.cmake
         ${CMAKE_INSTALL_LIBDIR}/cmake/brevio/brevioConfigVersion.cmake
         ${CMAKE_INSTALL_LIBDIR}/cmake/brevio/brevioTargets.cmake ${_documents})

if(NOT WIN32)
  list(APPEND _kit ${CMAKE_INSTALL_LIBDIR}/libbrevio.so
                   ${CMAKE_INSTALL_LIBDIR}/libbrevio.so.${PROJECT_VERSION_MAJOR}
                   ${CMAKE_INSTALL_LIBDIR}/libbrevio.so.${PROJECT_VERSION}
                   include/brevio/brevio.hpp ${CMAKE_INSTALL_LIBDIR}/libbrevio_cpp.a)
  if(BREVIO_HELP2MAN)
    # Compressed in the packages, as Debian keeps manual pages.
    list(APPEND _kit ${CMAKE_INSTALL_MANDIR}/man1/brevio.1.gz
                     ${CMAKE_INSTALL_MANDIR}/man1/brevio-gateway.1.gz)
  endif()
  list(JOIN _kit "\n" _kit_lines)
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/kit-contents.txt" CONTENT "${_kit_lines}\n")
  return()
endif()

# The Windows kit's notices: every third-party component that the MinGW link may
# put inside the binaries (packaging/windows/notices), checked against their
# linker maps by scripts/check-notices.
set(_notices "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
file(GLOB _notice_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/windows/notices/*.txt")
list(SORT _notice_files)
set(_rule "================================================================================")
set(_text "Third-party notices of the Brevio ${PROJECT_VERSION} Windows kit

brevio.dll, brevio.exe and brevio-gateway.exe are built with the MinGW-w64
compilers and carry the compiler's runtime inside (they need no DLL but
Windows' own). That runtime holds parts of the components below, each under its
own licence, which allows that use. Brevio itself is under the MIT License
(LICENSE).
")
foreach(_file IN LISTS _notice_files)
  file(READ "${_file}" _notice)
  string(APPEND _text "\n${_rule}\n${_notice}")
endforeach()
file(CONFIGURE OUTPUT "${_notices}" CONTENT "${_text}" @ONLY NEWLINE_STYLE CRLF)

# The quick start, which states the gateway this kit's DLL is built for.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(BREVIO_KIT_BITS 64)
  set(BREVIO_KIT_PLATFORM x64)
else()
  set(BREVIO_KIT_BITS 32)
  set(BREVIO_KIT_PLATFORM x86)
endif()
set(BREVIO_KIT_TITLE "Brevio ${PROJECT_VERSION} for Windows, ${BREVIO_KIT_BITS}-bit (${BREVIO_KIT_PLATFORM})")
string(LENGTH "${BREVIO_KIT_TITLE}" _title_length)
string(REPEAT "=" ${_title_length} BREVIO_KIT_TITLE_RULE)
set(_readme_windows "${PROJECT_BINARY_DIR}/README-windows.txt")
configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/README-windows.txt.in"
               "${_readme_windows}" @ONLY NEWLINE_STYLE CRLF)
install(FILES "${_notices}" "${_readme_windows}" DESTINATION . COMPONENT ${BREVIO_DEV_COMPONENT})

set(CPACK_PACKAGE_NAME brevio)
set(CPACK_PACKAGE_VENDOR "${BREVIO_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES TRUE)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "brevio-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
list(APPEND _kit LICENSE bin/brevio.dll ${CMAKE_INSTALL_LIBDIR}/brevio.lib
                 ${CMAKE_INSTALL_LIBDIR}/libbrevio.dll.a ${CMAKE_INSTALL_LIBDIR}/brevio.def
                 THIRD-PARTY-NOTICES.txt README-windows.txt)
list(JOIN _kit "\n" _kit_lines)
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/kit-contents.txt" CONTENT "${_kit_lines}\n")

include(CPack)
