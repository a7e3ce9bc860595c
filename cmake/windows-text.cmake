# cmake -DINPUT=... -DOUTPUT=... -P cmake/windows-text.cmake
# Writes INPUT as OUTPUT with CR LF line ends, for the Windows ZIP. Stops on any byte other than
# printable ASCII and LF, since the texts are for any editor and crlfix itself passes them.
cmake_minimum_required(VERSION 3.25)
file(READ ${INPUT} text)
string(REGEX MATCH "[^\n -~]" stray "${text}")
if(NOT stray STREQUAL "")
  string(FIND "${text}" "${stray}" at)
  message(FATAL_ERROR "${INPUT}: a byte that is not printable ASCII or LF, at offset ${at}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
