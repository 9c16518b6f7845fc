# Checks that a built library exports exactly the names that the version script
# lists and that brevio.h declares.
#   cmake -DLIBRARY=... -DMAP=... -DHEADER=... -DNM=... -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE _symbols RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TW] [A-Za-z_][A-Za-z0-9_]*" _lines "${_symbols}")
set(_exported "")
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "^.* " "" _name "${_line}")
  list(APPEND _exported "${_name}")
endforeach()

file(READ "${MAP}" _map)
string(REGEX MATCH "global:(.*)local:" _global "${_map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*;" _listed "${CMAKE_MATCH_1}")
list(TRANSFORM _listed REPLACE ";" "")

file(READ "${HEADER}" _header)
string(REGEX MATCHALL "BREVIO_CALL [A-Za-z_][A-Za-z0-9_]*\\(" _declared "${_header}")
list(TRANSFORM _declared REPLACE "BREVIO_CALL |\\(" "")

foreach(_list _exported _listed _declared)
  list(SORT ${_list})
endforeach()
if(NOT _exported STREQUAL _listed OR NOT _exported STREQUAL _declared)
  message(FATAL_ERROR "export lists differ\n  library: ${_exported}\n"
                      "  version script: ${_listed}\n  brevio.h: ${_declared}")
endif()
list(LENGTH _exported _count)
message(STATUS "${_count} exports: ${_exported}")
