# The Windows build: a statically linked crlfix.exe that needs no DLL beyond the system's, the
# layer probe the end-to-end tests drive under Wine, and a ZIP with the program, README, LICENSE
# and the manual page rendered as text.
target_link_options(crlfix PRIVATE -static -s)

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
