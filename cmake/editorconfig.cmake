# EditorConfig's reference core as the imported target editorconfig::editorconfig: on Linux
# Debian's libeditorconfig-dev, linked as a shared library (the package then depends on
# libeditorconfig0 through dpkg-shlibdeps, and takes Debian's fixes of it and of PCRE2); the
# Windows build has defined it already (cmake/editorconfig-mingw.cmake).
if(TARGET editorconfig::editorconfig)
  return()
endif()
find_path(CRLSCAN_EDITORCONFIG_INCLUDE editorconfig/editorconfig.h)
find_library(CRLSCAN_EDITORCONFIG_LIBRARY editorconfig)
if(NOT CRLSCAN_EDITORCONFIG_INCLUDE OR NOT CRLSCAN_EDITORCONFIG_LIBRARY)
  message(FATAL_ERROR "crlscan needs libeditorconfig: apt-get install libeditorconfig-dev")
endif()
add_library(editorconfig::editorconfig UNKNOWN IMPORTED)
set_target_properties(editorconfig::editorconfig PROPERTIES
  IMPORTED_LOCATION ${CRLSCAN_EDITORCONFIG_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CRLSCAN_EDITORCONFIG_INCLUDE})
