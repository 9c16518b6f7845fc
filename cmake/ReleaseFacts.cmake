# What the version resource and the packages say about the release. The
# copyright line is LICENSE's own.
set(BREVIO_VENDOR "The Brevio developers")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" BREVIO_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT BREVIO_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no Copyright line")
endif()
