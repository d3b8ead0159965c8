# The program that stands for our code in bench/compare/zip_compare.py.
if(KORVEL_BUILD_BENCH)
  add_executable(kvzip_bench ${CMAKE_SOURCE_DIR}/bench/compare/kvzip_bench.cpp)
  target_link_libraries(kvzip_bench PRIVATE Korvel_Common)
endif()
