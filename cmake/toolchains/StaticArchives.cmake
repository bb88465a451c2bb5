# Included after each project() of a MinGW-w64 build (CMAKE_PROJECT_INCLUDE): libraries are found
# as static archives only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
