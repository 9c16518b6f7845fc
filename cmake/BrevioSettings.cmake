# The library's built-in settings. They are fixed at build time: nothing is read at
# run time. A production build points the hosts at the real gateway, for example
#   cmake -DBREVIO_PRIMARY_HOST=gw1.example.net -DBREVIO_SECONDARY_HOST=gw2.example.net

if(WIN32)
  set(_brevio_default_log_dir "C:\\TALEN\\LOG\\")
else()
  set(_brevio_default_log_dir "/var/log/talen/")
endif()

set(BREVIO_PRIMARY_HOST "127.0.0.1" CACHE STRING "Primary gateway host (name or dotted address)")
set(BREVIO_SECONDARY_HOST "127.0.0.2" CACHE STRING "Secondary gateway host, tried by held connections")
set(BREVIO_GATEWAY_PORT 8080 CACHE STRING "Gateway TCP port")
set(BREVIO_LOG_DIR "${_brevio_default_log_dir}" CACHE STRING
    "Transfer log directory, with its trailing separator")
# BREVIO_IO_TIMEOUT_MS, the earlier name of this setting, still counts for one release
# when the new name is not given.
if(DEFINED BREVIO_IO_TIMEOUT_MS AND NOT DEFINED BREVIO_HELD_TIMEOUT_MS)
  message(DEPRECATION "BREVIO_IO_TIMEOUT_MS is now called BREVIO_HELD_TIMEOUT_MS")
  set(BREVIO_HELD_TIMEOUT_MS "${BREVIO_IO_TIMEOUT_MS}" CACHE STRING
      "Held connection send and receive limit (ms)")
endif()
set(BREVIO_HELD_TIMEOUT_MS 20000 CACHE STRING "Held connection send and receive limit (ms)")
set(BREVIO_DIRECT_TIMEOUT_MS 20000 CACHE STRING "Direct exchange connect and receive limit (ms)")
set(BREVIO_RECORD_DEADLINE_MS 60000 CACHE STRING
    "Bound on the whole send and the whole receive of one record (ms)")
set(BREVIO_SCRAMBLE_TABLE "${PROJECT_SOURCE_DIR}/src/records/scramble.table" CACHE FILEPATH
    "256-byte file holding the scramble table shared with the gateway")

foreach(_var BREVIO_GATEWAY_PORT BREVIO_HELD_TIMEOUT_MS BREVIO_DIRECT_TIMEOUT_MS
             BREVIO_RECORD_DEADLINE_MS)
  if(NOT "${${_var}}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${_var} must be a whole number, not '${${_var}}'")
  endif()
endforeach()
if(BREVIO_GATEWAY_PORT LESS 1 OR BREVIO_GATEWAY_PORT GREATER 65535)
  message(FATAL_ERROR "BREVIO_GATEWAY_PORT must lie between 1 and 65535")
endif()

# Turns a text into the body of a C string literal.
function(brevio_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/ScrambleTable.cmake")
