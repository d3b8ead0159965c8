# One GoogleTest program per area, discovered by ctest and labelled with the area.
find_package(GTest REQUIRED)
include(GoogleTest)

# korvel_test_area(<area> DIR <folder> LIBS <libs...>)
# Builds every *.cpp of the folder into test_<area>; does nothing for an empty folder.
function(korvel_test_area area)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${area})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} korvel_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    KORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${area} ENVIRONMENT "KORVEL_PLATFORM=scripted"
    ENVIRONMENT_MODIFICATION "KORVEL_PORTAL_URL=set:http://127.0.0.1:9"
    DISCOVERY_TIMEOUT 60)
endfunction()

# korvel_tests_lock(<lock> <test names...>)
# Discovered tests that must not run beside each other (they see one
# machine-wide resource) share a ctest resource lock. Call it after the
# tests' discovery in the same folder.
function(korvel_tests_lock lock)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${lock}_lock.cmake)
  file(WRITE ${file} "")
  foreach(name ${ARGN})
    file(APPEND ${file} "set_tests_properties(\"${name}\" PROPERTIES RESOURCE_LOCK ${lock})\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
