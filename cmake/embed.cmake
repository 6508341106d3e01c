# embed.cmake - turns a text file into a C++ header holding it as a character array.
# Run as: cmake -DINPUT=file -DOUTPUT=header -DNAME=kName -P embed.cmake
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _chars "${_hex}")
get_filename_component(_file "${INPUT}" NAME)

# Also the file's SHA-256 in base64, as a Content-Security-Policy hash source names it
# ("sha256-..."), so that a page can allow exactly this script and stay the same bytes on every
# run.
file(SHA256 "${INPUT}" _sha)
set(_b64 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(_digest "")
foreach(_at RANGE 0 59 6)  # ten groups of three bytes
  string(SUBSTRING "${_sha}" ${_at} 6 _group)
  math(EXPR _v "0x${_group}")
  foreach(_shift 18 12 6 0)
    math(EXPR _k "(${_v} >> ${_shift}) & 63")
    string(SUBSTRING "${_b64}" ${_k} 1 _c)
    string(APPEND _digest "${_c}")
  endforeach()
endforeach()
string(SUBSTRING "${_sha}" 60 4 _group)  # the last two bytes, padded
math(EXPR _v "0x${_group} << 2")
foreach(_shift 12 6 0)
  math(EXPR _k "(${_v} >> ${_shift}) & 63")
  string(SUBSTRING "${_b64}" ${_k} 1 _c)
  string(APPEND _digest "${_c}")
endforeach()
string(APPEND _digest "=")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${_file} by cmake/embed.cmake; do not edit.\n"
  "#pragma once\n"
  "static const char ${NAME}[] = {${_chars} '\\0'};\n"
  "static const char ${NAME}_sha256[] = \"${_digest}\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
