# Included by tests/CMakeLists.txt for a Linux test build that runs the Windows build's
# programs under Wine: builds that build's probes, sets crlfix_under_test, probe_under_test,
# emulator and wine_fixture, and adds the check of the resources compiled into crlfix.exe.
foreach(program crlfix.exe crlscan/crlscan.exe)
  if(NOT EXISTS ${CRLFIX_WINDOWS_BUILD}/${program})
    message(FATAL_ERROR "${CRLFIX_WINDOWS_BUILD}/${program} is missing: cmake --workflow --preset windows first")
  endif()
endforeach()
load_cache(${CRLFIX_WINDOWS_BUILD} READ_WITH_PREFIX windows_ CMAKE_CROSSCOMPILING_EMULATOR CRLFIX_WINDRES)
set(wine ${windows_CMAKE_CROSSCOMPILING_EMULATOR})
if(NOT wine)
  message(FATAL_ERROR "the build in ${CRLFIX_WINDOWS_BUILD} has no emulator: install wine64 and configure it again")
endif()

set(crlfix_under_test ${CRLFIX_WINDOWS_BUILD}/crlfix.exe)
set(probe_under_test ${CRLFIX_WINDOWS_BUILD}/crlfix_probe.exe)
# The Windows build leaves its probes out of its product build; this build has them made there.
add_custom_target(crlfix_windows_probes ALL
                  COMMAND ${CMAKE_COMMAND} --build ${CRLFIX_WINDOWS_BUILD} --target crlfix_probe crlscan_repair_probe
                          editorconfig_probe
                  BYPRODUCTS ${probe_under_test} ${CRLFIX_WINDOWS_BUILD}/crlscan_repair_probe.exe
                             ${CRLFIX_WINDOWS_BUILD}/editorconfig_probe.exe
                  COMMENT "Building the probes in ${CRLFIX_WINDOWS_BUILD}" VERBATIM)
set(wine_prefix ${PROJECT_BINARY_DIR}/wine-prefix)
# The words that go in front of each program, joined with '|' for the harness.
find_program(CRLFIX_ENV env REQUIRED)
string(JOIN "|" emulator ${CRLFIX_ENV} WINEPREFIX=${wine_prefix} WINEDEBUG=-all LC_ALL=C.UTF-8 ${wine})

# The prefix is made ready before the first test and its server stopped after the last.
add_test(NAME WinePrefix.Start COMMAND ${PROJECT_SOURCE_DIR}/tests/harness/wine-prefix start ${wine_prefix} ${wine})
add_test(NAME WinePrefix.Stop COMMAND ${PROJECT_SOURCE_DIR}/tests/harness/wine-prefix stop ${wine_prefix} ${wine})
set_tests_properties(WinePrefix.Start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(WinePrefix.Stop PROPERTIES FIXTURES_CLEANUP wine)
set(wine_fixture FIXTURES_REQUIRED wine)

# The version details and manifest compiled into crlfix.exe, read back by the build's windres.
add_test(NAME WindowsResources.VersionAndManifest
         COMMAND ${PROJECT_SOURCE_DIR}/tests/harness/windows-resources ${windows_CRLFIX_WINDRES} ${crlfix_under_test}
                 ${PROJECT_VERSION})
