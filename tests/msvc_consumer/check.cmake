# Builds the MSVC-style consumer against the Windows kit at PREFIX and runs it
# under Wine beside the kit's brevio.dll:
#   cmake -DPREFIX=<kit> -DARCH=x86|x64 -DWORK=<scratch dir> [-DINSTALL_FROM=<build>]
#         [-DWINE=wine] -P check.cmake
# With INSTALL_FROM it first installs that build into PREFIX.
foreach(_var PREFIX ARCH WORK)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "${_var} is not set")
  endif()
endforeach()
if(NOT DEFINED WINE)
  set(WINE wine)
endif()
get_filename_component(_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "MSVC-style consumer: ${what} failed (${_status}):\n${_out}")
  endif()
  set(run_output "${_out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
if(DEFINED INSTALL_FROM)
  file(REMOVE_RECURSE "${PREFIX}")
  run("installing ${INSTALL_FROM}" "${CMAKE_COMMAND}" --install "${INSTALL_FROM}" --prefix "${PREFIX}")
endif()
run("configuring" "${CMAKE_COMMAND}" -S "${_root}/tests/msvc_consumer" -B "${WORK}" -G Ninja
    "-DCMAKE_TOOLCHAIN_FILE=${_root}/cmake/clang-cl-msvc.cmake" "-DBREVIO_MSVC_ARCH=${ARCH}"
    "-DCMAKE_PREFIX_PATH=${PREFIX}" -DCMAKE_BUILD_TYPE=Release)
run("building" "${CMAKE_COMMAND}" --build "${WORK}" --verbose)
if(NOT run_output MATCHES "brevio\\.lib")
  message(FATAL_ERROR "MSVC-style consumer: the link did not take brevio.lib:\n${run_output}")
endif()
file(COPY "${PREFIX}/bin/brevio.dll" DESTINATION "${WORK}")
run("running under ${WINE}" ${WINE} "${WORK}/msvc_consumer.exe")
message("${run_output}")
if(NOT run_output MATCHES "MSVC-style consumer passed")
  message(FATAL_ERROR "MSVC-style consumer: no pass line")
endif()
