# 32-bit Windows (i686) with MinGW-w64. Large-address-aware, so that a 32-bit program gets 4 GiB of
# address space on 64-bit Windows (3 GiB with /3GB on 32-bit Windows) rather than 2 GiB.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BCD_MINGW_TRIPLET i686-w64-mingw32)
set(BCD_MINGW_LINK_FLAGS "-Wl,--large-address-aware")
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
