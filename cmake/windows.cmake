# The Windows build: statically linked crlfix.exe and crlscan.exe that need no DLL beyond the
# system's, and a ZIP with the programs and their Windows texts (README, LICENSE, the manual
# pages rendered), all with CR LF line ends.
target_link_options(crlfix PRIVATE -static -s)

# The version details Windows shows in a program's properties, and its manifest, compiled in with
# windres: crlfix_windows_resources(TARGET DESCRIPTION). Product, version and licence are the
# project's.
enable_language(RC)
# The toolchain's windres is no cache entry of its own; the tests under Wine read it from here.
set(CRLFIX_WINDRES ${CMAKE_RC_COMPILER} CACHE FILEPATH "windres of this build" FORCE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines LIMIT_COUNT 3)
list(GET licence_lines 0 CRLFIX_LICENCE_NAME)
list(GET licence_lines 2 CRLFIX_RESOURCE_COPYRIGHT)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9, ]*" "" CRLFIX_RESOURCE_COMPANY "${CRLFIX_RESOURCE_COPYRIGHT}")
set(CRLFIX_RESOURCE_COPYRIGHT "${CRLFIX_RESOURCE_COPYRIGHT}. ${CRLFIX_LICENCE_NAME}, see LICENSE")
function(crlfix_windows_resources target description)
  set(CRLFIX_RESOURCE_PROGRAM ${target})
  set(CRLFIX_RESOURCE_DESCRIPTION "${description}")
  set(CRLFIX_RESOURCE_VERSION ${PROJECT_VERSION}.0)
  string(REPLACE "." "," CRLFIX_RESOURCE_VERSION_COMMAS ${CRLFIX_RESOURCE_VERSION})
  set(CRLFIX_RESOURCE_MANIFEST ${PROJECT_BINARY_DIR}/${target}.manifest)
  set(rc ${PROJECT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${CRLFIX_RESOURCE_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${CRLFIX_RESOURCE_MANIFEST})
  target_sources(${target} PRIVATE ${rc})
endfunction()
crlfix_windows_resources(crlfix "crlfix: checks a text file byte by byte and writes a repaired copy")
crlfix_windows_resources(crlscan "crlscan: checks text files for line ends and bytes outside printable ASCII")

# A text file at the top of the ZIP, with CR LF line ends, made from SOURCE (a path from the top
# of the source tree, or an absolute one; a manual page, rendered as plain text by groff, when
# MANUAL is given):
#   crlfix_windows_text(NAME SOURCE [MANUAL])
set(CRLFIX_WINDOWS_TEXT_DIR ${PROJECT_BINARY_DIR}/zip)
function(crlfix_windows_text name source)
  cmake_parse_arguments(PARSE_ARGV 2 arg MANUAL "" "")
  set(output ${CRLFIX_WINDOWS_TEXT_DIR}/${name})
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
  set(input ${source})
  set(render)
  if(arg_MANUAL)
    set(input ${output}.lf)
    set(render COMMAND groff -man -Tascii -P-cbou ${source} > ${input})
  endif()
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CRLFIX_WINDOWS_TEXT_DIR}
                     ${render}
                     COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
                             -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
                     DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
                     VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(crlfix_zip_${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION .)
endfunction()

install(TARGETS crlfix crlscan RUNTIME DESTINATION .)
crlfix_windows_text(crlfix.txt doc/crlfix-windows.1 MANUAL)
crlfix_windows_text(crlscan.txt doc/crlscan-windows.1 MANUAL)
crlfix_windows_text(README.txt doc/README-windows.txt)
crlfix_windows_text(LICENSE LICENSE)
# The libraries crlscan.exe carries: Debian's copyright file of each, every file's licence.
while(CRLFIX_MINGW_LICENCES)
  list(POP_FRONT CRLFIX_MINGW_LICENCES package file)
  crlfix_windows_text(LICENSE-${package}.txt ${file})
endwhile()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME crlfix)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
