# Warnings, sanitizers and the compiler cache, for every target of the tree.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)
# make test's trees stop at any warning; a plain build only shows them.
option(KORVEL_WERROR "Treat warnings as errors" OFF)
if(KORVEL_WERROR)
  add_compile_options(-Werror)
endif()

option(KORVEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Call stacks are resolved from the modules' own symbols.
add_compile_options(-g)
add_link_options(-rdynamic)

# A library of the tree: hidden by default, its API exported with KORVEL_API,
# its own symbols bound inside it so that two copies in one process keep apart.
function(korvel_library_settings target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  # The fuzzer's coverage hooks live in the harness executable.
  if(NOT KORVEL_BUILD_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# libFuzzer harnesses (fuzz/): clang only, the whole tree instrumented for coverage.
option(KORVEL_BUILD_FUZZ "Build the libFuzzer harnesses (clang++ only)" OFF)
if(KORVEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVEL_BUILD_FUZZ needs CMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
