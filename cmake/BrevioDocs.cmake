# The API documentation: brevio.h's comments rendered by Doxygen into
# build/docs/html, by the target docs where doxygen is installed. The header's
# comments are plain C comments; the input filter makes Doxygen read them as
# documentation (a block before a declaration documents it, a comment after an
# enumerator documents that enumerator).
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  message(STATUS "doxygen not found: no target docs")
  return()
endif()
set(DOXYGEN_PROJECT_NAME Brevio)
set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
set(DOXYGEN_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/docs")
set(DOXYGEN_EXTRACT_ALL YES)
set(DOXYGEN_OPTIMIZE_OUTPUT_FOR_C YES)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_ENABLE_PREPROCESSING YES)
set(DOXYGEN_MACRO_EXPANSION YES)
set(DOXYGEN_PREDEFINED "BREVIO_CALL=")
set(DOXYGEN_INPUT_FILTER "sed -f \"${PROJECT_SOURCE_DIR}/docs/doxygen-filter.sed\"")
set(DOXYGEN_WARN_IF_UNDOCUMENTED NO)
doxygen_add_docs(docs "${PROJECT_SOURCE_DIR}/include/brevio.h"
                 COMMENT "Rendering brevio.h's comments with Doxygen")
