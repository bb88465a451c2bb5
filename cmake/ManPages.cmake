# Man pages made with help2man from a program's own --help and --version, so that the page and
# the program say the same. A build for another system (a cross build) cannot run its programs
# and makes none; neither does a machine without help2man (scripts/install-deps.sh installs it).
# The pages are made only for an install of the programs (BCD_INSTALL).
find_program(BCD_HELP2MAN help2man)
if(NOT BCD_HELP2MAN AND NOT CMAKE_CROSSCOMPILING AND BCD_INSTALL AND (BCD_BUILD_APP OR BCD_BUILD_TOOLS))
  message(WARNING "help2man not found: no man pages (bash scripts/install-deps.sh run installs it)")
endif()

# bcd_add_man_page(TARGET NAME [COMMANDS COMMAND...]): TARGET's page in section 1, NAME its
# one-line description, built with the program and installed into the man folder. COMMANDS adds
# the --help of each of the program's subcommands.
function(bcd_add_man_page target name)
  if(CMAKE_CROSSCOMPILING OR NOT BCD_HELP2MAN OR NOT BCD_INSTALL)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "COMMANDS")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/man)
  set(page ${dir}/${target}.1)
  set(include)
  set(include_option)
  if(arg_COMMANDS)
    set(include ${dir}/${target}-commands.h2m)
    set(include_option --include=${include})
    add_custom_command(OUTPUT ${include}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${target}
              "-DCOMMANDS=${arg_COMMANDS}" -DOUT=${include} -P ${PROJECT_SOURCE_DIR}/cmake/ManPageCommands.cmake
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/ManPageCommands.cmake
      VERBATIM)
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${BCD_HELP2MAN} --no-info --section=1 --name=${name} ${include_option} --output=${page}
            $<TARGET_FILE:${target}>
    DEPENDS ${target} ${include}
    COMMENT "Writing the man page of ${target}"
    VERBATIM)
  add_custom_target(${target}-man-page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
