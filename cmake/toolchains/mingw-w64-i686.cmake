# 32-bit Windows (i686) with MinGW-w64. Large-address-aware, so that a 32-bit program gets 4 GiB of
# address space on 64-bit Windows (3 GiB with /3GB on 32-bit Windows) rather than 2 GiB.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BCD_MINGW_TRIPLET i686-w64-mingw32)
set(BCD_MINGW_LINK_FLAGS "-Wl,--large-address-aware")
# Floating point in SSE2 registers, as on x86-64, rather than the x87 unit's 80-bit ones: the same
# sums and roundings, so that make-samples draws the same pixels on both (every processor that
# runs Windows 8 or later has SSE2).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
