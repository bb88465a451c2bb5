# The consumer's own module for Little CMS, in the older style many projects keep: variables and
# no imported target. The package's libraries must still find theirs.
find_path(LCMS2_INCLUDE_DIRS lcms2.h)
find_library(LCMS2_LIBRARIES lcms2)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LCMS2 DEFAULT_MSG LCMS2_LIBRARIES LCMS2_INCLUDE_DIRS)
