# What the version resource and the packages say about the release. The
# copyright line is LICENSE's own.
set(BREVIO_VENDOR "The Brevio developers")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" BREVIO_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT BREVIO_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no Copyright line")
endif()

# Every installed file belongs to one install component, named as the Debian
# package that carries it (scripts/package-debian makes one package per
# component named in packaging/debian/control): the shared library; the headers,
# CMake and pkg-config files and static libraries; the programs.
set(BREVIO_RUNTIME_COMPONENT libbrevio${PROJECT_VERSION_MAJOR})
set(BREVIO_DEV_COMPONENT libbrevio-dev)
set(BREVIO_TOOLS_COMPONENT brevio-tools)

# A shipped Windows binary carries the compiler's runtime inside (-static): its
# linker map (link-maps/FILE.map in the build directory, FILE the binary's name,
# brevio.dll.map for example) names every archive
# member and object that went in, so that the kit's third-party notices can be
# checked against what was really linked.
function(brevio_link_map target)
  if(MINGW)
    target_link_options(${target} PRIVATE "LINKER:-Map=${PROJECT_BINARY_DIR}/link-maps/$<TARGET_FILE_NAME:${target}>.map")
    file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/link-maps")
  endif()
endfunction()
