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
set(BREVIO_IO_TIMEOUT_MS 20000 CACHE STRING "Held connection send and receive limit (ms)")
set(BREVIO_DIRECT_TIMEOUT_MS 20000 CACHE STRING "Direct exchange connect and receive limit (ms)")
set(BREVIO_SCRAMBLE_TABLE "${PROJECT_SOURCE_DIR}/src/records/scramble.table" CACHE FILEPATH
    "256-byte file holding the scramble table shared with the gateway")

foreach(_var BREVIO_GATEWAY_PORT BREVIO_IO_TIMEOUT_MS BREVIO_DIRECT_TIMEOUT_MS)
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

# Reads a scramble table file and checks that it is a permutation of the 256 byte
# values that leaves 0x00 to 0x20 in place, so that the zero byte, the control
# characters and the blank survive scrambling and no other byte becomes zero.
function(brevio_read_scramble_table path out)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "scramble table '${path}' does not exist")
  endif()
  file(SIZE "${path}" _size)
  if(NOT _size EQUAL 256)
    message(FATAL_ERROR "scramble table '${path}' has ${_size} bytes, not 256")
  endif()
  file(READ "${path}" _hex HEX)
  set(_seen "")
  set(_items "")
  foreach(_i RANGE 255)
    math(EXPR _at "${_i} * 2")
    string(SUBSTRING "${_hex}" ${_at} 2 _byte)
    math(EXPR _value "0x${_byte}")
    if(_i LESS_EQUAL 32 AND NOT _value EQUAL _i)
      message(FATAL_ERROR "scramble table '${path}' moves the byte ${_i}; 0x00 to 0x20 must map to themselves")
    endif()
    if(";${_seen};" MATCHES ";${_value};")
      message(FATAL_ERROR "scramble table '${path}' is not a permutation: ${_value} appears twice")
    endif()
    list(APPEND _seen ${_value})
    string(APPEND _items "0x${_byte},")
    math(EXPR _column "${_i} % 16")
    if(_column EQUAL 15)
      string(APPEND _items "\n")
    endif()
  endforeach()
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  set(${out} "${_items}" PARENT_SCOPE)
endfunction()
