# The core test add-on: a host add-on module made from tests/Addon/module/,
# loaded by the addon tests into the stand-in host. Its sources are kept out
# of the test program, and the module is built in a folder of its own. Set up
# at the end of the top level, once the host's module function and the test
# program exist.
set(KORVEL_CORE_TEST_ADDON_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/Addon/module CACHE INTERNAL "")
set(KORVEL_CORE_TEST_ADDONS ${CMAKE_BINARY_DIR}/core-test-addons CACHE INTERNAL "")

function(korvel_core_test_addon_setup)
  # Also for the benchmarks: bench/compare/element_walls.sh runs it in korvel-host.
  if(NOT (KORVEL_BUILD_TESTS OR KORVEL_BUILD_BENCH) OR NOT COMMAND korvel_host_addon)
    return()
  endif()
  korvel_host_addon(KvCoreTestAddon OUTPUT_DIR ${KORVEL_CORE_TEST_ADDONS}
    RESOURCES ${KORVEL_CORE_TEST_ADDON_DIR}/KvCoreTestAddon.kvres
    SOURCES ${KORVEL_CORE_TEST_ADDON_DIR}/KvCoreTestAddon.cpp)
  target_link_libraries(KvCoreTestAddon PRIVATE Korvel_Common)
  if(TARGET test_addon)
    get_target_property(sources test_addon SOURCES)
    list(FILTER sources EXCLUDE REGEX "/tests/Addon/module/")
    set_property(TARGET test_addon PROPERTY SOURCES ${sources})
    target_link_libraries(test_addon PRIVATE korvel_hostapi korvel_hosttestsupport)
    target_compile_definitions(test_addon PRIVATE KORVEL_CORE_TEST_ADDONS="${KORVEL_CORE_TEST_ADDONS}")
    add_dependencies(test_addon KvCoreTestAddon korvel-host)
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvel_core_test_addon_setup)
