# Finds Little CMS 2, which ships a pkg-config file but no CMake package. Gives LCMS2_FOUND,
# LCMS2_VERSION (when pkg-config knows it) and the imported target LCMS2::LCMS2. The project's own
# build uses it, and the installed package carries it for its find_dependency(LCMS2).
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_LCMS2 QUIET lcms2)
endif()
find_path(LCMS2_INCLUDE_DIR lcms2.h HINTS ${PC_LCMS2_INCLUDE_DIRS})
find_library(LCMS2_LIBRARY NAMES lcms2 liblcms2 HINTS ${PC_LCMS2_LIBRARY_DIRS})
mark_as_advanced(LCMS2_INCLUDE_DIR LCMS2_LIBRARY)
if(PC_LCMS2_VERSION)
  set(LCMS2_VERSION ${PC_LCMS2_VERSION})
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LCMS2 REQUIRED_VARS LCMS2_LIBRARY LCMS2_INCLUDE_DIR VERSION_VAR LCMS2_VERSION)

if(LCMS2_FOUND AND NOT TARGET LCMS2::LCMS2)
  add_library(LCMS2::LCMS2 UNKNOWN IMPORTED)
  set_target_properties(LCMS2::LCMS2 PROPERTIES
    IMPORTED_LOCATION "${LCMS2_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LCMS2_INCLUDE_DIR}")
endif()
