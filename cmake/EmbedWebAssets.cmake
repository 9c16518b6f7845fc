# Writes a C++ file that holds the files that MANIFEST lists (lines of "PATH FILE
# CONTENT-TYPE", beside the manifest) as byte arrays, with the table WebAssets().
# Runs in script mode at build time: cmake -DMANIFEST=... -DOUTPUT=... -P this file.
get_filename_component(_dir "${MANIFEST}" DIRECTORY)
file(STRINGS "${MANIFEST}" _lines)
set(_arrays "")
set(_table "")
set(_n 0)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^#" OR _line STREQUAL "")
    continue()
  endif()
  if(NOT _line MATCHES "^([^ ]+) ([^ ]+) (.+)$")
    message(FATAL_ERROR "${MANIFEST}: cannot read the line '${_line}'")
  endif()
  set(_path "${CMAKE_MATCH_1}")
  set(_file "${CMAKE_MATCH_2}")
  set(_type "${CMAKE_MATCH_3}")
  file(READ "${_dir}/${_file}" _hex HEX)
  string(LENGTH "${_hex}" _digits)
  math(EXPR _size "${_digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" _bytes "${_bytes}")
  string(APPEND _arrays "// ${_file}\nconst unsigned char kFile${_n}[] = {\n${_bytes}0};\n")
  string(APPEND _table
         "    {\"${_path}\", \"${_type}\", {reinterpret_cast<const char*>(kFile${_n}), ${_size}}},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Made from ${MANIFEST} by EmbedWebAssets.cmake; do not edit.
#include \"web_assets.h\"

namespace brevio::gateway {
namespace {

${_arrays}
const WebAsset kAssets[] = {
${_table}};

}  // namespace

std::span<const WebAsset> WebAssets() { return kAssets; }

}  // namespace brevio::gateway
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
