# The MinGW-w64 build's EditorConfig: the imported target editorconfig::editorconfig made from
# Debian's EditorConfig core and PCRE2 built as static libraries by cmake/editorconfig-mingw-build
# into a cache shared by every checkout (built when missing, on the first configure), and
# CRLFIX_MINGW_LICENCES, their licence texts for the ZIP.
set(CRLFIX_MINGW_CACHE "" CACHE PATH "Where the MinGW-w64 EditorConfig and PCRE2 builds are kept")
if(CRLFIX_MINGW_CACHE)
  set(cache ${CRLFIX_MINGW_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(cache $ENV{XDG_CACHE_HOME}/crlfix/mingw)
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(cache $ENV{HOME}/.cache/crlfix/mingw)
else()
  set(cache ${PROJECT_BINARY_DIR}/mingw-cache)
endif()

# The script decides from the source versions apt offers and the toolchain whether the cached
# build fits; it prints the folder last.
find_program(CRLFIX_BASH bash REQUIRED NO_CMAKE_FIND_ROOT_PATH)
execute_process(COMMAND ${CRLFIX_BASH} ${PROJECT_SOURCE_DIR}/cmake/editorconfig-mingw-build ${cache}
                        ${CMAKE_TOOLCHAIN_FILE} ${CMAKE_C_COMPILER}
                OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "EditorConfig and PCRE2 for MinGW-w64 could not be built (see above)")
endif()
string(REGEX REPLACE ".*\n" "" prefix "${output}")
file(STRINGS ${prefix}/versions versions)
list(JOIN versions ", " versions)
message(STATUS "EditorConfig for MinGW-w64: ${versions}, from ${prefix}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/editorconfig-mingw-build)

# PCRE2_STATIC: the header declares the functions without dllimport, as a static library wants.
add_library(pcre2::pcre2-8 STATIC IMPORTED GLOBAL)
set_target_properties(pcre2::pcre2-8 PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libpcre2-8.a
                                                INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
                                                INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
# The library calls PathIsRelative from shlwapi.
add_library(editorconfig::editorconfig STATIC IMPORTED GLOBAL)
set_target_properties(editorconfig::editorconfig PROPERTIES
  IMPORTED_LOCATION ${prefix}/lib/libeditorconfig.a
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
  INTERFACE_LINK_LIBRARIES "pcre2::pcre2-8;shlwapi")

set(CRLFIX_MINGW_LICENCES editorconfig-core ${prefix}/share/licences/editorconfig-core pcre2
                          ${prefix}/share/licences/pcre2)
