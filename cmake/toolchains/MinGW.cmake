# The part of the two MinGW-w64 toolchain files that they share; each sets BCD_MINGW_TRIPLET first.
#
# GCC with POSIX threads (std::thread, std::mutex), everything linked statically so that a program
# needs nothing but Windows' own DLLs. Libraries are looked for only under MinGW's own root and the
# folder of cross-built dependencies (scripts/build-windows-deps.sh), never on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${BCD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BCD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BCD_MINGW_TRIPLET}-windres)

# The cross-built dependencies: BCD_WINDOWS_DEPS, or the environment variable of that name, or the
# user's cache folder; one subfolder per triplet.
if(NOT BCD_WINDOWS_DEPS)
  if(DEFINED ENV{BCD_WINDOWS_DEPS})
    set(BCD_WINDOWS_DEPS "$ENV{BCD_WINDOWS_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(BCD_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/bitmap-cache-demo/windows-deps")
  else()
    set(BCD_WINDOWS_DEPS "$ENV{HOME}/.cache/bitmap-cache-demo/windows-deps")
  endif()
endif()
set(BCD_WINDOWS_DEPS "${BCD_WINDOWS_DEPS}" CACHE PATH "Folder of the cross-built Windows dependencies")
set(BCD_WINDOWS_PREFIX "${BCD_WINDOWS_DEPS}/${BCD_MINGW_TRIPLET}")

set(CMAKE_FIND_ROOT_PATH /usr/${BCD_MINGW_TRIPLET} "${BCD_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only, never import libraries (.dll.a): a program must not need a DLL beside it.
# Windows' platform files set the suffixes after this file, so they are set again after project().
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/StaticArchives.cmake")
set(ENV{PKG_CONFIG_LIBDIR} "${BCD_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ ${BCD_MINGW_LINK_FLAGS}")
# Linked by LLD where it is installed: GNU ld takes a second or more for each program (the static
# C++ run-time and GoogleTest), LLD a tenth of that, a tenth of a test build's time in all. Debian's
# MinGW-w64 GCC is built with GNU ld's path and ignores -fuse-ld=lld; its driver looks for collect2
# on the -B path first, and the one in lld/ hands the link to ld.lld.
find_program(BCD_LLD NAMES ld.lld)
if(BCD_LLD)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -B${CMAKE_CURRENT_LIST_DIR}/lld/")
endif()
# Static libraries archived by LLVM's ar where it is installed: GNU ar and ranlib read every
# object's symbols anew, a second for each of the larger libraries, LLVM's in a few milliseconds.
find_program(BCD_LLVM_AR NAMES llvm-ar)
find_program(BCD_LLVM_RANLIB NAMES llvm-ranlib)
if(BCD_LLVM_AR AND BCD_LLVM_RANLIB)
  set(CMAKE_AR "${BCD_LLVM_AR}")
  set(CMAKE_RANLIB "${BCD_LLVM_RANLIB}")
endif()

# Programs and tests run under Wine (wine-run.sh: one Wine prefix for both targets, its server
# shared by the programs that run side by side).
find_program(BCD_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
