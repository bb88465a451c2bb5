# The libraries as a package for other programs: the public headers under one project-named folder,
# the CMake package (find_package(BitmapCacheDemo) giving bcd::cache and the rest) and a pkg-config
# file for each library.
include(CMakePackageConfigHelpers)

# The folder under include/ that holds every public header. The build keeps a copy of the installed
# layout in BCD_INCLUDE_TREE, so that a project that adds this one with add_subdirectory includes the
# headers exactly as one that installed it does.
set(BCD_HEADER_FOLDER bitmap-cache-demo)
set(BCD_INCLUDE_TREE ${PROJECT_BINARY_DIR}/include)
set(BCD_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BitmapCacheDemo)
# The install components, for packagers that split the libraries a program runs with from what a
# developer builds with (`cmake --install DIR --component ...`). Named after the package, so that
# they stay apart from an including project's own components.
set(BCD_RUNTIME_COMPONENT BitmapCacheDemo_Runtime)
set(BCD_DEVELOPMENT_COMPONENT BitmapCacheDemo_Development)

# bcd_package_library(TARGET NAME name DESCRIPTION text HEADERS h... [REQUIRES pc...]
#                     [REQUIRES_PRIVATE pc...])
# Makes TARGET one of the package's libraries, bcd::NAME to consumers: position-independent (so that
# a consumer's shared library can take in the static one), versioned and with every symbol hidden
# but the marked ones (platform/Export.h) when shared. HEADERS, relative to the current source
# folder, are its public headers. REQUIRES names the package's libraries it builds on, and
# REQUIRES_PRIVATE the pkg-config modules of the system libraries it uses.
function(bcd_package_library target)
  cmake_parse_arguments(ARG "" "NAME;DESCRIPTION" "HEADERS;REQUIRES;REQUIRES_PRIVATE" ${ARGN})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${ARG_NAME}
    POSITION_INDEPENDENT_CODE ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  set(cflags "")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_compile_definitions(${target} PUBLIC BCD_SHARED)
    set(cflags " -DBCD_SHARED")
    # Installed anywhere, the shared libraries find one another beside themselves.
    if(UNIX AND NOT APPLE)
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
  endif()
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${BCD_INCLUDE_TREE}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

  foreach(header IN LISTS ARG_HEADERS)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    configure_file(${header} ${BCD_INCLUDE_TREE}/${BCD_HEADER_FOLDER}/${path} COPYONLY)
    if(BCD_INSTALL)
      get_filename_component(folder ${path} DIRECTORY)
      install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${BCD_HEADER_FOLDER}/${folder}
        COMPONENT ${BCD_DEVELOPMENT_COMPONENT})
    endif()
  endforeach()

  if(NOT BCD_INSTALL)
    return()
  endif()
  install(TARGETS ${target} EXPORT BitmapCacheDemoTargets
    RUNTIME COMPONENT ${BCD_RUNTIME_COMPONENT}
    LIBRARY COMPONENT ${BCD_RUNTIME_COMPONENT} NAMELINK_COMPONENT ${BCD_DEVELOPMENT_COMPONENT}
    ARCHIVE COMPONENT ${BCD_DEVELOPMENT_COMPONENT})

  # The pkg-config file finds the prefix from its own place, so that it holds wherever
  # `cmake --install --prefix` puts it. GNUInstallDirs also takes absolute folders (as some
  # distributions' builds give them): those stay as they are, and an absolute library folder
  # fixes the prefix at configure time, since the file no longer sits at a known place under it.
  set(pc_folder ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(BCD_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(BCD_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH to_prefix /prefix/${pc_folder} /prefix)
    string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
    set(BCD_PC_PREFIX "\${pcfiledir}/${to_prefix}")
    set(BCD_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(BCD_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(BCD_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  string(REPLACE "_" "-" BCD_PC_NAME ${target})
  set(BCD_PC_DESCRIPTION "${ARG_DESCRIPTION}")
  list(TRANSFORM ARG_REQUIRES PREPEND "bcd-")
  string(REPLACE ";" " " BCD_PC_REQUIRES "${ARG_REQUIRES}")
  string(REPLACE ";" " " BCD_PC_REQUIRES_PRIVATE "${ARG_REQUIRES_PRIVATE}")
  set(BCD_PC_CFLAGS "${cflags}")
  get_target_property(BCD_PC_LIB ${target} OUTPUT_NAME)
  if(NOT BCD_PC_LIB)
    set(BCD_PC_LIB ${target})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/bcd.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${BCD_PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${BCD_PC_NAME}.pc DESTINATION ${pc_folder}
    COMPONENT ${BCD_DEVELOPMENT_COMPONENT})
endfunction()

# The package's configuration, its version file (a consumer asking for 0.1 accepts any 0.x) and the
# exported targets. Called once every library is defined.
function(bcd_install_package)
  if(NOT BCD_INSTALL)
    return()
  endif()
  install(EXPORT BitmapCacheDemoTargets NAMESPACE bcd:: DESTINATION ${BCD_PACKAGE_DIR}
    COMPONENT ${BCD_DEVELOPMENT_COMPONENT})
  get_target_property(type bcd_graphics TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set(BCD_PACKAGE_STATIC ON)
  else()
    set(BCD_PACKAGE_STATIC OFF)
  endif()
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BitmapCacheDemoConfig.cmake.in
    ${PROJECT_BINARY_DIR}/BitmapCacheDemoConfig.cmake INSTALL_DESTINATION ${BCD_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/BitmapCacheDemoConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${PROJECT_BINARY_DIR}/BitmapCacheDemoConfig.cmake
    ${PROJECT_BINARY_DIR}/BitmapCacheDemoConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/FindLCMS2.cmake
    DESTINATION ${BCD_PACKAGE_DIR} COMPONENT ${BCD_DEVELOPMENT_COMPONENT})
endfunction()
