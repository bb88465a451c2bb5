# Warnings for the project's own code, carried by an interface target that each target links
# privately, so that nothing downstream inherits them.
add_library(bcd_warnings INTERFACE)
add_library(bcd::warnings ALIAS bcd_warnings)
target_compile_options(bcd_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align -Wnull-dereference -Wdouble-promotion
  -Wformat=2 -Wimplicit-fallthrough
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op -Wuseless-cast>
  $<$<BOOL:${BCD_WARNINGS_AS_ERRORS}>:-Werror>
  # g++ 12 at -O2/-O3 reports impossible sizes inside libstdc++'s own string and vector code
  # (GCC bugs 105329 and 105651); the debug builds keep both checks.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict -Wno-stringop-overread>)

# Every project target is C++20 and includes the project's headers by their paths from the top of
# the source tree ("platform/Stream.h"); neither the warnings nor that include path reach the
# consumers of an installed library.
function(bcd_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:bcd::warnings>)
endfunction()
