# embed.cmake - turns a text file into a C++ header holding it as a character array.
# Run as: cmake -DINPUT=file -DOUTPUT=header -DNAME=kName -P embed.cmake
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _chars "${_hex}")
get_filename_component(_file "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${_file} by cmake/embed.cmake; do not edit.\n"
  "#pragma once\n"
  "static const char ${NAME}[] = {${_chars} '\\0'};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
