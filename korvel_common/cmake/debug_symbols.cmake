# Call stacks are resolved from the modules' debug information with elfutils' libdw.
find_library(KORVEL_DW_LIB dw REQUIRED)
find_path(KORVEL_DW_INCLUDE elfutils/libdwfl.h REQUIRED)
target_include_directories(korvel_common_objects PRIVATE ${KORVEL_DW_INCLUDE})
target_link_libraries(korvel_common_objects PUBLIC ${KORVEL_DW_LIB})
