# Cross-builds crlfix.exe for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# compilers, package g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CRLFIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${CRLFIX_MINGW_PREFIX}-g++-posix)
# The C libraries crlscan.exe links (cmake/editorconfig-mingw.cmake) are built with this file too.
set(CMAKE_C_COMPILER ${CRLFIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_RC_COMPILER ${CRLFIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CRLFIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the built programs on this machine; the test build reads it from this cache.
find_program(CRLFIX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(CRLFIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CRLFIX_WINE} CACHE FILEPATH "Runs the built programs")
endif()
