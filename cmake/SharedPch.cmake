# The cross builds with tests (win32, win64) compile the standard headers that most of the
# project's files include once, into a precompiled header that the libraries and programs named
# here share: parsing them took about a second of each file's time, a fifth of those builds' time.
# Native builds do without: clang-tidy reads their compile commands and cannot read GCC's
# precompiled headers. Optimised builds too: through a precompiled header, GCC 12 reports at -O3
# the impossible sizes it finds in libstdc++'s own inlined code (-Wstringop-overflow), which the
# headers' system-header status otherwise keeps quiet. The tests have their own, with GoogleTest.
function(bcd_share_standard_headers)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/standard_pch.cpp
       CONTENT "// The libraries' and programs' shared precompiled header.\n")
  add_library(bcd_standard_pch OBJECT ${PROJECT_BINARY_DIR}/standard_pch.cpp)
  bcd_target_defaults(bcd_standard_pch)
  target_precompile_headers(bcd_standard_pch PRIVATE
    <algorithm> <array> <cstdint> <cstring> <filesystem> <functional> <limits> <memory> <optional>
    <span> <stdexcept> <string> <string_view> <system_error> <utility> <vector>)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      target_precompile_headers(${target} REUSE_FROM bcd_standard_pch)
    endif()
  endforeach()
endfunction()
