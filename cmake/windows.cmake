# The Windows build: a statically linked crlfix.exe that needs no DLL beyond the system's, the
# layer probe the end-to-end tests drive under Wine, and a ZIP with the program, README, LICENSE
# and the manual page rendered as text.
target_link_options(crlfix PRIVATE -static -s)

# The version details Windows shows in a program's properties, and its manifest, compiled in with
# windres: crlfix_windows_resources(TARGET DESCRIPTION). Product, version and licence are the
# project's.
enable_language(RC)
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

add_executable(crlfix_probe tests/probe.cpp)
target_link_libraries(crlfix_probe PRIVATE crlfix_checker crlfix_io crlfix_warnings)
target_link_options(crlfix_probe PRIVATE -static)

set(CRLFIX_MANUAL_TEXT ${PROJECT_BINARY_DIR}/crlfix.txt)
add_custom_command(OUTPUT ${CRLFIX_MANUAL_TEXT}
                   COMMAND groff -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/doc/crlfix.1 > ${CRLFIX_MANUAL_TEXT}
                   DEPENDS doc/crlfix.1 VERBATIM)
add_custom_target(crlfix_manual_text ALL DEPENDS ${CRLFIX_MANUAL_TEXT})

install(TARGETS crlfix RUNTIME DESTINATION .)
install(FILES README.md LICENSE ${CRLFIX_MANUAL_TEXT} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME crlfix)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
