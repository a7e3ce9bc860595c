# The Debian package, included by the top CMakeLists.txt on every build but Windows: what
# `cmake --install` and `cpack -G DEB` put where Debian keeps it, both programs and their
# manual pages.
set(CRLFIX_PROGRAMS crlfix crlscan)
set(CRLFIX_MANUAL_PAGES doc/crlfix.1 doc/crlscan.1)

install(TARGETS ${CRLFIX_PROGRAMS} RUNTIME DESTINATION bin)
# A stripped install (cpack, cmake --install --strip) also drops the compilers' notes, as
# Debian's own packages do.
configure_file(cmake/strip-notes.cmake.in strip-notes.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/strip-notes.cmake)

# The manual pages and the changelog, compressed as Debian installs them (no name or time
# stamp in the gzip header, so a rebuild gives the same bytes).
function(crlfix_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/${source} > ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()
set(compressed_pages)
foreach(page ${CRLFIX_MANUAL_PAGES})
  get_filename_component(name ${page} NAME)
  crlfix_gzip(${page} ${PROJECT_BINARY_DIR}/${name}.gz)
  list(APPEND compressed_pages ${PROJECT_BINARY_DIR}/${name}.gz)
endforeach()
set(CRLFIX_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.gz)
crlfix_gzip(packaging/changelog ${CRLFIX_CHANGELOG})
add_custom_target(crlfix_docs ALL DEPENDS ${compressed_pages} ${CRLFIX_CHANGELOG})

# Debian's machine-readable copyright file, made here and nowhere else: the copyright line and
# the licence's terms are LICENSE's own, its paragraphs indented and its blank lines marked
# with a full stop as the format wants.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(CRLFIX_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Redistribution" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " CRLFIX_LICENCE " ${licence}")
configure_file(packaging/copyright.in copyright @ONLY)

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${compressed_pages} DESTINATION share/man/man1 PERMISSIONS ${readable})
install(FILES ${CRLFIX_CHANGELOG} ${PROJECT_BINARY_DIR}/copyright DESTINATION share/doc/crlfix
        PERMISSIONS ${readable})
# The lintian override speaks of the package, so only the package carries it.
install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME crlfix
        PERMISSIONS ${readable} COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME crlfix)
set(CPACK_PACKAGE_CONTACT "crlfix developers <crlfix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check a text file byte by byte and write a repaired copy")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps reads the C library version the binary needs from its symbols.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};crlfix;ALL;/;${PROJECT_BINARY_DIR};crlfix;deb;/")
include(CPack)
