# LLVM's tools for what MSVC users meet: llvm-dlltool makes brevio.lib, clang-cl and
# lld-link build the MSVC-style consumer. Debian installs them with a version
# suffix (packages llvm-14, clang-tools-14, lld-14).
foreach(_brevio_tool llvm-dlltool clang-cl lld-link)
  string(TOUPPER "BREVIO_${_brevio_tool}" _brevio_variable)
  string(REPLACE "-" "_" _brevio_variable "${_brevio_variable}")
  find_program(${_brevio_variable}
               NAMES ${_brevio_tool} ${_brevio_tool}-16 ${_brevio_tool}-15 ${_brevio_tool}-14
               DOC "${_brevio_tool} from LLVM")
endforeach()
